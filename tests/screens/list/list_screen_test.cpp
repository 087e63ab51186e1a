// The torrent list without a daemon: the cells' texts and icons from given summaries, the filter,
// the slides, the pull bar and its alert, the add paths while the client is not connected.
#include <cmath>
#include <functional>
#include <set>

#include "core_test_access.h"
#include "fnd/clock.h"
#include "fnd/log.h"
#include "list_env.h"
#include "QVRes.h"
#include "ports.h"

using namespace listtest;
using fnd::json::Object;

namespace {

// One row of the cell table: the summary and protocol number that go in, and what the filled cell
// must then show. The name of the row goes into the trace, so a failure tells which row it came
// from.
struct CellCase {
  const char* what;
  // Decides how the status is read: the rows with 13 use the old codes 8 (seeding) and 16
  // (stopped), those with 15 and 17 use 0 to 6.
  int rpc;
  Object summary;
  const char* bytes;  // nullptr: not checked
  const char* speed;  // nullptr: not checked
  const char* eta;
  float progress;
  // The same number that doFilter() takes: 2 paused, 3 downloading, 4 finished, 5 seeding, 6
  // verifying, 7 waiting. A stopped torrent is 4 when its fraction has reached 1.0 and 2 below
  // that, so 0.999 is still paused.
  int statusID;
  const char* icon;
};

// Takes the object by value, so the caller's summary stays whole and calls can be nested to drop
// several members.
Object without(Object o, const char* key) {
  o.erase(key);
  return o;
}

}  // namespace

TEST_F(ListTest, CellShowsTheSummaryFormatted) {
  // At 1 B/s this size would need 2^40 seconds. Held at 2147483647 seconds and divided by 86400
  // that is 24855.1 days, hence the 24855d expected below.
  const int64_t tib = int64_t(1) << 40;
  // The arguments of summary() are, in order, id, name, status, fraction done, total size,
  // download rate, upload rate and bytes uploaded, as the "stopped complete" row shows with 2048
  // as its upload rate and 5 MB uploaded.
  const std::vector<CellCase> cases = {
      {"downloading half", 15, summary(7, "half", 4, 0.5, 1048576, 1024, 0, 0),
       "(50%)   Downloaded:512.0KB/1024.0KB   Uploaded:0B ",
       "peers:0   seeds:0     Download:1024B/sec, Upload:0B/sec", "ETA:9m", 0.5f, 3, "ios7_download.png"},
      {"5 percent", 17, summary(1, "a", 2, 0.05, 100), "( 5%)   Downloaded:5B/100B   Uploaded:0B ", nullptr, "", 0.05f,
       6, "ios7_verifying.png"},
      {"0.4 percent", 17, summary(1, "a", 1, 0.004, 1000), "( 0%)   Downloaded:4B/1000B   Uploaded:0B ", nullptr, "",
       0.004f, 7, "ios7_waiting.png"},
      {"stopped complete", 17, summary(1, "a", 0, 1.0, 3 * 1048576, 0, 2048, 5 * 1048576),
       "(100%)   Downloaded:3.0MB/3.0MB   Uploaded:5.0MB ", "peers:0   seeds:0     Download:0B/sec, Upload:2.0KB/sec",
       "", 1.0f, 4, "ios7_finished.png"},
      {"stopped 99.9", 17, summary(1, "a", 0, 0.999, 1000), nullptr, nullptr, "", 0.999f, 2, "ios7_pause.png"},
      {"downloading, no rate", 17, summary(1, "a", 4, 0.2, 1000, 0), nullptr, nullptr, "ETA>1d", 0.2f, 3,
       "ios7_download.png"},
      {"downloading, done", 17, summary(1, "a", 4, 1.0, 1000, 50), nullptr, nullptr, "", 1.0f, 3, "ios7_download.png"},
      {"seeding", 17, summary(1, "a", 6, 1.0, 1000, 50), nullptr, nullptr, "", 1.0f, 5, "ios7_upload.png"},
      {"pending states", 17, summary(1, "a", 5, 1.0, 1000), nullptr, nullptr, "", 1.0f, 7, "ios7_waiting.png"},
      {"download pending", 17, summary(1, "a", 3, 0.0, 1000), nullptr, nullptr, "", 0.0f, 7, "ios7_waiting.png"},
      {"2^40 bytes at 1 B/s: the seconds stop at the 32-bit limit", 17, summary(1, "a", 4, 0.0, tib, 1),
       "( 0%)   Downloaded:0B/1024.0GB   Uploaded:0B ", nullptr, "ETA:24855d", 0.0f, 3, "ios7_download.png"},
      {"old daemon, seeding 8", 13, summary(1, "a", 8, 1.0, 1000), nullptr, nullptr, "", 1.0f, 5, "ios7_upload.png"},
      {"old daemon, stopped 16 complete", 13, summary(1, "a", 16, 1.0, 1000), nullptr, nullptr, "", 1.0f, 4,
       "ios7_finished.png"},
      {"old daemon, stopped 16 part", 13, summary(1, "a", 16, 0.3, 1000), nullptr, nullptr, "", 0.3f, 2,
       "ios7_pause.png"},
      {"members missing", 17, without(without(without(summary(1, "a", 0, 0, 0), "status"), "percentDone"), "totalSize"),
       "( 0%)   Downloaded:0B/0B   Uploaded:0B ", "peers:0   seeds:0     Download:0B/sec, Upload:0B/sec", "", 0.0f, 2,
       "ios7_pause.png"},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.what);
    useList({c.summary}, c.rpc);
    // Asks the controller for the cell directly, so no table reload is needed between the cases.
    // The returned pointer must stay in scope, as the cast below merely borrows the cell from it.
    auto made = list().cellForRowAtIndexPath(table(), ui::IndexPath(0, 0));
    auto* cell = dynamic_cast<QVTorrentListCell*>(made.get());
    ASSERT_NE(cell, nullptr);
    if (c.bytes) {
      EXPECT_EQ(cell->labelBytesInformation()->text(), c.bytes);
    }
    if (c.speed) {
      EXPECT_EQ(cell->labelSpeedInformation()->text(), c.speed);
    }
    // The estimate is filled in for status 4 with a fraction below 1.0. Without a rate it reads
    // ETA>1d, and a downloading torrent that is already complete has an empty one.
    EXPECT_EQ(cell->labelETA()->text(), c.eta);
    // Fractions such as 0.05 and 0.004 have no exact binary form, so the comparison allows for
    // float rounding.
    EXPECT_FLOAT_EQ(cell->processDownload()->progress(), c.progress);
    EXPECT_EQ(cell->statusID(), c.statusID);
    EXPECT_EQ(imageName(cell->imageStatus()), c.icon);
    EXPECT_EQ(cell->torrentID(), std::optional<int64_t>(c.summary.at("id").as_int64()));
    EXPECT_EQ(cell->getCellIndex(), 0);
    EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);
  }
}

