// The tablet's detail panel on the headless screen (virtual clock), without a daemon: its load,
// its three positions and their slides, the move button and swipes, its lists' rows and texts.
#include <gtest/gtest.h>

#include <cmath>

#include "QVUtility.h"
#include "detail_env.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "log_capture.h"
#include "ui/nib.h"

using qvdetail::DetailTest;
using qvdetail::detailFrom;

namespace {

constexpr const char* kFileCellNib = "QVTorrentDetailFileListCell_iPad";
constexpr const char* kInfoCellNib = "QVTorrentDetailRightListCell_iPad";

int cellNibLoads() {
  return ui::NibRegistry::shared().loadCount(kFileCellNib) + ui::NibRegistry::shared().loadCount(kInfoCellNib);
}

TEST_F(DetailTest, LoadsClosedWithItsListsInPlaceAndEmpty) {
  EXPECT_EQ(panel().curPos(), 1020);
  EXPECT_DOUBLE_EQ(modelX(), 1020);
  EXPECT_TRUE(h().logContains("Torrent Detail view is loaded.\n"));

  // Two swipe recognisers on the panel's own view: left only, then right only.
  const auto& gestures = panelView().gestureRecognizers();
  ASSERT_EQ(gestures.size(), 2u);
  auto* left = dynamic_cast<ui::SwipeGestureRecognizer*>(gestures[0].get());
  auto* right = dynamic_cast<ui::SwipeGestureRecognizer*>(gestures[1].get());
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->direction(), unsigned(ui::SwipeDirectionLeft));
  EXPECT_EQ(right->direction(), unsigned(ui::SwipeDirectionRight));

  // Each list's view fills its placeholder; the file list's placeholder knows the move button.
  QVTorrentDetailView* files = panel().fileListViewPos();
  ui::View* info = panel().rightInfoListViewPos();
  ASSERT_TRUE(files && info && panel().btnMoveLeft());
  EXPECT_EQ(files->btnMoveLeft(), panel().btnMoveLeft());
  EXPECT_EQ(panel().btnMoveLeft()->superview(), files);
  EXPECT_EQ(fileTable().superview(), files);
  EXPECT_EQ(infoTable().superview(), info);
  EXPECT_EQ(fileTable().frame(), ui::Rect(0, 0, files->frame().width(), files->frame().height()));
  EXPECT_EQ(infoTable().frame(), ui::Rect(0, 0, info->frame().width(), info->frame().height()));

  // Opening with the move button before any selection: two empty lists, no cell made.
  panel().btnMoveLeft()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  h().runFor(1.1);
  EXPECT_EQ(panel().curPos(), 580);
  layout();
  EXPECT_EQ(fileTable().numberOfRowsInSection(0), 0);
  EXPECT_EQ(infoTable().numberOfRowsInSection(0), 0);
  EXPECT_EQ(panel().detailInfo(), nullptr);
  EXPECT_EQ(cellNibLoads(), 0);
  EXPECT_TRUE(h().logContains("filelist count = 0\n"));
}

TEST_F(DetailTest, FirstDetailSlidesHalfOpenInOneSecondLaterOnesLeaveThePanelInPlace) {
  auto info = detailFrom(R"({"files":[{"name":"a.bin","length":2048,"bytesCompleted":1024}],"eta":-1})");
  panel().setDetailInfo(info);
  EXPECT_TRUE(h().logContains("QVTorrentInfoViewController setDetailInfo"));
  EXPECT_TRUE(h().logContains("moveLeft"));
  EXPECT_EQ(panel().curPos(), 580);
  EXPECT_DOUBLE_EQ(modelX(), 580);  // the model value changes at once
  EXPECT_NEAR(shownX(), 1020, 1e-6);
  h().runFor(0.5);
  EXPECT_NEAR(shownX(), 800, 1.0);  // the standard curve is symmetric about its middle
  h().runFor(0.49);
  EXPECT_GT(shownX(), 580);
  h().runFor(0.02);
  EXPECT_NEAR(shownX(), 580, 1e-6);
  EXPECT_EQ(panel().detailInfo(), info);
  EXPECT_EQ(fileRows().size(), 1u);
  EXPECT_EQ(infoRows().size(), 17u);

  // Half open and open: a new detail fills the lists and the panel stays.
  for (int pos : {580, 340}) {
    if (pos == 340) {
      panel().moveLeft();
      h().runFor(1.1);
    }
    ASSERT_EQ(panel().curPos(), pos);
    auto next = detailFrom(R"({"files":[{"name":"x","length":1,"bytesCompleted":1},{"name":"y","length":1,"bytesCompleted":0}]})");
    size_t moves = h().logLines().size();
    panel().setDetailInfo(next);
    EXPECT_EQ(panel().curPos(), pos);
    EXPECT_DOUBLE_EQ(shownX(), pos);
    h().runFor(1.1);
    EXPECT_DOUBLE_EQ(shownX(), pos);
    auto lines = h().logLines();
    for (size_t i = moves; i < lines.size(); ++i) EXPECT_NE(lines[i], "moveLeft");
    EXPECT_EQ(fileRows().size(), 2u);
    EXPECT_EQ(panel().detailInfo(), next);
  }
}

