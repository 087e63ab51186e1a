// The filter bar: its seven rows and their look at launch, and taps that move the highlight and
// hand the chosen status filter to the real torrent list lying above it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVFilterBarController.h"
#include "QVRes.h"
#include "QVTorrentListController.h"
#include "fs_env.h"
#include "ui/table_view.h"

namespace {

struct RowLook {
  std::string text;
  int filterID = 0;
  bool blue = false;       // text and highlighted text colour 52 (else both 51)
  std::string image;       // the icon's file name
};

const std::vector<std::string> kTexts = {"All", "Downloading", "Seeding", "Verifying", "Paused", "Finished", "Waiting"};
const std::vector<int> kIDs = {1, 3, 5, 6, 2, 4, 7};
const std::vector<std::string> kIcons = {"ios7_star", "ios7_download", "ios7_upload", "ios7_verifying",
                                         "ios7_pause", "ios7_finished", "ios7_waiting"};

class FilterBarTest : public fstest::ScreenTest {
 protected:
  std::shared_ptr<QVFilterBarController> bar;
  std::shared_ptr<QVTorrentListController> list;

  // The bar from the idiom's nib beneath the real torrent list, the list slid open over it as at
  // launch, so the bar's rows show and take taps.
  void addBarAndList() {
    const bool phone = ui::Device::current().isPhone();
    bar = std::make_shared<QVFilterBarController>(phone ? QVFilterBarController::kNibPhone
                                                        : QVFilterBarController::kNibPad);
    list = std::make_shared<QVTorrentListController>(phone ? QVTorrentListController::kNibNamePhone
                                                           : QVTorrentListController::kNibNamePad);
    rootView().addSubview(list->view());
    rootView().insertSubviewBelow(bar->view(), list->view().get());
    list->view()->setTransform(ui::AffineTransform::translation(200, 0));
    bar->setTorrentListController(list);
    settle();
  }

  // Lets the queue and the clock run and lays the window out, as a displayed frame would.
  void settle() {
    h().runFor(0.1);
    rootView().window()->layoutIfNeeded();
  }

  ui::TableView& table() { return *bar->tableView(); }

  RowLook look(int row) {
    table().layoutIfNeeded();
    RowLook l;
    auto* cell = dynamic_cast<QVFilterBarCell*>(table().cellForRowAtIndexPath(ui::IndexPath(0, row)));
    EXPECT_NE(cell, nullptr) << "row " << row;
    if (!cell) return l;
    l.text = cell->textLabel()->text();
    l.filterID = cell->filterBarID();
    const gfx::Color blue = QVRes::getColor(52), gray = QVRes::getColor(51);
    const gfx::Color& c = cell->textLabel()->textColor();
    EXPECT_TRUE(c == blue || c == gray) << "row " << row;
    EXPECT_EQ(cell->textLabel()->highlightedTextColor(), std::optional<gfx::Color>(c)) << "row " << row;
    l.blue = c == blue;
    l.image = cell->imageView()->image() ? cell->imageView()->image()->name() : "(none)";
    return l;
  }

  // Exactly the row of `highlightedID` is blue with its selected icon; every other row gray with its
  // plain icon.
  void expectHighlight(int highlightedID) {
    for (int row = 0; row < 7; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      RowLook l = look(row);
      const bool on = kIDs[static_cast<size_t>(row)] == highlightedID;
      EXPECT_EQ(l.blue, on);
      EXPECT_EQ(l.image, kIcons[static_cast<size_t>(row)] + (on ? "_selected.png" : ".png"));
    }
    EXPECT_EQ(bar->selectedid(), highlightedID);
  }