// Names are shown as they come: markup and a percent sequence must be neither interpreted nor used
// as a format. A missing name leaves the label without text instead of failing the row.
TEST_F(ListTest, NameAndIdComeFromTheSummary) {
  Object s = summary(42, "Ubuntu <b>24.04</b> %s", 6, 1.0, 10);
  Object noName = without(summary(5, "x", 6, 1.0, 10), "name");
  Object floatId = summary(3, "f", 6, 1.0, 10);
  // The id as a floating-point JSON number, which must still be read as the whole number 3.
  floatId["id"] = 3.0;
  useList({s, noName, floatId});
  list().refreshAll();
  ASSERT_NE(cell(0), nullptr);
  EXPECT_EQ(cell(0)->labelTorrnetName()->text(), "Ubuntu <b>24.04</b> %s");
  EXPECT_FALSE(cell(1)->labelTorrnetName()->hasText());
  EXPECT_EQ(cell(2)->torrentID(), std::optional<int64_t>(3));
  // The row height answer follows the idiom.
  EXPECT_EQ(rowHeight(0), 78.0);
}

// A code outside the known ones gives category 0, which equals none of the filters 2 to 7. The row
// therefore keeps its full height under All (1) and collapses to 0 under the others.
TEST_F(ListTest, UnknownStatusShowsOnlyUnderAllWithTheFallbackIcon) {
  useList({summary(1, "odd", 9, 0.5, 1000)}, 17);
  list().refreshAll();
  ASSERT_NE(cell(0), nullptr);
  EXPECT_EQ(cell(0)->statusID(), 0);
  EXPECT_EQ(imageName(cell(0)->imageStatus()), "");  // the drawn 1 x 1 gray image
  EXPECT_EQ(rowHeight(0), 78.0);
  for (int filter = 2; filter <= 7; ++filter) {
    list().doFilter(filter);
    EXPECT_EQ(rowHeight(0), 0.0) << filter;
  }
}

// Filtering does not remove rows: the table still counts all four, and those outside the category
// get height 0. Row numbers thus stay indexes into the client's list, which is why "down" is still
// cell 1 under filter 3.
TEST_F(ListTest, FilterHidesRowsOutsideItsCategory) {
  useList({summary(1, "seed", 6, 1.0, 10), summary(2, "down", 4, 0.5, 10, 5), summary(3, "paused", 0, 0.1, 10),
           summary(4, "down2", 4, 0.1, 10, 5)});
  list().refreshAll();
  EXPECT_EQ(table().visibleCells().size(), 4u);

  list().doFilter(3);
  EXPECT_EQ(list().filterID(), 3);
  EXPECT_EQ(table().numberOfRowsInSection(0), 4);
  EXPECT_EQ(rowHeight(0), 0.0);
  EXPECT_EQ(rowHeight(1), 78.0);
  EXPECT_EQ(rowHeight(2), 0.0);
  EXPECT_EQ(rowHeight(3), 78.0);
  // Rows of height 0 do not count as visible, so of the four rows the two downloading ones are
  // left.
  ASSERT_EQ(table().visibleCells().size(), 2u);
  EXPECT_EQ(cell(1)->labelTorrnetName()->text(), "down");
  EXPECT_FALSE(cell(1)->labelTorrnetName()->isHidden());

  // A cell filled for a row outside the filter has all six subviews hidden, itself shown.
  auto made = list().cellForRowAtIndexPath(table(), ui::IndexPath(0, 0));
  auto* seed = dynamic_cast<QVTorrentListCell*>(made.get());
  ASSERT_NE(seed, nullptr);
  EXPECT_FALSE(seed->isHidden());
  for (ui::View* v : std::vector<ui::View*>{seed->labelTorrnetName(), seed->labelBytesInformation(),
                                            seed->labelSpeedInformation(), seed->labelETA(),
                                            seed->processDownload(), seed->imageStatus()})
    EXPECT_TRUE(v->isHidden());

  // Going back to All must restore the heights and also unhide the subviews that the filter had
  // hidden in the cells.
  list().doFilter(1);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(rowHeight(r), 78.0) << r;
  EXPECT_EQ(table().visibleCells().size(), 4u);
  EXPECT_FALSE(cell(0)->imageStatus()->isHidden());
}