// The position's state machine through the user's input: the move button (also when the panel
// is closed and off the screen but for the button) and swipes on the panel where it shows.
TEST_F(DetailTest, MoveButtonSwipesAndResetFollowThePositionTable) {
  auto swipeLeft = [&] { ASSERT_TRUE(h().swipe(backend::SwipeDirection::Left, "id:torrentDetailPanel")) << h().lastError(); };
  auto swipeRight = [&] { ASSERT_TRUE(h().swipe(backend::SwipeDirection::Right, "id:torrentDetailPanel")) << h().lastError(); };
  auto button = [&] { ASSERT_TRUE(h().tap("id:btnMoveLeft")) << h().lastError(); };
  ui::SwipeGestureRecognizer rightOnly({}, ui::SwipeDirectionRight);

  // Closed: a right swipe changes nothing. The move button stands as a tab on the screen, clear
  // of the command bar's strip (x 974 to the edge); a tap on it opens half.
  panel().handleSwipeFrom(rightOnly);
  h().runFor(1.1);
  EXPECT_EQ(panel().curPos(), 1020);
  EXPECT_TRUE(h().logContains("moveRight"));
  ui::Rect tab = panel().btnMoveLeft()->convertRectTo(panel().btnMoveLeft()->bounds(), nullptr);
  EXPECT_GE(tab.minX(), 900) << tab.minX();
  EXPECT_LE(tab.maxX(), 974) << tab.maxX();
  EXPECT_GE(tab.width(), 30);
  button();
  EXPECT_EQ(panel().curPos(), 580);
  h().runFor(1.1);
  ASSERT_EQ(panel().curPos(), 580);
  // Beside the panel's edge again.
  tab = panel().btnMoveLeft()->convertRectTo(panel().btnMoveLeft()->bounds(), nullptr);
  EXPECT_NEAR(tab.minX(), 580 + 4, 1e-6);

  struct Step {
    const char* what;
    std::function<void()> input;
    int to;
  };
  const Step steps[] = {
      {"button at 580", button, 340},     {"button at 340", button, 340},
      {"right swipe at 340", swipeRight, 580}, {"left swipe at 580", swipeLeft, 340},
      {"right swipe at 340", swipeRight, 580}, {"right swipe at 580", swipeRight, 1020},
      {"button when closed", button, 580},     {"right swipe at 580", swipeRight, 1020},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.input();
    EXPECT_EQ(panel().curPos(), s.to);
    h().runFor(1.1);
    EXPECT_NEAR(shownX(), s.to, 1e-6);
  }

  // Two quick moves from closed end open; a reset meanwhile jumps closed without animation.
  panel().moveLeft();
  h().runFor(0.3);
  panel().moveLeft();
  EXPECT_EQ(panel().curPos(), 340);
  h().runFor(1.1);
  EXPECT_NEAR(shownX(), 340, 1e-6);
  panel().moveRight();
  h().runFor(0.4);
  panel().resetPosition();
  EXPECT_EQ(panel().curPos(), 1020);
  EXPECT_DOUBLE_EQ(modelX(), 1020);
  EXPECT_NEAR(shownX(), 1020, 1e-6);
  h().runFor(1.1);
  EXPECT_NEAR(shownX(), 1020, 1e-6);
}

