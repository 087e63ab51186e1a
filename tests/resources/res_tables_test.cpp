// Colours, images and wordings by id; the icon-style and language tables; the two-button message.
#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <thread>

#include "OVProgressHUD.h"
#include "QVMessage.h"
#include "QVRes.h"
#include "QVResource.h"
#include "core_test_access.h"
#include "fnd/log.h"
#include "fnd/paths.h"
#include "fnd/runloop.h"
#include "log_capture.h"
#include "temp_dir.h"

namespace {

// Rounds through float on purpose. 88 / 255.0 kept as a double differs from its float value by far
// more than the few last-place units EXPECT_DOUBLE_EQ accepts, so the expected value must lose the
// same precision as the table's.
float narrowed(int component) { return static_cast<float>(component / 255.0); }

// The resource directory, the image cache and the QVRes object are global, and tests here change
// them. The fixture starts each test from an empty cache with no QVRes object and puts the
// directory back afterwards.
class ResTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fnd::RunLoop::main().adoptCurrentThread();
    fnd::RunLoop::main().reset();
    savedDir_ = fnd::resourceDir();
    gfx::Image::clearCache();
    QVRes::reset();
  }
  void TearDown() override {
    // The directory is restored before the cache is cleared, so whatever loads next comes from the
    // real files. A test's own TempDir has already gone out of scope by now.
    fnd::setResourceDir(savedDir_);
    gfx::Image::clearCache();
    QVRes::reset();
  }
  std::filesystem::path savedDir_;
};

// ---- colours ----

struct ColorCase {
  // No alpha here: every case, the unknown ids included, must come out opaque, and the loop checks
  // that once for all.
  QVColorID id;
  double r, g, b;
};