// Cells are reused for other rows as the list scrolls, filters and reloads: the shake stays
// with the selected torrent's icon and never shows on another torrent's.
TEST_F(ListTest, ShakeStaysWithTheSelectedTorrent) {
  // Ids 101..160; every third torrent seeding, the others paused.
  std::vector<Object> torrents;
  // Torrent 103 is i = 2 and 105 is i = 4; neither is divisible by 3, so both are paused and
  // belong to category 2. The filter steps below depend on that: Seeding hides 103 and Paused
  // shows it.
  for (int i = 0; i < 60; ++i) {
    const bool seeding = i % 3 == 0;
    torrents.push_back(summary(101 + i, "t" + std::to_string(101 + i), seeding ? 6 : 0, seeding ? 1.0 : 0.2, 10));
  }
  useList(torrents);
  list().refreshAll();
  // The torrents whose visible status icon shakes, and the torrents on screen.
  auto shaking = [&] {
    // Scrolling, filtering and reloading may leave the new cells to the next layout, so it is
    // forced before the visible cells are read.
    table().layoutIfNeeded();
    std::set<int64_t> ids;
    for (ui::TableViewCell* c : table().visibleCells())
      if (auto* tc = dynamic_cast<QVTorrentListCell*>(c);
          tc && !tc->imageStatus()->isHidden() && tc->imageStatus()->layer().animationForKey("shakeAnimation"))
        ids.insert(tc->torrentID().value_or(-1));
    return ids;
  };
  // A cell with a hidden icon does not count as on screen, since a cell filled for a row outside
  // the filter hides its subviews and not itself.
  auto onScreen = [&](int64_t id) {
    for (ui::TableViewCell* c : table().visibleCells())
      if (auto* tc = dynamic_cast<QVTorrentListCell*>(c); tc && tc->torrentID() == id && !tc->imageStatus()->isHidden())
        return true;
    return false;
  };
  using Ids = std::set<int64_t>;

  QVTorrentListCell* row2 = cell(2);
  ASSERT_NE(row2, nullptr);
  ui::Label* name = row2->labelTorrnetName();
  // The tap needs a point outside the table's own coordinates, so the label's bounds are converted
  // with no target view. The tap then lands 10 points from the label's left end.
  gfx::Rect r = name->convertRectTo(name->bounds(), nullptr);
  h().tapAt(gfx::Point(r.minX() + 10, r.midY()));
  // Row 2 holds id 103. The tap must select by the torrent's id and not by its row, because the
  // later steps look the torrent up by id.
  ASSERT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(103));
  EXPECT_EQ(shaking(), Ids{103});

  // One action on the list, and whether the selected torrent's icon is on screen once it is done.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool selectedOnScreen;
  };
  // The order matters, as each step starts from the scroll offset and filter the one before it
  // left. Row 2 covers the offsets 156 to 234, so scrolling by 1560 or 780 points takes it off the
  // top, and its cell becomes free for another torrent.
  const Step steps[] = {
      {"20 rows down", [&] { table().setContentOffset(ui::Point(0, 20 * 78.0)); }, false},
      {"back to the top", [&] { table().setContentOffset(ui::Point(0, 0)); }, true},
      {"a reload", [&] { list().refreshAll(); }, true},
      {"filter Seeding (hides it)", [&] { list().doFilter(5); }, false},
      {"filter Paused", [&] { list().doFilter(2); }, true},
      {"filter All", [&] { list().doFilter(1); }, true},
      {"10 rows down", [&] { table().setContentOffset(ui::Point(0, 10 * 78.0)); }, false},
      {"back again", [&] { table().setContentOffset(ui::Point(0, 0)); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // Must come before onScreen(): shaking() lays out the table, and onScreen() reads the visible
    // cells without doing so itself.
    Ids got = shaking();
    EXPECT_EQ(onScreen(103), step.selectedOnScreen);
    // When the selected torrent is off screen the set must be empty. A reused cell that kept its
    // animation would show up here under the id of another torrent.
    EXPECT_EQ(got, step.selectedOnScreen ? Ids{103} : Ids{});
  }

  // The selection changed elsewhere (the command bar's refresh clears it): the shake goes at once,
  // and comes to the newly selected torrent's icon.
  QVTrans::selectTorrent(-1);
  // No reload comes between the change of selection and this check, so the cells already on screen
  // have to follow the selection themselves.
  EXPECT_EQ(shaking(), Ids{});
  QVTrans::selectTorrent(105);
  EXPECT_EQ(shaking(), Ids{105});
}

// The height answer reads the row's summary and the filter, no cell: its category is the one a
// newly loaded cell takes, whatever cell a reuse would hand out, and it logs what a filling logs.
TEST_F(ListTest, RowHeightsFollowTheSummaryAndTheFilter) {
  Object textStatus = summary(1, "a", 0, 0.5, 10);
  textStatus["status"] = "4";  // mistyped: reads as 0, stopped
  Object boolDone = summary(1, "a", 0, 0, 10);
  boolDone["percentDone"] = true;  // reads as 1: finished
  Object noStatus = without(summary(1, "a", 0, 1.0, 10), "status");
  // Summaries with the category each must get. An unknown code depends on the protocol: with 17
  // the code 9 has no category, while with 13 an unknown code becomes 0, stopped, and the fraction
  // decides, so code 3 at 0.5 gives 2.
  const struct {
    const char* what;
    int rpc;
    Object summary;
    int category;  // 0: none, shown only under All
  } cases[] = {
      {"stopped part", 17, summary(1, "a", 0, 0.999, 10), 2},
      {"stopped complete", 17, summary(1, "a", 0, 1.0, 10), 4},
      {"stopped past complete", 17, summary(1, "a", 0, 1.5, 10), 4},
      {"stopped below zero", 17, summary(1, "a", 0, -2.0, 10), 2},
      {"check pending", 17, summary(1, "a", 1, 0.5, 10), 7},
      {"checking", 17, summary(1, "a", 2, 0.5, 10), 6},
      {"download pending", 17, summary(1, "a", 3, 0.5, 10), 7},
      {"downloading", 17, summary(1, "a", 4, 0.5, 10, 5), 3},
      {"seed pending", 17, summary(1, "a", 5, 1.0, 10), 7},
      {"seeding", 17, summary(1, "a", 6, 1.0, 10), 5},
      {"unknown status", 17, summary(1, "a", 9, 1.0, 10), 0},
      {"old daemon seeding", 13, summary(1, "a", 8, 1.0, 10), 5},
      {"old daemon stopped complete", 13, summary(1, "a", 16, 1.0, 10), 4},
      {"old daemon unknown", 13, summary(1, "a", 3, 0.5, 10), 2},
      {"status as text", 17, textStatus, 2},
      {"done as a boolean", 17, boolDone, 4},
      {"no status", 17, noStatus, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A seeding row first: its cell is the one a reuse would hand the second row.
    useList({summary(9, "seed", 6, 1.0, 10), c.summary}, c.rpc);
    // Every filter is tried on every summary, so a row that shows under a wrong category is caught
    // as well as one that is missing from its own.
    for (int filter = 1; filter <= 7; ++filter) {
      list().doFilter(filter);
      // A seeding row (5) is 78 points high under filters 1 and 5 and 0 under the rest. Category 0
      // never equals a filter here, since the loop starts at 1, which leaves All alone.
      const double expected = filter == 1 || filter == c.category ? 78.0 : 0.0;
      EXPECT_EQ(rowHeight(1), expected) << "filter " << filter;
      // Puts the question to the controller as well, so that the table's height and the direct
      // answer are known to agree.
      EXPECT_EQ(list().heightForRowAtIndexPath(table(), ui::IndexPath(0, 1)), expected) << "filter " << filter;
    }
  }

  // A downloading row's height query writes the lines of a filling, the estimated time's included.
  list().doFilter(1);
  useList({summary(7, "half", 4, 0.5, 1048576, 1024)}, 15);
  // The log keeps growing through the test, so its length is noted and what the one call below
  // adds is compared.
  const size_t before = h().logLines().size();
  EXPECT_EQ(list().heightForRowAtIndexPath(table(), ui::IndexPath(0, 0)), 78.0);
  // The log is taken into one vector first, so that both iterators of the range belong to the same
  // container.
  const std::vector<std::string> all = h().logLines();
  // The whole list is compared, so an extra, missing or reordered line fails. The 9m comes from
  // 524288 bytes left at 1024 B/s, as in the cell's own text.
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
            (std::vector<std::string>{"heightForRowAtIndexPath:0\n", "getTorrentList\n", "finished getTorrentList\n",
                                      "status = 4\n", "strSize = 9m\n"}));
  useList({summary(7, "old", 99, 0.5, 10)}, 13);
  const size_t before2 = h().logLines().size();
  list().heightForRowAtIndexPath(table(), ui::IndexPath(0, 0));
  const std::vector<std::string> all2 = h().logLines();
  // With the old protocol the unknown code 99 is logged as an error and then goes on as 0, and no
  // estimate is worked out for a stopped torrent.
  EXPECT_EQ(std::vector<std::string>(all2.begin() + static_cast<long>(before2), all2.end()),
            (std::vector<std::string>{"heightForRowAtIndexPath:0\n", "getTorrentList\n", "finished getTorrentList\n",
                                      "Error: unknown status\n", "status = 0\n"}));
}

// The table's row count and the client's list can disagree until the next reload, so both the cell
// and the height must cope with an index past the end of the list.
TEST_F(ListTest, RowsPastTheEndOfAShrunkListDoNotFail) {
  useList({summary(1, "a", 6, 1.0, 10), summary(2, "b", 6, 1.0, 10), summary(3, "c", 6, 1.0, 10)});
  list().refreshAll();
  ASSERT_EQ(table().visibleCells().size(), 3u);
  // The client's list shrinks on another thread after the table counted its rows.
  QVEngineTestAccess::setTorrentList(*QVTransTestAccess::engine(), summaries({summary(1, "a", 6, 1.0, 10)}));
  // Row 2 is asked for while the list holds a single torrent. The answer must be a blank cell with
  // no id, not a null pointer and not the data of a torrent that is gone.
  auto made = list().cellForRowAtIndexPath(table(), ui::IndexPath(0, 2));
  auto* c = dynamic_cast<QVTorrentListCell*>(made.get());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->labelTorrnetName()->isHidden());
  EXPECT_EQ(c->torrentID(), std::nullopt);
  // The filter is All here, so the height 0 comes from the missing summary and not from a
  // category.
  EXPECT_EQ(list().heightForRowAtIndexPath(table(), ui::IndexPath(0, 2)), 0.0);
  // The reload makes the table count again, which brings it back in step with the client.
  list().refreshAll();
  EXPECT_EQ(table().numberOfRowsInSection(0), 1);
}