TEST_F(DetailTest, FileListPlaceholderHandsTouchesToItsDirectSubviews) {
  QVTorrentDetailView& place = *panel().fileListViewPos();
  ui::Button& button = *panel().btnMoveLeft();
  // The layout lets the button stick out of the placeholder.
  ui::Point outside(button.frame().midX(), button.frame().midY());
  ASSERT_FALSE(place.bounds().contains(outside));
  EXPECT_TRUE(place.pointInside(outside, nullptr));
  EXPECT_EQ(place.hitTest(outside, nullptr), &button);
  // Inside the bounds the list's table itself, not a view inside it.
  ui::Point inList(100, 100);
  EXPECT_EQ(place.hitTest(inList, nullptr), &fileTable());
  // A subview is returned even while hidden.
  fileTable().setHidden(true);
  EXPECT_EQ(place.hitTest(inList, nullptr), &fileTable());
  fileTable().setHidden(false);

  // Without a button only the bounds count.
  QVTorrentDetailView bare(ui::Rect(0, 0, 100, 100));
  EXPECT_FALSE(bare.pointInside(ui::Point(-5, 50), nullptr));
  EXPECT_TRUE(bare.pointInside(ui::Point(5, 50), nullptr));

  // On the screen: half open, a tap on the button's part outside the placeholder opens fully.
  panel().moveLeft();
  h().runFor(1.1);
  ui::Point onScreen = button.convertPointTo(ui::Point(button.bounds().midX(), button.bounds().midY()), nullptr);
  h().tapAt(onScreen);
  EXPECT_EQ(panel().curPos(), 340);
}

TEST_F(DetailTest, InformationListShowsSeventeenRowsInOrderWithTheDetailsTexts) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  panel().setDetailInfo(detailFrom(R"({
      "activityDate": 86400, "addedDate": 1700000000, "bandwidthPriority": -1, "corruptEver": 4096,
      "creator": "maker 1.0", "dateCreated": 2147483648, "desiredAvailable": 5000000000, "doneDate": 0,
      "downloadDir": "/srv/data", "downloadLimit": 100, "downloadLimited": true, "downloadedEver": 4096,
      "error": 3, "errorString": "", "eta": -1, "hashString": "0123abcd", "haveUnchecked": 7})"));
  const Rows expected = {
      {"Activity date", "1970-01-02 00:00:00 +0000"},
      {"Added date", "2023-11-14 22:13:20 +0000"},
      {"Bandwidth Prioritys", "-1"},
      {"Comment", "(null)"},
      {"Corrupt evers", "4096"},
      {"Creator", "maker 1.0"},
      {"Date created", "2038-01-19 03:14:08 +0000"},
      {"Desired available", "5000000000"},
      {"Done date", "1970-01-01 00:00:00 +0000"},
      {"Download dir", "/srv/data"},
      {"Download limit", "100"},
      {"Download limited", "Yes"},
      {"Downloaded ever", "4096"},
      {"Error string", ""},
      {"Eta", "-1"},
      {"Hash string", "0123abcd"},
      {"haveUnchecked", "7"},
  };
  EXPECT_EQ(infoRows(), expected);
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(infoTable().rectForRowAtIndexPath({0, i}).height(), 22.0);
    auto* cell = dynamic_cast<QVTorrentDetailRightListCell*>(infoTable().cellForRowAtIndexPath({0, i}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->labelleft()->font(), gfx::Font("Courier", 10.0));
    EXPECT_EQ(cell->labelright()->font(), gfx::Font("Courier", 10.0));
  }

  // No detail at all: every row still there; dates and texts (null), numbers 0, "No".
  panel().setDetailInfo(nullptr);
  const Rows absent = {
      {"Activity date", "   (null)"}, {"Added date", "(null)"}, {"Bandwidth Prioritys", "0"},
      {"Comment", "(null)"},          {"Corrupt evers", "0"},   {"Creator", "(null)"},
      {"Date created", "(null)"},     {"Desired available", "0"}, {"Done date", "(null)"},
      {"Download dir", "(null)"},     {"Download limit", "0"},  {"Download limited", "No"},
      {"Downloaded ever", "0"},       {"Error string", "(null)"}, {"Eta", "0"},
      {"Hash string", "(null)"},      {"haveUnchecked", "0"},
  };
  EXPECT_EQ(infoRows(), absent);
  EXPECT_EQ(panel().rightListController()->rightList()->size(), 34u);

  // A detail without members: its dates are 1970, its flag "No".
  auto rows = (panel().setDetailInfo(detailFrom("{}")), infoRows());
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[0].second, "1970-01-01 00:00:00 +0000");
  EXPECT_EQ(rows[11].second, "No");
}

