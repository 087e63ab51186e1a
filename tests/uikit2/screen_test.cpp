// Text fields, the keyboard, tables and alerts on the headless screen (virtual clock).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/headless.h"
#include "gfx/image.h"
#include "ui/alert_view.h"
#include "ui/keyboard.h"
#include "ui/table_view.h"
#include "ui/text_field.h"
#include "ui/uikit.h"

using namespace ui;

namespace {

// Its seven characters match the seven bullets below; the pixel comparison of the two fields
// depends on equal counts.
const std::string kSecret = "s3cret!";
const std::string kSevenBullets =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// Stacks three fields of equal size, 100 points apart, that differ only in how they show their
// text: one secure, one for bullets as plain text, one for readable text. Equal size and font are
// what make a pixel comparison between them meaningful.
struct FieldsApp : ApplicationDelegate {
  std::shared_ptr<Window> window;
  std::shared_ptr<TextField> secure, mask, clear;
  // Adds to window, so window has to exist before the first call.
  std::shared_ptr<TextField> field(double y) {
    auto f = std::make_shared<TextField>(Rect(100, y, 300, 40));
    f->setBorderStyle(TextBorderStyle::RoundedRect);
    f->setFont(gfx::Font("Courier", 14));
    window->addSubview(f);
    return f;
  }
  bool didFinishLaunching(Application&, const LaunchOptions&) override {
    window = std::make_shared<Window>(Screen::main().bounds());
    window->setBackgroundColor(gfx::Color::white());
    secure = field(100);
    secure->setSecureTextEntry(true);
    secure->setAccessibilityIdentifier("password");
    mask = field(200);
    clear = field(300);
    window->makeKeyAndVisible();
    return true;
  }
};

class ScreenTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Alerts and the keyboard are shared by the whole process and would leak into the next test.
    // Callbacks are left out because the delegates were locals of the test body and are already
    // gone here.
    AlertView::dismissAllWithoutCallbacks();
    Keyboard::shared().reset();
  }
};

// Every pixel of two equal-sized areas of a picture.
bool sameArea(const gfx::Image& img, Rect a, Rect b) {
  // Only the size of a drives the loops, so b must be at least as large and both must lie inside
  // the image; coordinates are cut to whole pixels. An area without width or height counts as
  // equal.
  for (int y = 0; y < static_cast<int>(a.height()); ++y)
    for (int x = 0; x < static_cast<int>(a.width()); ++x)
      if (!(img.pixel(static_cast<int>(a.minX()) + x, static_cast<int>(a.minY()) + y) ==
            img.pixel(static_cast<int>(b.minX()) + x, static_cast<int>(b.minY()) + y)))
        return false;
  return true;
}

}  // namespace