TEST_F(ListTest, NotConnectedShowsNoRows) {
  EXPECT_EQ(table().numberOfRowsInSection(0), 0);
  // The list polls about every 2 seconds, so this span takes in at least one poll.
  h().runFor(4.0);
  EXPECT_EQ(table().visibleCells().size(), 0u);
  EXPECT_EQ(QVTransTestAccess::engine(), nullptr);  // the poll makes no client
}

TEST_F(ListTest, LoadingResetsServerChangedAndWritesItThrough) {
  // beforeLaunch() left "ServerChanged" unset; the load wrote "NO" to the file at once.
  fnd::Defaults onDisk(fnd::Defaults::standard().file());
  // The value is read through a second Defaults object opened on the same file, so it shows what
  // was written to disk and not what the shared object holds in memory.
  EXPECT_EQ(onDisk.stringForKey("ServerChanged"), std::optional<std::string>("NO"));
  EXPECT_EQ(list().filterID(), 1);
  EXPECT_TRUE(h().logContains("Torrent List view is loaded.\n"));
  EXPECT_EQ(table().backgroundColor(), QVRes::getColor(32));
}

// Starts the screen with a YES already stored. The value has to be in place before the launch,
// since it is the loading of the list that resets it.
class ServerChangedTest : public ListTest {
  void beforeLaunch() override {
    // The base set-up runs first, so that the YES written after it is what the load finds.
    ListTest::beforeLaunch();
    fnd::Defaults::standard().setString("ServerChanged", "YES");
    fnd::Defaults::standard().synchronize();
  }
};