TEST_F(DetailTest, FileListShowsEachFilesShareAndSizeInTheDetailsOrder) {
  const int64_t GiB = int64_t(1) << 30;
  struct Case {
    const char* name;
    int64_t length, done;
    const char* process;
    std::string size;
  };
  const Case cases[] = {
      {"complete.iso", 700 * 1024 * 1024, 700 * 1024 * 1024, "100.00%", "700.0MB"},
      {"nothing.bin", 4096, 0, "0.00%", "4.0KB"},
      {"big.img", 4 * GiB, 3 * GiB, "75.00%", "4.0GB"},
      {"part.txt", 2048, 1234, "60.25%", "2.0KB"},
      {"third", 3, 1, "33.33%", "3B"},
      {"empty", 0, 0, "100.00%", "0B"},
  };
  std::string json = R"({"files":[)";
  for (const auto& c : cases)
    json += fnd::format(R"(%@{"name":"%@","length":%lld,"bytesCompleted":%lld})", &c == cases ? "" : ",", c.name,
                        c.length, c.done);
  json += "]}";
  auto info = detailFrom(json);
  panel().setDetailInfo(info);
  // The list holds the detail's own array.
  EXPECT_EQ(panel().fileListController()->fileList().get(), &info->files());
  auto rows = fileRows();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(rows[i].name, cases[i].name);
    EXPECT_EQ(rows[i].process, cases[i].process);
    EXPECT_EQ(rows[i].length, cases[i].size);
    EXPECT_EQ(rows[i].length, QVUtility::changeSizeFormat(cases[i].length));
    EXPECT_DOUBLE_EQ(fileTable().rectForRowAtIndexPath({0, int(i)}).height(), 22.0);
  }
  EXPECT_TRUE(h().logContains(fnd::format("filelist count = %ld\n", long(std::size(cases)))));

  // The same rows again reuse the cells: no nib is loaded.
  int loads = ui::NibRegistry::shared().loadCount(kFileCellNib);
  panel().setDetailInfo(detailFrom(json));
  EXPECT_EQ(fileRows().size(), std::size(cases));
  EXPECT_EQ(ui::NibRegistry::shared().loadCount(kFileCellNib), loads);

  // Tapping a row starts nothing.
  auto* cell = fileTable().cellForRowAtIndexPath({0, 1});
  ASSERT_TRUE(cell);
  h().runFor(1.1);
  int pos = panel().curPos();
  auto kept = panel().fileListController()->fileList();
  h().tapAt(cell->convertPointTo(ui::Point(50, 11), nullptr));
  h().runFor(1.1);
  EXPECT_EQ(panel().curPos(), pos);
  EXPECT_EQ(panel().fileListController()->fileList(), kept);

  // No detail, or one without files: no rows.
  for (auto empty : {std::shared_ptr<QVTorrentInfo>(), detailFrom(R"({"files":[]})"), detailFrom("{}")}) {
    panel().setDetailInfo(empty);
    EXPECT_TRUE(fileRows().empty());
    EXPECT_EQ(fileTable().numberOfRowsInSection(0), 0);
    if (!empty) {
      EXPECT_EQ(panel().fileListController()->fileList(), nullptr);
    }
  }
  EXPECT_TRUE(h().logContains("filelist count = 0\n"));
}

TEST_F(DetailTest, FileWithoutMembersShowsAnEmptyNameAndNoShare) {
  // A length that is missing or not a number is unknown: no share, where a length of 0 is a
  // complete empty file.
  panel().setDetailInfo(detailFrom(R"({"files":[{}, 7, {"name":"n","length":"big","bytesCompleted":5},
      {"name":"done","bytesCompleted":10}, {"name":"zero","length":0}]})"));
  auto rows = fileRows();
  ASSERT_EQ(rows.size(), 5u);
  const char* const shares[] = {"", "", "", "", "100.00%"};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].process, shares[i]);
    EXPECT_EQ(rows[i].length, "0B");
  }
  EXPECT_EQ(rows[0].name, "");
  EXPECT_EQ(rows[2].name, "n");
}

TEST(DetailSwitchButton, ClicksToggleBetweenGrayAndGreen) {
  QVSwitchButton b(ui::Rect(0, 0, 40, 20));
  EXPECT_FALSE(b.onoff());
  EXPECT_EQ(b.backgroundColor(), gfx::Color::clear());  // neither colour until the first click
  b.click();
  EXPECT_TRUE(b.onoff());
  EXPECT_EQ(b.backgroundColor(), gfx::Color::rgb(0, 1, 0));
  b.click();
  EXPECT_FALSE(b.onoff());
  EXPECT_EQ(b.backgroundColor(), gfx::Color::withWhite(0.5));
  b.setonoff(true);  // paints, does not store
  EXPECT_FALSE(b.onoff());
  EXPECT_EQ(b.backgroundColor(), gfx::Color::rgb(0, 1, 0));
}