TEST_F(ResTest, ColorTableAndItsEdges) {
  // The ids outside the table sit right beside its entries (31, 35, 50, 54) or at the ends of the
  // int range. 33 and 34 are missing because they give patterns, which the next test covers.
  const ColorCase cases[] = {
      {32, 240 / 255.0, 250 / 255.0, 254 / 255.0},
      {51, narrowed(88), narrowed(88), narrowed(88)},
      {52, 0, 0, 1},
      {53, 1, 1, 1},
      // outside the table: black
      {0, 0, 0, 0}, {31, 0, 0, 0}, {35, 0, 0, 0}, {50, 0, 0, 0}, {54, 0, 0, 0},
      {-1, 0, 0, 0}, {INT_MAX, 0, 0, 0}, {INT_MIN, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    gfx::Color color = QVRes::getColor(c.id);
    EXPECT_FALSE(color.isPattern());
    EXPECT_DOUBLE_EQ(color.r, c.r);
    EXPECT_DOUBLE_EQ(color.g, c.g);
    EXPECT_DOUBLE_EQ(color.b, c.b);
    EXPECT_DOUBLE_EQ(color.a, 1.0);
  }
}

TEST_F(ResTest, PatternColoursTileTheirImages) {
  const std::pair<QVColorID, const char*> cases[] = {{33, "cellbk_highlight.bmp"}, {34, "rightbarbk.bmp"}};
  for (const auto& [id, file] : cases) {
    SCOPED_TRACE(file);
    gfx::Color color = QVRes::getColor(id);
    // Has to stop the test on failure, since the lines below dereference patternImage.
    ASSERT_TRUE(color.isPattern());
    EXPECT_EQ(color.patternImage->name(), file);
    // The tile is opaque.
    EXPECT_DOUBLE_EQ(color.patternImage->pixel(0, 0).a, 1.0);
    // The pattern is the cached image itself.
    EXPECT_EQ(color.patternImage.get(), gfx::Image::named(file).get());
  }
}

TEST_F(ResTest, PatternColourWithoutItsImageIsPlainAndLight) {
  qvtest::TempDir empty("qv-res-empty");
  fnd::setResourceDir(empty.path());
  // Cleared after the switch, so that no image loaded from the real directory can still be handed
  // out.
  gfx::Image::clearCache();
  for (QVColorID id : {33, 34}) {
    SCOPED_TRACE(id);
    gfx::Color color = QVRes::getColor(id);
    EXPECT_FALSE(color.isPattern());
    EXPECT_DOUBLE_EQ(color.a, 1.0);
    // A light background, not the black of an unknown id.
    EXPECT_GT(color.r + color.g + color.b, 2.4);
  }
}

// ---- images ----

TEST_F(ResTest, ImageTableNamesItsFiles) {
  const std::pair<QVImageID, const char*> cases[] = {
      {1, "ios7_star.png"}, {2, "ios7_pause.png"}, {3, "ios7_download.png"}, {4, "ios7_finished.png"},
      {5, "ios7_upload.png"}, {6, "ios7_verifying.png"}, {7, "ios7_waiting.png"},
      {11, "ios7_star_selected.png"}, {12, "ios7_pause_selected.png"}, {13, "ios7_download_selected.png"},
      {14, "ios7_finished_selected.png"}, {15, "ios7_upload_selected.png"},
      {16, "ios7_verifying_selected.png"}, {17, "ios7_waiting_selected.png"},
      {21, "ios7_setting.png"}, {22, "ios7_refresh.png"}, {23, "ios7_start.png"}, {24, "ios7_pause.png"},
      {25, "startall.png"}, {26, "stopall.png"}, {27, "ios7_delete.png"}, {28, "ios7_confirmdelete.png"},
      {30, "ios7_add.png"}, {31, "ios7_down.png"},
  };
  for (const auto& [id, file] : cases) {
    SCOPED_TRACE(file);
    auto image = QVRes::getImage(id);
    ASSERT_TRUE(image) << "missing artwork";
    EXPECT_EQ(image->name(), file);
    EXPECT_EQ(image->size(), gfx::Size(30, 30));
    // The same name gives the same image object.
    EXPECT_EQ(QVRes::getImage(id).get(), image.get());
  }
  // The stop command shows the same file as the paused state.
  EXPECT_EQ(QVRes::getImage(24).get(), QVRes::getImage(2).get());
}

TEST_F(ResTest, IdsOutsideTheImageTableGiveANewGrayPixel) {
  // Takes in all the gaps of the table (8 to 10, 18 to 20, 29), both its outer neighbours and the
  // extremes of int.
  const QVImageID ids[] = {0, 8, 9, 10, 18, 19, 20, 29, 32, 1000, -1, INT_MAX, INT_MIN};
  const double gray = 250 / 255.0;
  for (QVImageID id : ids) {
    SCOPED_TRACE(id);
    auto a = QVRes::getImage(id);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pixelWidth(), 1);
    EXPECT_EQ(a->pixelHeight(), 1);
    EXPECT_EQ(a->size(), gfx::Size(1, 1));
    EXPECT_EQ(a->name(), "");
    gfx::Color p = a->pixel(0, 0);
    // Allows half a step of an 8-bit channel, so a pixel stored as the nearest byte value still
    // passes.
    EXPECT_NEAR(p.r, gray, 0.5 / 255);
    EXPECT_NEAR(p.g, gray, 0.5 / 255);
    EXPECT_NEAR(p.b, gray, 0.5 / 255);
    EXPECT_DOUBLE_EQ(p.a, 1.0);
    // A new image on every call.
    EXPECT_NE(QVRes::getImage(id).get(), a.get());
  }
}

TEST_F(ResTest, MissingImageFileGivesNoImage) {
  qvtest::TempDir empty("qv-res-empty");
  fnd::setResourceDir(empty.path());
  gfx::Image::clearCache();
  // A known id whose file is missing gives null, unlike an unknown id, which gives the gray pixel.
  // Code that draws a known id therefore has to be ready for null.
  EXPECT_EQ(QVRes::getImage(1), nullptr);
  EXPECT_EQ(QVRes::getImage(31), nullptr);
  // The fallback pixel needs no file.
  EXPECT_NE(QVRes::getImage(0), nullptr);
}