TEST_F(ServerChangedTest, AYesLeftFromAnEditBecomesNo) {
  fnd::Defaults onDisk(fnd::Defaults::standard().file());
  EXPECT_EQ(onDisk.stringForKey("ServerChanged"), std::optional<std::string>("NO"));
}

// On the tablet the list rests at a translation of 50 and slides to 200 on a right swipe. While it
// is open a tap recogniser is attached, and a left swipe or a tap must take both the offset and
// the recogniser back.
TEST_F(ListTest, SwipesSlideTheListAndManageTheTapRecogniser) {
  EXPECT_EQ(listTranslation(), 50.0);
  ASSERT_TRUE(h().swipe(backend::SwipeDirection::Right, "id:torrentList")) << h().lastError();
  EXPECT_TRUE(h().logContains("right"));
  EXPECT_EQ(listTranslation(), 200.0);  // the model value at once
  ASSERT_NE(list().taprecognizer(), nullptr);
  // The model jumps to its end value at once, so the movement itself can be seen only in the
  // presentation value, sampled here part of the way through.
  h().runFor(0.4);
  const double mid = list().view()->presentationTransform().tx;
  EXPECT_GT(mid, 50.0);
  EXPECT_LT(mid, 200.0);
  // Lets the slide finish, because a swipe during it would not reach the list.
  h().runFor(1.0);
  ASSERT_TRUE(h().swipe(backend::SwipeDirection::Right, "id:torrentList")) << h().lastError();
  // The second right swipe found the list already open. It must not attach a second recogniser, or
  // one would remain after the list is closed.
  int taps = 0;
  for (auto& g : list().view()->gestureRecognizers())
    if (dynamic_cast<ui::TapGestureRecognizer*>(g.get())) ++taps;
  EXPECT_EQ(taps, 1);
  h().runFor(1.2);  // the slide takes no touches while it runs

  ASSERT_TRUE(h().swipe(backend::SwipeDirection::Left, "id:torrentList")) << h().lastError();
  EXPECT_TRUE(h().logContains("left"));
  EXPECT_EQ(listTranslation(), 50.0);
  EXPECT_EQ(list().taprecognizer(), nullptr);
  // This has to be checked before the next left swipe: that one finds no recogniser to remove and
  // writes this very line, and the log is searched as a whole.
  EXPECT_FALSE(h().logContains("Removing a null gesture\n"));
  h().runFor(1.2);
  EXPECT_EQ(list().view()->presentationTransform().tx, 50.0);

  ASSERT_TRUE(h().swipe(backend::SwipeDirection::Left, "id:torrentList")) << h().lastError();
  EXPECT_TRUE(h().logContains("Remove a gesture\n"));
  EXPECT_TRUE(h().logContains("Removing a null gesture\n"));
  h().runFor(1.2);

  // Open, then one tap anywhere on the list slides it back and removes the recogniser.
  ASSERT_TRUE(h().swipe(backend::SwipeDirection::Right, "id:torrentList")) << h().lastError();
  ASSERT_NE(list().taprecognizer(), nullptr);
  h().runFor(1.2);
  // The tap is made with the list open and its recogniser attached; it must slide the list back to
  // 50 just as a left swipe does.
  ASSERT_TRUE(h().tap("id:torrentList")) << h().lastError();
  EXPECT_TRUE(h().logContains("single tap\n"));
  EXPECT_EQ(listTranslation(), 50.0);
  EXPECT_EQ(list().taprecognizer(), nullptr);
}