// Follows one typed text through the dump, text lookup, the log lines and the drawn pixels. The
// field itself still has to return the real text.
TEST_F(ScreenTest, TypedSecureTextStaysOutOfTheDumpTheSnapshotAndTheLog) {
  backend::Headless h;
  auto app = std::make_shared<FieldsApp>();
  ASSERT_TRUE(h.launch(app));
  ASSERT_TRUE(h.tap("id:password")) << h.lastError();
  ASSERT_TRUE(app->secure->isEditing());
  h.type(kSecret);
  h.runFor(0.5);
  EXPECT_EQ(app->secure->text(), kSecret);

  std::string dump = h.dump();
  EXPECT_EQ(dump.find(kSecret), std::string::npos);
  EXPECT_EQ(dump.find("s3cret"), std::string::npos);
  // Shows that the field is in the dump, so the missing text above is not just a missing field.
  EXPECT_NE(dump.find("\"secure\""), std::string::npos);
  EXPECT_FALSE(h.isShowingText("s3cret"));
  auto dir = std::filesystem::temp_directory_path() / ("ui2_screen_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(h.snapshot(dir / "editing.png"));
  EXPECT_GT(std::filesystem::file_size(dir / "editing.png"), 0u);
  std::filesystem::remove_all(dir);

  // Drawn, the secure field is exactly a field of seven bullets, and unlike the clear text.
  app->secure->resignFirstResponder();
  app->mask->setText(kSevenBullets);
  app->clear->setText(kSecret);
  h.runFor(0.5);
  auto shot = h.screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(sameArea(*shot, Rect(100, 100, 300, 40), Rect(100, 200, 300, 40)));
  // The counter-check: the same comparison does tell fields apart when their text differs.
  EXPECT_FALSE(sameArea(*shot, Rect(100, 100, 300, 40), Rect(100, 300, 300, 40)));
  for (const auto& line : h.logLines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(ScreenTest, KeyboardSlidesInAtTheBottomAndItsKeysType) {
  backend::Headless h;
  auto app = std::make_shared<FieldsApp>();
  ASSERT_TRUE(h.launch(app));
  ASSERT_TRUE(h.tap("id:password"));
  h.runFor(0.5);
  auto shot = h.screenshot();
  ASSERT_TRUE(shot);
  Rect s = Screen::main().bounds();
  // Two pixels above the bottom edge, inside the keyboard. Colour parts run from 0 to 1, hence the
  // factor 255, with a tolerance of 2.
  gfx::Color bg = shot->pixel(5, static_cast<int>(s.maxY()) - 2);
  EXPECT_NEAR(bg.r * 255, 209, 2);
  EXPECT_NEAR(bg.b * 255, 217, 2);
  gfx::Color above = shot->pixel(5, static_cast<int>(s.maxY() - kKeyboardHeightTablet) - 2);
  EXPECT_NEAR(above.r, 1.0, 0.01);  // the white window above it
  EXPECT_NE(h.findView("class:KeyboardView"), nullptr);
  KeyboardView* keys = Keyboard::shared().keyboardView();
  ASSERT_NE(keys, nullptr);
  // Finds a key by probing keyAt() on a 4-point grid and stops at the first hit, which lies near
  // the key's top left corner; 5 points further in both directions moves away from that edge. The
  // point then goes from view to keyboard window to screen. An unknown key gives (-1, -1).
  auto keyPoint = [&](const std::string& k) {
    Rect b = keys->bounds();
    for (double y = b.minY() + 2; y < b.maxY(); y += 4)
      for (double x = b.minX() + 2; x < b.maxX(); x += 4)
        if (keys->keyAt(Point(x, y)) == k)
          return Keyboard::shared().window()->convertPointToScreen(keys->convertPointTo(Point(x + 5, y + 5), nullptr));
    return Point(-1, -1);
  };
  h.tapAt(keyPoint("q"));
  h.tapAt(keyPoint("w"));
  h.tapAt(keyPoint("\n"));  // return: no exit action, the field stays
  EXPECT_EQ(app->secure->text(), "qw");
  EXPECT_TRUE(app->secure->isEditing());
}

TEST_F(ScreenTest, TableScrollsUnderADragAndAnAlertAnswersATap) {
  // One object plays app, data source, table delegate and alert delegate, so scroll and alert
  // events share one ordered log.
  struct Rows : ApplicationDelegate, TableViewDataSource, TableViewDelegate, AlertViewDelegate {
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::vector<std::string> log;
    int numberOfRowsInSection(TableView&, int) override { return 60; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
      auto c = t.dequeueReusableCellWithIdentifier("Row");
      if (!c) c = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "Row");
      c->textLabel()->setText("Row " + std::to_string(p.row));
      c->detailTextLabel()->setText("detail");
      return c;
    }
    void scrollViewDidEndDragging(ScrollView& s, bool) override {
      log.push_back("release at " + std::to_string(static_cast<int>(s.contentOffset().y)));
      // Offsets above the top are negative: -100 at release opens the alert, -50 would not. The
      // temporary pointer may go at once, since a shown alert keeps itself alive.
      if (s.contentOffset().y <= -80) AlertView::make("Add torrent", "Do you want to add a torrent?", this, "Cancel", {"OK"})->show();
    }
    void clickedButtonAtIndex(AlertView&, int i) override { log.push_back("clicked " + std::to_string(i)); }
    void didDismissWithButtonIndex(AlertView&, int i) override { log.push_back("dismissed " + std::to_string(i)); }
    bool didFinishLaunching(Application&, const LaunchOptions&) override {
      window = std::make_shared<Window>(Screen::main().bounds());
      table = std::make_shared<TableView>(window->bounds());
      table->setDataSource(this);
      table->setDelegate(this);
      window->addSubview(table);
      window->makeKeyAndVisible();
      return true;
    }
  };
  backend::Headless h;
  auto app = std::make_shared<Rows>();
  ASSERT_TRUE(h.launch(app));
  h.runFor(0.1);
  h.screenshot();  // a frame lays the table out, as the window's first frame does
  EXPECT_TRUE(h.isShowingText("Row 0"));
  EXPECT_FALSE(h.isShowingText("Row 30"));
  h.drag(Point(500, 700), Point(500, 100), 0.3, 10);
  h.runFor(3.0);
  EXPECT_GE(app->table->contentOffset().y, 600.0);
  EXPECT_FALSE(h.isShowingText("Row 0"));

  app->table->setContentOffset(Point(0, 0));
  // The first drag has recorded a release of its own, which would spoil the exact comparison
  // below.
  app->log.clear();
  h.drag(Point(500, 100), Point(500, 300), 0.3, 10);  // 200 points down: the table goes 100 past its top
  ASSERT_EQ(app->log, (std::vector<std::string>{"release at -100"}));
  h.runFor(0.5);
  EXPECT_TRUE(h.isShowingText("Do you want to add a torrent?"));
  EXPECT_DOUBLE_EQ(app->table->contentOffset().y, 0.0);  // bounced back behind the alert
  ASSERT_TRUE(h.tap("text:OK")) << h.lastError();
  h.runFor(0.5);
  EXPECT_EQ(app->log, (std::vector<std::string>{"release at -100", "clicked 1", "dismissed 1"}));
  EXPECT_FALSE(h.isShowingText("Add torrent"));
}