// ---- wordings ----

TEST_F(ResTest, WordingTableAndItsEdges) {
  // The table has two ranges, 1 to 7 and 101 to 111. The ids next to them and the int extremes
  // give an empty text, so a caller gets no other sign of an unknown id.
  const std::pair<QVWordingID, const char*> cases[] = {
      {1, "All"}, {2, "Paused"}, {3, "Downloading"}, {4, "Finished"}, {5, "Seeding"}, {6, "Verifying"},
      {7, "Waiting"}, {101, "IP address/port"}, {102, "Torrent count"}, {103, "Active torrent count"},
      {104, "Paused torrent count"}, {105, "Daemon verion"}, {106, "RPC version"}, {107, "Uploaded bytes"},
      {108, "Downloaded bytes"}, {109, "Added files"}, {110, "Session count"}, {111, "Active time"},
      {0, ""}, {8, ""}, {100, ""}, {112, ""}, {-1, ""}, {INT_MAX, ""}, {INT_MIN, ""},
  };
  for (const auto& [id, text] : cases) {
    EXPECT_EQ(QVRes::getWording(id), text) << id;
  }
}

TEST_F(ResTest, FirstGetterCreatesTheOneResourceObject) {
  // Holds only because SetUp called QVRes::reset(); no getter may run before this line.
  EXPECT_EQ(QVRes::instance(), nullptr);
  QVRes::getWording(1);
  _QVRes* first = QVRes::instance();
  ASSERT_NE(first, nullptr);
  QVRes::getColor(32);
  QVRes::getImage(0);
  // init() on an existing object must keep it: replacing it would leave the pointer taken above
  // stale.
  QVRes::init();
  EXPECT_EQ(QVRes::instance(), first);
}

// ---- icon style and language tables ----

class ResourceTest : public ::testing::Test {
 protected:
  // Style, language and the built tables are static state that these tests change, so they are
  // reset on both sides of each test.
  void SetUp() override { QVResource::reset(); }
  void TearDown() override { QVResource::reset(); }
};

TEST_F(ResourceTest, StartValuesAndTablesBuiltOnFirstUse) {
  // Must come before any getter, because the first lookup is what builds the tables.
  EXPECT_FALSE(QVResource::isInitialised());
  EXPECT_EQ(QVResource::getIcon("Seeding"), "Ellegant_Seeding_44_44.png");
  EXPECT_TRUE(QVResource::isInitialised());
  EXPECT_EQ(QVResource::getWording("Waiting"), "Waiting");
  EXPECT_EQ(QVResource::getIcon("Refresh"), "Ellegant_Refresh_22_22.png");
  // Refresh has an icon but no wording, so the two tables don't share one set of keys.
  EXPECT_EQ(QVResource::getWording("Refresh"), std::nullopt);
  EXPECT_EQ(QVResource::getIcon("Nope"), std::nullopt);
  EXPECT_EQ(QVResource::getIcon(""), std::nullopt);
}