// The tablet accepts the two landscape orientations and refuses both portrait ones; the phone's
// test expects the reverse.
TEST_F(ListTest, RotationOnTheTabletIsLandscapeOnly) {
  EXPECT_TRUE(list().shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
  EXPECT_TRUE(list().shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeRight));
  EXPECT_FALSE(list().shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
  EXPECT_FALSE(list().shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
  EXPECT_EQ(list().torrentInfoViewController().get(), detail());
}

// The phone starts with the list slid open at 200 and closes it to 0 by itself after 2 seconds. A
// recogniser attached by a swipe in the meantime must outlast that slide, and goes with the next
// tap.
TEST_F(ListTest, PhoneSlidesBackAfterTwoSecondsAndKeepsASwipesRecogniser) {
  start(backend::DeviceKind::Phone);
  EXPECT_EQ(list().torrentInfoViewController(), nullptr);
  EXPECT_TRUE(list().shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
  EXPECT_TRUE(list().shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
  EXPECT_FALSE(list().shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
  EXPECT_EQ(listTranslation(), 200.0);

  ASSERT_TRUE(h().swipe(backend::SwipeDirection::Right, "id:torrentList")) << h().lastError();
  ASSERT_NE(list().taprecognizer(), nullptr);
  // Shows that the timed slide has not run yet, so the recogniser checked above came from the
  // swipe.
  EXPECT_FALSE(h().logContains("showFilterAtStartup"));
  h().runFor(2.0);
  EXPECT_TRUE(h().logContains("showFilterAtStartup"));
  EXPECT_EQ(listTranslation(), 0.0);
  EXPECT_NE(list().taprecognizer(), nullptr);
  // The timed slide must be over before the tap, or the list would not take the touch.
  h().runFor(1.2);
  ASSERT_TRUE(h().tap("id:torrentList")) << h().lastError();
  EXPECT_TRUE(h().logContains("single tap\n"));
  // The phone's closed position is 0, not the tablet's 50.
  EXPECT_EQ(listTranslation(), 0.0);
  EXPECT_EQ(list().taprecognizer(), nullptr);

  // Phone rows are 54 points high.
  useList({summary(1, "a", 6, 1.0, 10)});
  list().refreshAll();
  EXPECT_EQ(rowHeight(0), 54.0);
}

// The threshold is 80 points on the tablet and 60 on the phone, and its two uses differ at the
// edge: the bar's text changes strictly past it, while a release offers the alert from exactly
// that point on. So -80.0 on the tablet still reads "Pull" and yet opens the alert.
TEST_F(ListTest, PullBarFollowsTheDragAndTheReleaseOffersThePasteboard) {
  struct PullCase {
    backend::DeviceKind device;
    double y;
    bool release;
    const char* message;
    const char* image;
    bool alert;
  };
  const char* pull = "Pull to add a new torrent from a copied url.";
  const char* rel = "Release to add a new torrent from a copied url.";
  const std::vector<PullCase> cases = {
      {backend::DeviceKind::Pad, -79.0, false, pull, "ios7_down.png", false},
      {backend::DeviceKind::Pad, -80.5, false, rel, "ios7_add.png", false},
      {backend::DeviceKind::Pad, -80.0, true, pull, "ios7_down.png", true},  // at the threshold
      {backend::DeviceKind::Pad, -80.5, true, rel, "ios7_add.png", true},
      {backend::DeviceKind::Pad, -50.0, true, pull, "ios7_down.png", false},
      {backend::DeviceKind::Phone, -59.0, false, pull, "ios7_down.png", false},
      {backend::DeviceKind::Phone, -60.5, false, rel, "ios7_add.png", false},
      {backend::DeviceKind::Phone, -60.0, true, pull, "ios7_down.png", true},
      {backend::DeviceKind::Phone, -50.0, true, pull, "ios7_down.png", false},
  };
  for (const PullCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.device == backend::DeviceKind::Pad ? "tablet " : "phone ") << c.y
                                    << (c.release ? " released" : ""));
    // A fresh start for every case, so that neither an alert nor a drag of the previous one
    // remains.
    start(c.device);
    ASSERT_NE(list().toolbar(), nullptr);
    EXPECT_EQ(list().toolbar()->superview(), &table());
    // The bar ends where the rows begin, so it lies out of sight above them and a negative scroll
    // offset brings it into view.
    EXPECT_EQ(list().toolbar()->frame().maxY(), 0.0);
    ui::Pasteboard::general().setString("magnet:?xt=urn:btih:0123");
    // Pull past the threshold first and come back, so that each case sets the bar itself.
    pullTo(-200, false);
    pullTo(c.y, c.release);
    EXPECT_EQ(list().toolbar()->message()->text(), c.message);
    EXPECT_EQ(imageName(list().toolbar()->image()), c.image);
    EXPECT_EQ(list().isDragging(), !c.release);
    auto alert = list().confirmationAlert();
    // Compared with an assertion, so a missing or unwanted alert ends the test before the details
    // are read.
    ASSERT_EQ(alert != nullptr, c.alert);
    if (alert) {
      EXPECT_TRUE(alert->isVisible());
      EXPECT_EQ(alert->title(), std::optional<std::string>("Add torrent"));
      EXPECT_EQ(alert->message(), std::optional<std::string>("Do you want to add a torrent?\nmagnet:?xt=urn:btih:0123"));
      EXPECT_EQ(alert->buttonTitleAtIndex(0), std::optional<std::string>("Cancel"));
      EXPECT_EQ(alert->buttonTitleAtIndex(1), std::optional<std::string>("OK"));
      EXPECT_TRUE(h().logContains("End dragging\n"));
    }
  }
}

// The table springs back through offsets above the threshold after the release. They must not
// count as a drag, or the bar would turn back to its "Pull" text while it is still on view.
TEST_F(ListTest, BounceAfterReleaseLeavesTheBarAsItWas) {
  pullTo(-100, true);
  // Takes the alert away without running its button handler, so no add starts.
  ui::AlertView::dismissAllWithoutCallbacks();
  table().setContentOffset(ui::Point(0, -30));  // the bounce: not dragging
  EXPECT_EQ(list().toolbar()->message()->text(), "Release to add a new torrent from a copied url.");
  EXPECT_EQ(imageName(list().toolbar()->image()), "ios7_add.png");
}

// The release is noticed, as the log line shows, but with no text to add no question is asked.
TEST_F(ListTest, EmptyPasteboardOffersNothing) {
  ui::Pasteboard::general().clear();
  pullTo(-120, true);
  EXPECT_TRUE(h().logContains("End dragging\n"));
  EXPECT_EQ(list().confirmationAlert(), nullptr);
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

// Real touches instead of a set offset, so the table's own drag handling has to report the start,
// the crossing and the end. The drag of 240 points is well beyond the tablet's 80.
TEST_F(ListTest, RealDragPastTheThresholdOpensTheAlert) {
  ui::Pasteboard::general().setString("http://example.invalid/a.torrent");
  ui::View* t = h().findView("id:torrentList");
  ASSERT_NE(t, nullptr);
  gfx::Rect r = t->convertRectTo(t->bounds(), nullptr);
  gfx::Point from(r.midX(), r.minY() + 100);
  h().drag(from, gfx::Point(from.x, from.y + 240), 0.4, 12);
  EXPECT_TRUE(h().logContains("Start dragging\n"));
  EXPECT_TRUE(h().logContains("release to add\n"));
  ASSERT_NE(list().confirmationAlert(), nullptr);
  h().runFor(1.0);  // the table springs back; the alert stays
  EXPECT_EQ(table().contentOffset().y, 0.0);
  ASSERT_TRUE(h().tap("text:Cancel")) << h().lastError();
  h().runFor(0.5);
  EXPECT_TRUE(h().logContains("cancel"));
  EXPECT_FALSE(h().logContains("Add a torrent(url)"));
  // Cancel must end the matter: no request is logged and the progress overlay is never called.
  EXPECT_EQ(hud().calls().size(), 0u);
}

TEST_F(ListTest, EscapingKeepsTheURLMarksAndEscapesTheRest) {
  // A percent sign stays when two hex digits follow it and becomes %25 otherwise. In "50%%20" the
  // first sign is followed by "%2" and is escaped, while the second begins %20 and stays. The text
  // with a zero byte is built with its length, since a plain literal would end at that byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h:1/a b.torrent?x=1&y=2", "http://h:1/a%20b.torrent?x=1&y=2"},
      {"100%", "100%25"},
      // What is escaped already stays so; only what is not yet escaped is.
      {"dn=My%20Test%20Name&tr=http%3A%2F%2F127.0.0.1%3A1%2Fannounce", "dn=My%20Test%20Name&tr=http%3A%2F%2F127.0.0.1%3A1%2Fannounce"},
      {"%e9%C3%a9", "%e9%C3%a9"},
      {"a b%20c", "a%20b%20c"},
      {"%", "%25"},
      {"%4", "%254"},
      {"%4g%g4", "%254g%25g4"},
      {"50%%20", "50%25%20"},
      {"%%41", "%25%41"},
      {"a#b[c]", "a%23b%5Bc%5D"},
      {"-_.!~*'();/?:@&=+$,", "-_.!~*'();/?:@&=+$,"},
      {"\xC3\xA9", "%C3%A9"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QVTorrentListController::escapeURLText(in), out) << in;
}

// The pasteboard is read again when OK is tapped, not kept from the time the alert was shown.
// Emptied in between, it gives no URL, and the add must report an error instead of failing on the
// missing text.
TEST_F(ListTest, OkAfterThePasteboardWasEmptiedSendsNull) {
  // Nothing is expected to listen on a free loopback port, so the request has no daemon to reach,
  // and the short time-out bounds the wait.
  setServer("127.0.0.1", qvtest::freeLoopbackPort(), "", "", 2);
  useList({});
  ui::Pasteboard::general().setString("http://example.invalid/a.torrent");
  pullTo(-100, true);
  ASSERT_NE(list().confirmationAlert(), nullptr);
  ui::Pasteboard::general().clear();
  ASSERT_TRUE(h().tap("text:OK")) << h().lastError();
  h().runFor(0.5);
  EXPECT_TRUE(h().logContains("ok"));
  EXPECT_TRUE(h().logContains("Add a torrent(url) to server: (null)\n"));
  EXPECT_TRUE(h().logContains("addTorrentURL URL = (null)"));
  auto err = hud().last("dismissWithError");
  ASSERT_TRUE(err);
  // Searching backwards from position 0 matches only at the start, so this tests for the prefix.
  // The rest of the text is left open.
  EXPECT_EQ(err->text->rfind("ERROR\n", 0), 0u) << *err->text;
  EXPECT_TRUE(h().logContains("failed to add torrent\n"));
}

TEST_F(ListTest, AddByURLBeforeTheClientExistsFailsWithNullTexts) {
  setServer("127.0.0.1", qvtest::freeLoopbackPort(), "", "", 2);
  // The case depends on there being no client yet; with one, the error would have texts of its
  // own.
  ASSERT_EQ(QVTransTestAccess::engine(), nullptr);
  list().addRemoteTorrent(std::string("http://127.0.0.1:1/x.torrent"));
  auto calls = hud().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().op, "showWithStatus");
  EXPECT_EQ(calls.front().text, std::optional<std::string>("Adding torrent by url..."));
  auto err = hud().last("dismissWithError");
  ASSERT_TRUE(err);
  // With no client there is neither a message nor a code to show, so both places in the text read
  // (null).
  EXPECT_EQ(err->text, std::optional<std::string>("ERROR\n(null)\nerror code:(null)"));
  EXPECT_EQ(err->delay, 2.0);
  EXPECT_TRUE(h().logContains("failed to add torrent\n"));
  EXPECT_NE(QVTransTestAccess::engine(), nullptr);  // the add made the client and started an attempt
  // Waits for the attempt the add has started, so that its thread does not run on into the next
  // test.
  EXPECT_TRUE(fnd::waitForThreads(20));
}

TEST_F(ListTest, AddByFileWhileNotConnectedWaitsThenReportsTheFailure) {
  setServer("127.0.0.1", qvtest::freeLoopbackPort(), "", "", 2);
  // The call does not return until the wait for a connection is over, so the clock's advance
  // across it measures that wait.
  const double before = fnd::clock()->now();
  list().addLocalTorrent(std::string("file:///nonexistent/a.torrent"));
  EXPECT_GE(fnd::clock()->now() - before, 3.0);
  auto calls = hud().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().text, std::optional<std::string>("Adding torrent..."));
  EXPECT_TRUE(h().logContains("Add a torrent(file) to server"));
  EXPECT_TRUE(h().logContains("refreshAll finished"));
  // The list is reloaded even though the add failed, as the line above shows, so the absence of a
  // success result has to be checked separately.
  EXPECT_FALSE(hud().last("dismissWithSuccess"));
  auto err = hud().last("dismissWithError");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, std::optional<std::string>("ERROR\nNot connected to the daemon\nerror code:(null)"));
  EXPECT_TRUE(fnd::waitForThreads(20));
}

// Every line of a row fits its label (the phone's bytes and speed lines shrink a little rather
// than lose their end), and on the phone nothing of a row reaches under the command bar over
// the list's right 50 points; the pull bar's two texts fit their bar. With sizes in KB, MB and GB.
TEST_F(ListTest, RowLinesAndPullTextsFitOnBothDevices) {
  // The figures are chosen near the top of their units, such as 999 MB and 1023 GB, because those
  // give the longest texts.
  const int64_t MB = 1 << 20;
  const std::vector<Object> torrents = {
      summary(1, "small", 4, 0.42, 800 * 1024, 512 * 1024, 100 * 1024, 900 * 1024),
      summary(2, "medium", 4, 0.995, 999 * MB, 999 * MB, 999 * MB, 999 * MB),
      summary(3, "large", 6, 1.0, int64_t(1023) * 1024 * MB, 1023 * MB, 1023 * MB, int64_t(1023) * 1024 * MB),
  };
  for (auto device : {backend::DeviceKind::Pad, backend::DeviceKind::Phone}) {
    const bool phone = device == backend::DeviceKind::Phone;
    SCOPED_TRACE(phone ? "phone" : "pad");
    start(device);
    useList(torrents);
    list().refreshAll();
    // The frames read below are valid only after a layout, which the reload alone need not have
    // done.
    list().view()->layoutIfNeeded();
    // Where a row's content must end: the phone's command bar starts at x 270.
    const double limit = phone ? 270 : table().bounds().width();
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      QVTorrentListCell* c = cell(row);
      ASSERT_TRUE(c);
      for (ui::Label* l : {c->labelTorrnetName(), c->labelBytesInformation(), c->labelSpeedInformation(), c->labelETA()}) {
        SCOPED_TRACE(l->text());
        EXPECT_LE(l->frame().maxX(), limit);
        // Measured with the font the label really draws with, after any shrinking. The half point
        // allows for rounding in the measured width.
        EXPECT_LE(gfx::measureLine(l->text(), l->effectiveFont()).width, l->bounds().width() + 0.5);
      }
      EXPECT_LE(c->processDownload()->frame().maxX(), limit);
    }
    QVTorrentListPullbar* bar = list().toolbar();
    ASSERT_TRUE(bar && bar->message());
    ui::Label& m = *bar->message();
    // On the phone the bar may be wider than the part left free by the command bar, so the smaller
    // of the two limits counts.
    EXPECT_LE(m.frame().maxX(), std::min(limit, bar->bounds().width()));
    for (const char* text : {"Pull to add a new torrent from a copied url.", "Release to add a new torrent from a copied url."}) {
      SCOPED_TRACE(text);
      // Wraps the text at the label's own width to find the height it needs. Both texts are tried,
      // as the bar switches between them while it is pulled.
      gfx::Size need = gfx::measureText(text, m.font(), gfx::Size(m.bounds().width(), 0), gfx::LineBreakMode::WordWrap, 0);
      EXPECT_LE(need.height, m.bounds().height());
      // The height alone is not enough, since a label also cuts off the lines past its maximum.
      // The 0.01 keeps a tiny rounding excess from counting as a line: a ratio of 2.001 gives 2,
      // not 3.
      EXPECT_LE(std::ceil(need.height / m.font().lineHeight() - 0.01), m.numberOfLines());
    }
  }
}