  size_t logCount(const std::string& line) {
    size_t n = 0;
    for (auto& l : h().logLines()) n += l == line;
    return n;
  }
};

TEST_F(FilterBarTest, ShowsTheSevenFiltersWithAllHighlightedAtLaunch) {
  struct Case {
    backend::DeviceKind device;
    const char* version;
    double separatorLeft;  // 0 on system 7.0 and later; the platform's default before
  };
  const Case cases[] = {{backend::DeviceKind::Pad, "7.0", 0},
                        {backend::DeviceKind::Phone, "7.0.4", 0},
                        {backend::DeviceKind::Pad, "6.1", 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.device == backend::DeviceKind::Phone ? " phone" : " pad"));
    TearDown();
    backend::Headless::Config config;
    config.device = c.device;
    config.systemVersion = c.version;
    start(config);
    addBarAndList();

    EXPECT_TRUE(h().logContains("Filter Bar view is loaded.\n"));
    ui::TableView& t = table();
    ASSERT_EQ(t.numberOfSections(), 1);
    ASSERT_EQ(t.numberOfRowsInSection(0), 7);
    for (int row = 0; row < 7; ++row) {
      RowLook l = look(row);
      EXPECT_EQ(l.text, kTexts[static_cast<size_t>(row)]);
      EXPECT_EQ(l.filterID, kIDs[static_cast<size_t>(row)]);
      EXPECT_EQ(t.rectForRowAtIndexPath(ui::IndexPath(0, row)).height(), 50.0);
      auto* cell = t.cellForRowAtIndexPath(ui::IndexPath(0, row));
      EXPECT_EQ(cell->textLabel()->shadowColor(), std::optional<gfx::Color>(QVRes::getColor(53)));
      EXPECT_EQ(cell->textLabel()->shadowOffset(), ui::Size(2, 2));
      EXPECT_EQ(cell->contentView()->backgroundColor(), QVRes::getColor(32));
      EXPECT_EQ(cell->selectedBackgroundView()->backgroundColor(), QVRes::getColor(32));
    }
    expectHighlight(1);
    EXPECT_EQ(list->filterID(), 1);

    EXPECT_FALSE(t.isScrollEnabled());
    EXPECT_EQ(t.backgroundColor(), QVRes::getColor(32));
    EXPECT_EQ(t.separatorColor(), QVRes::getColor(32));
    EXPECT_EQ(t.separatorInset().left, c.separatorLeft);
    // An empty footer: no separator lines below "Waiting".
    ASSERT_NE(t.tableFooterView(), nullptr);
    EXPECT_EQ(t.tableFooterView()->frame().height(), 0.0);
    EXPECT_EQ(t.tableFooterView()->backgroundColor(), gfx::Color::clear());
    EXPECT_TRUE(h().isShowingText("Waiting"));
  }
}

TEST_F(FilterBarTest, TapsMoveTheHighlightAndHandTheFilterToTheList) {
  struct Tap {
    const char* row;
    int tappedID;
    int sent;  // the filter the list receives, and the row highlighted after
  };
  struct Case {
    const char* name;
    std::vector<Tap> taps;
  };
  const Case cases[] = {
      {"second tap on a row returns to All", {{"Seeding", 5, 5}, {"Seeding", 5, 1}}},
      {"All while All stays All", {{"All", 1, 1}, {"All", 1, 1}}},
      {"straight from one filter to another", {{"Seeding", 5, 5}, {"Paused", 2, 2}, {"Waiting", 7, 7}}},
      {"All after a filter", {{"Downloading", 3, 3}, {"All", 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    addBarAndList();
    size_t refreshes = logCount("refreshAll finished");
    for (const Tap& tap : c.taps) {
      SCOPED_TRACE(tap.row);
      const std::string line = "QVFilterBarController didSelectRowAtIndexPath = " + std::to_string(tap.tappedID);
      const size_t lines = logCount(line);
      ASSERT_TRUE(h().tap(std::string("text:") + tap.row)) << h().lastError();
      settle();
      // One filter per tap reaches the list, which reloads once.
      EXPECT_EQ(list->filterID(), tap.sent);
      EXPECT_EQ(logCount("refreshAll finished"), ++refreshes);
      // The log carries the tapped id, also when the new selection is All.
      EXPECT_EQ(logCount(line), lines + 1);
      expectHighlight(tap.sent);
    }
  }
}

TEST_F(FilterBarTest, WithoutAListATapOnlyMovesTheHighlight) {
  bar = std::make_shared<QVFilterBarController>(QVFilterBarController::kNibPad);
  rootView().addSubview(bar->view());
  settle();
  ASSERT_TRUE(h().tap("text:Finished")) << h().lastError();
  settle();
  expectHighlight(4);
  EXPECT_EQ(logCount("refreshAll finished"), 0u);
}

}  // namespace