TEST(DetailLeftList, TwoDateRowsOfTheSameDesign) {
  qvtest::LogCapture log;
  auto list = std::make_shared<QVTorrentDetailLeftListController>();
  EXPECT_EQ(list->numberOfRowsInSection(*list->tableView(), 0), 0);
  list->setDetailInfo(detailFrom(R"({"activityDate":86400,"addedDate":0})"));
  ASSERT_TRUE(list->leftList());
  EXPECT_EQ(*list->leftList(), (QVDetailTextList{"1970-01-02 00:00:00 +0000", "activityDate",
                                                 "1970-01-01 00:00:00 +0000", "addedDate"}));
  EXPECT_EQ(list->numberOfRowsInSection(*list->tableView(), 0), 2);
  EXPECT_TRUE(log.contains("QVTorrentInfoViewController setDetailInfo"));
}

}  // namespace

// Long values show whole: a value that needs more than one line makes its row taller by whole
// lines, the value label gets every line, and the 40-character hash fits on one line. Values of
// one line keep 22-point rows; a value beyond eight lines ends in "…" at eight. Open, the panel
// ends where the command bar begins, and its file list can scroll its last row above the banner.
TEST_F(DetailTest, LongValuesWrapInTallerRowsAndThePanelClearsTheBars) {
  const std::string hash = "0123456789abcdef0123456789abcdef01234567";
  std::string many;
  for (int i = 1; i <= 20; ++i) many += "line " + std::to_string(i) + "\n";
  std::string json = R"({"hashString":")" + hash + R"(","comment":"first line\nsecond line",)" +
                     R"("errorString":"No data found! Ensure your drives are connected or use \"Set Location\". To re-download, remove the torrent and re-add it.",)" +
                     R"("downloadDir":"/srv/a-rather-long-folder-name/with/several/levels/of/nesting/so/that/the/path/needs/two/lines/at/least",)" +
                     R"("creator":")" + fnd::format("%@", many.substr(0, many.size() - 1)) + R"("})";
  // JSON wants the line breaks escaped.
  std::string escaped;
  for (char c : json) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  panel().setDetailInfo(detailFrom(escaped));
  layout();

  const double line = std::ceil(gfx::Font("Courier", 10.0).lineHeight());
  struct Row {
    int row;
    const char* caption;
    int lines;
  };
  const Row rows[] = {
      {3, "Comment", 2}, {5, "Creator", 8}, {9, "Download dir", 2}, {13, "Error string", 2},
      {15, "Hash string", 1}, {14, "Eta", 1}, {0, "Activity date", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.caption);
    ui::Rect rect = infoTable().rectForRowAtIndexPath({0, r.row});
    EXPECT_DOUBLE_EQ(rect.height(), 22.0 + line * (r.lines - 1));
    infoTable().scrollRectToVisible(rect, false);
    layout();
    auto* cell = dynamic_cast<QVTorrentDetailRightListCell*>(infoTable().cellForRowAtIndexPath({0, r.row}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->labelleft()->text(), r.caption);
    ui::Label& value = *cell->labelright();
    // Every line the value needs (up to the cap) fits the label's height and width.
    gfx::Size need = value.sizeThatFits(gfx::Size(value.bounds().width(), 0));
    EXPECT_LE(need.height, value.bounds().height() + 0.5) << value.text();
    EXPECT_LE(need.width, value.bounds().width());
    EXPECT_LE(value.frame().maxX(), cell->contentView()->bounds().width());
  }
  infoTable().scrollRectToVisible(infoTable().rectForRowAtIndexPath({0, 15}), false);
  layout();
  auto* hashCell = dynamic_cast<QVTorrentDetailRightListCell*>(infoTable().cellForRowAtIndexPath({0, 15}));
  ASSERT_TRUE(hashCell);
  EXPECT_EQ(hashCell->labelright()->text(), hash);
  EXPECT_LE(gfx::measureLine(hash, gfx::Font("Courier", 10.0)).width, hashCell->labelright()->bounds().width());

  // Open at 340 the panel ends at 974, where the command bar begins.
  panel().moveLeft();
  panel().moveLeft();
  h().runFor(1.1);
  ASSERT_EQ(panel().curPos(), 340);
  ui::Rect onScreen = panelView().convertRectTo(panelView().bounds(), nullptr);
  EXPECT_DOUBLE_EQ(onScreen.maxX(), 974);
  // The file list's content ends with room for the banner's 60 points at the screen's bottom.
  ui::Rect files = fileTable().convertRectTo(fileTable().bounds(), nullptr);
  EXPECT_DOUBLE_EQ(fileTable().contentInset().bottom, files.maxY() - (768 - 60));
}