TEST_F(ResourceTest, BothStyleNamesShareOneIconTableAndOthersGiveNothing) {
  const char* words[] = {"All", "Paused", "Downloading", "Finished", "Seeding", "Verifying", "Waiting", "Refresh"};
  std::vector<std::optional<std::string>> byDefault;
  // Recorded before any setStyle call, so these are the icons of the start style, which the named
  // style is then compared with.
  for (const char* w : words) byDefault.push_back(QVResource::getIcon(w));
  // Index 3 is Finished and 5 is Verifying. Their files are named after other words, so a file
  // name can't be built from the state's word.
  EXPECT_EQ(byDefault[3], "Ellegant_Finish_Stopped_44_44.png");
  EXPECT_EQ(byDefault[5], "Ellegant_Checking_44_44.png");

  QVResource::setStyle("Ellegant");
  for (size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(QVResource::getIcon(words[i]), byDefault[i]) << words[i];

  // The style name must match exactly, case included, and an unknown one doesn't fall back to the
  // default icons.
  for (const char* other : {"ellegant", "Elegant", ""}) {
    QVResource::setStyle(other);
    EXPECT_EQ(QVResource::getIcon("All"), std::nullopt) << other;
  }
  // Returning to a known style brings the icons back, so an unknown name does no lasting harm.
  QVResource::setStyle("Default");
  EXPECT_EQ(QVResource::getIcon("All"), "Ellegant_Star_44_44.png");
}

TEST_F(ResourceTest, LanguagesAndUnknownLanguage) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"All", "All", "所有种子"},         {"Paused", "Paused", "暂停"},
      {"Downloading", "Downloading", "下载中"}, {"Finished", "Finished", "已完成"},
      {"Seeding", "Seeding", "做种中"},    {"Verifying", "Verifying", "检查中"},
      {"Waiting", "Waiting", "等待检查"},
  };
  for (const auto& [word, english, chinese] : cases) {
    // Switching back and forth for each word shows that the language is looked up at every call
    // and not fixed by the first one.
    QVResource::setLang("English");
    EXPECT_EQ(QVResource::getWording(word), english);
    QVResource::setLang("Chinese");
    EXPECT_EQ(QVResource::getWording(word), chinese);
  }
  EXPECT_EQ(QVResource::getWording("Refresh"), std::nullopt);
  // An unknown language is accepted but yields no wordings; there is no fallback to English.
  QVResource::setLang("French");
  EXPECT_EQ(QVResource::getWording("All"), std::nullopt);
  // The language does not touch the icons.
  EXPECT_EQ(QVResource::getIcon("All"), "Ellegant_Star_44_44.png");
}

// ---- the two-button message ----

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fnd::RunLoop::main().adoptCurrentThread();
    fnd::RunLoop::main().reset();
    QVMessage::reset();
    OVProgressHUDTestAccess::setCallListener([this](const std::string& op, const OVText& text, double) {
      std::lock_guard lock(mu_);
      calls_.emplace_back(op, text);
    });
  }
  void TearDown() override {
    OVProgressHUDTestAccess::setCallListener(nullptr);
    fnd::RunLoop::main().reset();
  }
  std::vector<std::pair<std::string, OVText>> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::mutex mu_;
  std::vector<std::pair<std::string, OVText>> calls_;
};

TEST_F(MessageTest, ShowsOnTheMainThreadWhenItNextTurnsWithTheLatestText) {
  qvtest::LogCapture log;
  EXPECT_EQ(QVMessage::messageSlot(), "");
  QVMessage::showMessage(std::string("first"));
  QVMessage::showMessage(std::string("second"));
  EXPECT_TRUE(calls().empty()) << "showMessage must not show before the main thread turns";
  EXPECT_EQ(log.count("start showMessage"), 2u);
  EXPECT_EQ(QVMessage::messageSlot(), "second");

  fnd::RunLoop::main().drain();
  auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  for (const auto& [op, text] : c) {
    EXPECT_EQ(op, "showWithStatusAndButton");
    EXPECT_EQ(text, "second");
  }
  QVMessage::dismissMessage();
  fnd::RunLoop::main().drain();
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(MessageTest, FromAnotherThreadTheOverlayIsShownOnTheMainThread) {
  std::thread::id shownOn;
  OVProgressHUDTestAccess::setCallListener([&](const std::string& op, const OVText& text, double) {
    if (op == "showWithStatusAndButton") shownOn = std::this_thread::get_id();
  });
  std::thread t([] { QVMessage::showMessage(std::string("from a worker")); });
  t.join();
  fnd::RunLoop::main().drain();
  EXPECT_EQ(shownOn, std::this_thread::get_id());
  EXPECT_EQ(QVMessage::messageSlot(), "from a worker");
}

}  // namespace
