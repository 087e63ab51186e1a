/*
 * Drives scroll views and tables with simulated touches, wheel input and time, and checks offsets,
 * delegate calls, cell reuse, selection and layout. One helper logs scroll callbacks with the
 * offset at that moment; another acts as data source and delegate of a table and counts what it is
 * asked for. Tests first shape these helpers, then reload or move the view, and clear the logs
 * between phases so that a count covers a single action. Animations and bounces advance while a
 * test runs the loop, so the state read before and after a run differs.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ui/table_view.h"
#include "ui/table_view_controller.h"
#include "ui2_fixture.h"

using namespace ui;

namespace {

// Records what a scroll view tells its delegate, with the offset at that moment.
struct ScrollRecorder : ScrollViewDelegate {
  // The flag is filled in by the end of a drag; for other kinds it keeps its default and means
  // nothing.
  struct Entry {
    std::string what;
    double y;
    bool decelerate = false;
  };
  std::vector<Entry> log;
  void scrollViewWillBeginDragging(ScrollView& s) override { log.push_back({"begin", s.contentOffset().y}); }
  void scrollViewDidScroll(ScrollView& s) override { log.push_back({"scroll", s.contentOffset().y}); }
  void scrollViewDidEndDragging(ScrollView& s, bool d) override { log.push_back({"end", s.contentOffset().y, d}); }
  void scrollViewDidEndDecelerating(ScrollView& s) override { log.push_back({"stop", s.contentOffset().y}); }
  void scrollViewDidEndScrollingAnimation(ScrollView& s) override { log.push_back({"animated", s.contentOffset().y}); }
  // Merges neighbouring entries of the same kind, so begin, scroll, scroll, end gives begin,
  // scroll, end. A kind that returns after another one is listed again, so the order of phases
  // stays visible without depending on the number of steps.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (auto& e : log)
      if (out.empty() || out.back() != e.what) out.push_back(e.what);
    return out;
  }
  // The result points into the log, so it is valid only until the log is cleared or grows. It is
  // null when nothing matches, which is why tests assert on it before reading an entry whose
  // presence is in doubt.
  const Entry* first(const std::string& what) const {
    for (auto& e : log)
      if (e.what == what) return &e;
    return nullptr;
  }
  size_t count(const std::string& what) const {
    size_t n = 0;
    for (auto& e : log) n += e.what == what;
    return n;
  }
};

// The content is 2000 points high in a 480-point view, so the offset at rest ranges from 0 to
// 1520. The widths are equal, which leaves no room to move sideways.
class ScrollTest : public Ui2Test {
 protected:
  void SetUp() override {
    Ui2Test::SetUp();
    scroll_ = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
    scroll_->setContentSize(Size(320, 2000));
    scroll_->setDelegate(&rec_);
    inner_ = std::make_shared<View>(Rect(0, 0, 320, 2000));  // touches land here and bubble up
    scroll_->addSubview(inner_);
    window_->addSubview(scroll_);
  }
  std::shared_ptr<ScrollView> scroll_;
  std::shared_ptr<View> inner_;
  ScrollRecorder rec_;
};

}  // namespace

TEST_F(ScrollTest, PullPastTheTopReportsTheOffsetAtReleaseThenBouncesBack) {
  ASSERT_EQ(Application::shared().windowForTouch(Point(160, 100)), window_.get());
  drag(Point(160, 100), Point(160, 300));  // 200 points down: half of it past the top
  ASSERT_NE(rec_.first("end"), nullptr);
  EXPECT_EQ(rec_.kinds(), (std::vector<std::string>{"begin", "scroll", "end"}));
  EXPECT_DOUBLE_EQ(rec_.first("end")->y, -100.0);
  EXPECT_TRUE(rec_.first("end")->decelerate);
  EXPECT_TRUE(scroll_->isDecelerating());
  // Counts visible subviews other than the content view. This relies on the indicators being
  // direct subviews of the scroll view, and on the test adding nothing else there.
  auto indicators = [this] {
    int n = 0;
    for (auto& s : scroll_->subviews()) n += s != inner_ && !s->isHidden();
    return n;
  };
  EXPECT_EQ(indicators(), 1);  // the scroll indicator shows while the content moves
  // Starts at the release offset, so the loop below also catches a first step that moves further
  // away from the edge.
  double last = -100;
  // Drops the entries of the drag, so the counts and the order check below cover the bounce alone.
  rec_.log.clear();
  run(ScrollView::kBounceDuration + 0.1);
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 0.0);
  EXPECT_GT(rec_.count("scroll"), 5u);  // every step of the bounce is reported
  for (auto& e : rec_.log) {
    // The closing stop entry carries an offset too, but only the reported steps have to rise
    // steadily from -100 to 0.
    if (e.what != "scroll") continue;
    EXPECT_GE(e.y, last);
    last = e.y;
  }
  EXPECT_EQ(rec_.kinds().back(), "stop");
  EXPECT_FALSE(scroll_->isDecelerating());
  EXPECT_EQ(indicators(), 0);
}

TEST_F(ScrollTest, DragFollowsTheFingerInsideTheContentAndStopsAtTheEdgeWithoutBounces) {
  // The finger goes up 300 points, so the offset grows from 0 to 300. That is well inside the
  // limit of 1520, so no resistance applies.
  drag(Point(160, 400), Point(160, 100));
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 300.0);
  EXPECT_FALSE(rec_.first("end")->decelerate);  // injected at one instant: no velocity, no bounce
  // Lets time pass to show that the content rests where the finger left it.
  run(1.0);
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 300.0);

  scroll_->setContentOffset(Point(0, 0));
  scroll_->setBounces(false);
  // Jumping back from 300 to 0 is itself reported as a scroll, so the log is emptied after it;
  // otherwise the zero count below would fail.
  rec_.log.clear();
  drag(Point(160, 100), Point(160, 300));
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 0.0);
  // The offset never leaves 0, so there is no scroll to report, yet the drag still counts as one
  // and its end arrives.
  EXPECT_EQ(rec_.count("scroll"), 0u);
  ASSERT_NE(rec_.first("end"), nullptr);
  EXPECT_FALSE(rec_.first("end")->decelerate);
}

TEST_F(ScrollTest, SmallMovesAreNoDragAndAFlickDecelerates) {
  // Five points stay below the distance at which a drag starts, so not even a begin is logged and
  // the offset remains 0 for the flick that follows.
  drag(Point(160, 200), Point(160, 195));
  EXPECT_EQ(rec_.log.size(), 0u);

  // Ten steps of 0.01 s give about 1000 points per second at release, enough to coast on. Without
  // the interval the same path would be injected at one instant and carry no velocity.
  drag(Point(160, 400), Point(160, 300), 10, 0.01);  // 100 points in 0.1 s
  ASSERT_NE(rec_.first("end"), nullptr);
  EXPECT_TRUE(rec_.first("end")->decelerate);
  EXPECT_DOUBLE_EQ(rec_.first("end")->y, 100.0);
  // Long enough for the coasting to end. It must pass 300, well beyond the 100 points dragged, but
  // stay within the largest offset.
  run(4.0);
  EXPECT_GT(scroll_->contentOffset().y, 300.0);
  EXPECT_LE(scroll_->contentOffset().y, scroll_->maxContentOffset().y);
  EXPECT_EQ(rec_.kinds().back(), "stop");
}

TEST_F(ScrollTest, ProgrammaticOffsetsAreReportedAnimatedOrNot) {
  scroll_->setContentOffset(Point(0, 40));
  EXPECT_EQ(rec_.count("scroll"), 1u);
  scroll_->setContentOffset(Point(0, 40));  // unchanged: nothing to report
  EXPECT_EQ(rec_.count("scroll"), 1u);
  // The offset and the origin of the bounds are the same value, so converting points between views
  // takes scrolling into account: content point 40 lands on the window's top edge.
  EXPECT_DOUBLE_EQ(scroll_->bounds().origin.y, 40.0);
  EXPECT_DOUBLE_EQ(inner_->convertPointTo(Point(0, 40), window_.get()).y, 0.0);

  rec_.log.clear();
  scroll_->setContentOffset(Point(0, 500), true);
  // Starting the animation moves nothing yet; the offset changes only once the loop runs.
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 40.0);
  run(ScrollView::kScrollAnimationDuration + 0.05);
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 500.0);
  EXPECT_GT(rec_.count("scroll"), 5u);
  EXPECT_EQ(rec_.count("animated"), 1u);

  // The rectangle ends at 1300, below the visible band, so the view scrolls just far enough to put
  // that edge at its bottom: 1300 - 480 = 820.
  scroll_->scrollRectToVisible(Rect(0, 1200, 10, 100), false);
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 1300.0 - 480.0);
  // The band now covers 820 to 1300, and 1000 to 1010 lies inside it.
  scroll_->scrollRectToVisible(Rect(0, 1000, 10, 10), false);  // already visible: stays
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 820.0);
  scroll_->scrollRectToVisible(Rect(0, 500, 10, 10), false);  // above the visible band
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 500.0);
  // Aligning the bottom edge would need 5010 - 480 = 4530, which is cut to the largest offset,
  // 1520.
  scroll_->scrollRectToVisible(Rect(0, 5000, 10, 10), false);  // past the end: as far as it goes
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 2000.0 - 480.0);
}

// The wheel and the touchpad scroll the scroll view under the pointer within the offsets at rest,
// without drag callbacks; a scroll view that cannot move along the axis passes it outwards.
TEST_F(ScrollTest, WheelScrollsTheScrollViewUnderThePointerWithinTheDragBounds) {
  auto& app = Application::shared();
  const double notch = ScrollView::kWheelNotch;
  // The largest offset at rest: content height minus view height, 1520.
  const double end = 2000.0 - 480.0;
  struct Case {
    const char* what;
    double from, notches, to;
  };
  // Offsets are given before and after the event; a positive number of notches moves towards the
  // end of the content.
  const Case cases[] = {
      {"one notch down", 0, 1, notch},
      {"a touchpad's quarter notch", 100, 0.25, 100 + notch / 4},
      {"up from the middle", 500, -2, 500 - 2 * notch},
      {"up at the top: stays, no bounce", 0, -3, 0},
      {"down near the end: stops at it", end - 10, 5, end},
      {"down at the end", end, 1, end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scroll_->setContentOffset(Point(0, c.from));
    // Setting the start offset may log a scroll of its own, so the log is cleared before the wheel
    // event is sent.
    rec_.log.clear();
    // The scroll view is returned even when it already stands at its limit, so an event that moves
    // nothing still counts as taken by it.
    EXPECT_EQ(app.sendScroll(Point(160, 200), Point(0, c.notches * notch)), scroll_.get());
    EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, c.to);
    EXPECT_EQ(rec_.count("scroll"), c.from == c.to ? 0u : 1u);
    EXPECT_EQ(rec_.count("begin") + rec_.count("end"), 0u);
    run(1.0);
    EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, c.to);  // nothing springs back
  }

  // A bounce under way ends in range at the first notch.
  scroll_->setContentOffset(Point(0, 0));
  drag(Point(160, 100), Point(160, 300));
  ASSERT_TRUE(scroll_->isDecelerating());
  EXPECT_EQ(app.sendScroll(Point(160, 200), Point(0, notch)), scroll_.get());
  EXPECT_FALSE(scroll_->isDecelerating());
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 0.0);  // from -100, clamped to the top

  // A scroll view inside that cannot move vertically passes the wheel to the one around it;
  // sideways it takes it.
  auto strip = std::make_shared<ScrollView>(Rect(0, 600, 320, 100));
  // The content is exactly as high as the strip but 580 points wider, so it can move sideways and
  // not vertically.
  strip->setContentSize(Size(900, 100));
  inner_->addSubview(strip);
  // The strip lies at 600 in the content, so at offset 500 it covers 100 to 200 in the window and
  // the pointer at 150 is over it.
  scroll_->setContentOffset(Point(0, 500));
  EXPECT_EQ(app.sendScroll(Point(160, 150), Point(0, notch)), scroll_.get());
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 500 + notch);
  // The notch just sent has moved the strip up in the window, so the pointer moves from 150 to 100
  // to stay over it.
  EXPECT_EQ(app.sendScroll(Point(160, 100), Point(notch, 0)), strip.get());
  EXPECT_DOUBLE_EQ(strip->contentOffset().x, notch);

  // Nothing while touches are ignored, nor through a window in front that swallows touches.
  double at = scroll_->contentOffset().y;
  app.beginIgnoringInteractionEvents();
  EXPECT_EQ(app.sendScroll(Point(160, 200), Point(0, notch)), nullptr);
  app.endIgnoringInteractionEvents();
  // This window covers the screen and holds no scroll view. While it is shown at the higher level
  // it receives the event, so the scroll view behind it must not move.
  auto front = std::make_shared<Window>(Screen::main().bounds());
  front->setWindowLevel(1000);
  front->setHidden(false);
  EXPECT_EQ(app.sendScroll(Point(160, 200), Point(0, notch)), nullptr);
  front->setHidden(true);
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, at);
  // Outside any scroll view nothing scrolls.
  EXPECT_EQ(app.sendScroll(Point(160, 700), Point(0, notch)), nullptr);
}

// ---- tables ----

namespace {

// Serves as data source and delegate at once. The public settings shape the table, while the
// counters and lists record what it asks for and in which order.
class Source : public TableViewDataSource, public TableViewDelegate {
 public:
  // One entry per section, holding its number of rows; the length is the number of sections.
  std::vector<int> rows{0};
  // When left unset, rows are 44 points high.
  std::function<double(const IndexPath&)> height;
  std::function<std::string(const IndexPath&)> identifier = [](const IndexPath&) { return std::string("Cell"); };
  // A section beyond the end of the list, or with an empty string, has no title.
  std::vector<std::string> titles;
  // Sections without an entry leave the height of their header to the table.
  std::map<int, double> headerHeights;
  bool refuseSelection = false;
  bool dropReused = false;  // a cell from the pool is dropped for a new one

  int numberOfRowsAsked = 0;
  std::map<IndexPath, int> heightsAsked;
  std::vector<IndexPath> cellsAsked;
  int cellsMade = 0;
  int reusedWrongIdentifier = 0;
  std::vector<std::string> events;

  int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(rows.size()); }
  int numberOfRowsInSection(TableView&, int s) override {
    ++numberOfRowsAsked;
    return rows[static_cast<size_t>(s)];
  }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    cellsAsked.push_back(p);
    std::string id = identifier(p);
    // The pool is asked first, and a cell is made only when it gives none, so the number of cells
    // made shows how well reuse works.
    auto cell = t.dequeueReusableCellWithIdentifier(id);
    if (cell && cell->reuseIdentifier() != id) ++reusedWrongIdentifier;
    // Happens after the identifier check, so the cell has left the pool but is not handed back to
    // the table. This lets a test see whether the table still holds on to it.
    if (dropReused) cell.reset();
    if (!cell) {
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
      ++cellsMade;
    }
    // Set on reused cells as well, since they still carry the text of the row they showed before.
    cell->textLabel()->setText(p.toString());
    return cell;
  }
  std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
    if (static_cast<size_t>(s) < titles.size() && !titles[static_cast<size_t>(s)].empty()) return titles[static_cast<size_t>(s)];
    return std::nullopt;
  }
  double heightForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    ++heightsAsked[p];
    return height ? height(p) : 44.0;
  }
  double heightForHeaderInSection(TableView&, int s) override {
    auto it = headerHeights.find(s);
    return it == headerHeights.end() ? kTableViewAutomaticDimension : it->second;
  }
  // Returning no path refuses the selection; the call is logged either way.
  std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& p) override {
    events.push_back("willSelect " + std::to_string(p.row));
    if (refuseSelection) return std::nullopt;
    return p;
  }
  void didSelectRowAtIndexPath(TableView&, const IndexPath& p) override {
    events.push_back("didSelect " + std::to_string(p.row));
  }
  void didDeselectRowAtIndexPath(TableView&, const IndexPath& p) override {
    events.push_back("didDeselect " + std::to_string(p.row));
  }
};

// Attaching is a separate step, so a test can set up the source first, use the table without one,
// or attach a source of its own.
class TableTest : public Ui2Test {
 protected:
  void SetUp() override {
    Ui2Test::SetUp();
    table_ = std::make_shared<TableView>(Rect(0, 0, 320, 480));
    window_->addSubview(table_);
  }
  void attach() {
    table_->setDataSource(&src_);
    table_->setDelegate(&src_);
  }
  // A tap on the row's middle (plain style, no headers, at offset 0).
  void tapRow(int row, double rowHeight = 44) { tap(Point(160, rowHeight * row + rowHeight / 2)); }
  std::shared_ptr<TableView> table_;
  Source src_;
};

}  // namespace

TEST_F(TableTest, ReloadAsksEveryRowsHeightButCellsOnlyForTheVisibleRows) {
  src_.rows = {10000};
  attach();
  table_->reloadData();
  EXPECT_EQ(src_.numberOfRowsAsked, 1);
  ASSERT_EQ(src_.heightsAsked.size(), 10000u);
  // Together with the size check this proves one question per row, neither skipped nor repeated.
  for (auto& [p, n] : src_.heightsAsked) EXPECT_EQ(n, 1) << p.toString();
  // 480 points of 44-point rows: rows 0 to 10 (the eleventh partly).
  ASSERT_EQ(src_.cellsAsked.size(), 11u);
  for (int r = 0; r < 11; ++r) EXPECT_EQ(src_.cellsAsked[static_cast<size_t>(r)], IndexPath(0, r));
  EXPECT_EQ(table_->contentSize().height, 440000.0);
  EXPECT_EQ(table_->visibleCells().size(), 11u);
  EXPECT_NE(table_->cellForRowAtIndexPath(IndexPath(0, 10)), nullptr);
  EXPECT_EQ(table_->cellForRowAtIndexPath(IndexPath(0, 11)), nullptr);

  // Far down: the same cells come back through the pool; no height is asked again.
  src_.cellsAsked.clear();
  // Row 5000 starts exactly at the top, and 480 points reach into row 5010, again 11 rows. None of
  // the old rows is still visible, so their cells must return to the pool before new ones are
  // requested, or more than 11 would be made.
  table_->setContentOffset(Point(0, 44 * 5000));
  EXPECT_EQ(src_.cellsAsked.size(), 11u);
  EXPECT_EQ(src_.cellsAsked.front(), IndexPath(0, 5000));
  EXPECT_EQ(src_.cellsMade, 11);
  EXPECT_EQ(src_.heightsAsked.at(IndexPath(0, 5000)), 1);
  auto* cell = table_->cellForRowAtIndexPath(IndexPath(0, 5003));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->frame(), Rect(0, 44 * 5003, 320, 44));
  EXPECT_EQ(cell->textLabel()->text(), "[0, 5003]");
  EXPECT_EQ(table_->indexPathForRowAtPoint(Point(10, 44 * 5003 + 1)), IndexPath(0, 5003));
}

TEST_F(TableTest, RowsOfHeightZeroAreHiddenAndGetNoCell) {
  src_.rows = {40};
  // Odd rows are 44 points high and even rows take no space, so row 3 starts at 44, right after
  // row 1.
  src_.height = [](const IndexPath& p) { return p.row % 2 ? 44.0 : 0.0; };
  attach();
  table_->reloadData();
  for (const auto& p : src_.cellsAsked) EXPECT_EQ(p.row % 2, 1) << p.toString();
  EXPECT_EQ(src_.cellsAsked.size(), 11u);  // rows 1, 3, ..., 21
  EXPECT_EQ(table_->contentSize().height, 20 * 44.0);
  EXPECT_EQ(table_->rectForRowAtIndexPath(IndexPath(0, 3)), Rect(0, 44, 320, 44));
  EXPECT_EQ(table_->rectForRowAtIndexPath(IndexPath(0, 2)).size.height, 0.0);
  // Row 2 also starts at 44 but has no height, so the point belongs to row 3, which spans 44 to
  // 88.
  EXPECT_EQ(table_->indexPathForRowAtPoint(Point(5, 50)), IndexPath(0, 3));
}

TEST_F(TableTest, CellsAreReusedByIdentifierOnly) {
  EXPECT_EQ(table_->dequeueReusableCellWithIdentifier("Cell"), nullptr);
  src_.rows = {200};
  src_.identifier = [](const IndexPath& p) { return std::string(p.row % 2 ? "Odd" : "Even"); };
  attach();
  table_->reloadData();
  int made = src_.cellsMade;
  // Steps of 7 points are smaller than a row, so rows leave and enter one at a time. At offset 7
  // the view reaches 487, into row 11, so 12 rows show instead of 11 and an extra cell is needed.
  for (int y = 0; y < 44 * 150; y += 7) table_->setContentOffset(Point(0, y));
  EXPECT_EQ(src_.reusedWrongIdentifier, 0);
  EXPECT_LE(src_.cellsMade, made + 2);  // scrolling by small steps needs at most one more of each
  EXPECT_EQ(table_->dequeueReusableCellWithIdentifier("Other"), nullptr);
  // A reload puts the visible cells into the pool, so nothing new is made.
  made = src_.cellsMade;
  table_->reloadData();
  EXPECT_EQ(src_.cellsMade, made);
  // Fewer rows than the offset reaches: the table shows the end of what is left.
  src_.rows = {20};
  table_->reloadData();
  // Twenty rows are 880 points high, so the old offset is pulled back to 400, where rows 9 to 19
  // are visible.
  EXPECT_DOUBLE_EQ(table_->contentOffset().y, 20 * 44.0 - 480);
  EXPECT_EQ(table_->visibleCells().size(), 11u);
  // A reload gives each row the cell it had, and the table keeps no cell it does not show.
  TableViewCell* had = table_->cellForRowAtIndexPath(IndexPath(0, 15));
  table_->reloadData();
  // Compares addresses: the row must get the very same cell back, not just one with the same
  // identifier.
  EXPECT_EQ(table_->cellForRowAtIndexPath(IndexPath(0, 15)), had);
  src_.dropReused = true;
  table_->reloadData();
  size_t cells = 0;
  // Counts the cells still in the view tree, so an abandoned cell that was not removed would show
  // up as a surplus.
  for (const auto& v : table_->subviews()) cells += dynamic_cast<TableViewCell*>(v.get()) ? 1 : 0;
  EXPECT_EQ(cells, table_->visibleCells().size());
}

TEST_F(TableTest, SelectionCallbacksComeInOrder) {
  src_.rows = {20};
  attach();
  table_->reloadData();
  tapRow(1);
  EXPECT_EQ(src_.events, (std::vector<std::string>{"willSelect 1", "didSelect 1"}));
  EXPECT_EQ(table_->indexPathForSelectedRow(), IndexPath(0, 1));
  EXPECT_TRUE(table_->cellForRowAtIndexPath(IndexPath(0, 1))->isSelected());

  src_.events.clear();
  tapRow(3);
  // The new row is asked about before the old one is deselected, so a refusal can still leave the
  // old selection alone.
  EXPECT_EQ(src_.events, (std::vector<std::string>{"willSelect 3", "didDeselect 1", "didSelect 3"}));
  EXPECT_FALSE(table_->cellForRowAtIndexPath(IndexPath(0, 1))->isSelected());

  src_.events.clear();
  tapRow(3);  // the selected row again: selected again, nothing deselected
  EXPECT_EQ(src_.events, (std::vector<std::string>{"willSelect 3", "didSelect 3"}));

  // Programmatic selection sends nothing.
  src_.events.clear();
  table_->selectRowAtIndexPath(IndexPath(0, 5), false, TableViewScrollPosition::None);
  EXPECT_EQ(table_->indexPathForSelectedRow(), IndexPath(0, 5));
  EXPECT_FALSE(table_->cellForRowAtIndexPath(IndexPath(0, 3))->isSelected());
  table_->deselectRowAtIndexPath(IndexPath(0, 5), false);
  EXPECT_FALSE(table_->indexPathForSelectedRow());
  EXPECT_TRUE(src_.events.empty());

  // A drag across rows selects nothing; a refused tap selects nothing.
  drag(Point(160, 300), Point(160, 100));
  EXPECT_TRUE(src_.events.empty());
  // Undoes the drag above, because the tap helper works out its point for offset 0.
  table_->setContentOffset(Point(0, 0));
  src_.refuseSelection = true;
  tapRow(2);
  EXPECT_EQ(src_.events, (std::vector<std::string>{"willSelect 2"}));
  EXPECT_FALSE(table_->indexPathForSelectedRow());

  // With scrolling off (a fixed bar) drags move nothing and taps still select.
  src_.refuseSelection = false;
  table_->setScrollEnabled(false);
  src_.events.clear();
  drag(Point(160, 300), Point(160, 100));
  EXPECT_DOUBLE_EQ(table_->contentOffset().y, 0.0);
  tapRow(6);
  EXPECT_EQ(src_.events, (std::vector<std::string>{"willSelect 6", "didSelect 6"}));
}

TEST_F(TableTest, ReloadClearsTheSelectionWithoutCallbacks) {
  src_.rows = {5};
  attach();
  table_->reloadData();
  tapRow(2);
  src_.events.clear();
  table_->reloadData();
  EXPECT_FALSE(table_->indexPathForSelectedRow());
  tapRow(4);
  // No deselect call for row 2 appears: the reload had already forgotten that selection.
  EXPECT_EQ(src_.events, (std::vector<std::string>{"willSelect 4", "didSelect 4"}));
}

TEST_F(TableTest, OverriddenCellTouchesReachTheTable) {
  // Writes to the same list as the selection callbacks, so the order between touches and selection
  // can be compared. Each override logs first and then calls the base class.
  struct LoggingCell : TableViewCell {
    std::vector<std::string>* log;
    explicit LoggingCell(std::vector<std::string>* l) : TableViewCell(TableViewCellStyle::Default, ""), log(l) {}
    void touchesBegan(const Touches& t, const Event& e) override {
      log->push_back("touch begin");
      TableViewCell::touchesBegan(t, e);
    }
    void touchesEnded(const Touches& t, const Event& e) override {
      log->push_back("touch end");
      TableViewCell::touchesEnded(t, e);
    }
  };
  struct Cells : Source {
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override {
      return std::make_shared<LoggingCell>(&events);
    }
  } src;
  src.rows = {3};
  table_->setDataSource(&src);
  table_->setDelegate(&src);
  table_->reloadData();
  // The middle of row 1, which spans 44 to 88.
  tap(Point(160, 66));
  EXPECT_EQ(src.events, (std::vector<std::string>{"touch begin", "touch end", "willSelect 1", "didSelect 1"}));
}

// Expected positions add up from the top: table header 0 to 100, first section header to 122, two
// rows to 210, nothing for section 1, a 30-point header to 240, and three rows to 372.
TEST_F(TableTest, SectionsHeadersAndTableHeaderLayOutInOrder) {
  src_.rows = {2, 0, 3};
  src_.titles = {"First", "", "Third"};
  src_.headerHeights = {{2, 30}};
  // The width of 1 is replaced by the table's width, while the height of 100 is kept.
  auto header = std::make_shared<View>(Rect(0, 0, 1, 100));
  table_->setTableHeaderView(header);
  attach();
  table_->reloadData();
  struct Case {
    Rect got, want;
  } cases[] = {
      {header->frame(), Rect(0, 0, 320, 100)},
      {table_->rectForHeaderInSection(0), Rect(0, 100, 320, 22)},  // titled: sectionHeaderHeight
      {table_->rectForRowAtIndexPath(IndexPath(0, 1)), Rect(0, 166, 320, 44)},
      {table_->rectForSection(1), Rect(0, 210, 320, 0)},  // no title, no rows: nothing in the plain style
      {table_->rectForHeaderInSection(2), Rect(0, 210, 320, 30)},
      {table_->rectForRowAtIndexPath(IndexPath(2, 2)), Rect(0, 328, 320, 44)},
      {table_->rectForRowAtIndexPath(IndexPath(1, 0)), Rect()},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.got.toString();
  EXPECT_EQ(table_->contentSize().height, 372.0);
  ASSERT_NE(table_->headerViewForSection(0), nullptr);
  EXPECT_EQ(table_->headerViewForSection(1), nullptr);
  EXPECT_EQ(table_->indexPathForRowAtPoint(Point(5, 215)), std::nullopt);  // a header
  EXPECT_EQ(table_->indexPathForRowAtPoint(Point(5, 245)), IndexPath(2, 0));

  // Plain-style headers stay at the top while their section scrolls under them.
  src_.rows = {30, 30};
  src_.titles = {"A", "B"};
  src_.headerHeights.clear();
  table_->setTableHeaderView(nullptr);
  table_->reloadData();
  table_->setContentOffset(Point(0, 300));
  // The frame is in content coordinates, so an origin equal to the offset means the header stays
  // at the top of the view.
  EXPECT_EQ(table_->headerViewForSection(0)->frame().origin.y, 300.0);
  double section1 = table_->rectForHeaderInSection(1).origin.y;
  table_->setContentOffset(Point(0, section1 - 10));  // the next header pushes it up
  // With the next header only 10 points below the top, the 22-point header must end where that one
  // begins, so it sits 12 points above the visible edge.
  EXPECT_EQ(table_->headerViewForSection(0)->frame().origin.y, section1 - 22);
}

TEST_F(TableTest, ScrollToRowPlacesTheRow) {
  src_.rows = {100};
  attach();
  table_->reloadData();
  // Row 50 spans 2200 to 2244. Middle puts its centre, 2222, at half the view height, giving 1982;
  // Bottom puts its lower edge at the view's, giving 1764.
  struct Case {
    int row;
    TableViewScrollPosition pos;
    double y;
  } cases[] = {
      {50, TableViewScrollPosition::Top, 2200},
      {50, TableViewScrollPosition::Middle, 2200 + 22 - 240},
      {50, TableViewScrollPosition::Bottom, 2244 - 480},
      {0, TableViewScrollPosition::Bottom, 0},      // clamped at the top
      {99, TableViewScrollPosition::Top, 4400 - 480},  // clamped at the end
  };
  for (auto& c : cases) {
    table_->scrollToRowAtIndexPath(IndexPath(0, c.row), c.pos, false);
    EXPECT_DOUBLE_EQ(table_->contentOffset().y, c.y) << c.row;
    // The cell has to be there right after an unanimated scroll, without running the loop.
    EXPECT_NE(table_->cellForRowAtIndexPath(IndexPath(0, c.row)), nullptr);
  }
  table_->selectRowAtIndexPath(IndexPath(0, 10), true, TableViewScrollPosition::Bottom);
  run(0.5);
  // Row 10 ends at 484, so aligning it with the bottom leaves an offset of 4.
  EXPECT_DOUBLE_EQ(table_->contentOffset().y, 44 * 11 - 480);
  EXPECT_TRUE(src_.events.empty());
}

TEST_F(TableTest, SeparatorsBackgroundAndCellStyles) {
  src_.rows = {3};
  attach();
  table_->setSeparatorColor(gfx::Color::red());
  table_->setSeparatorInset(EdgeInsets());
  auto bg = std::make_shared<View>();
  table_->setBackgroundView(bg);
  table_->reloadData();
  table_->setContentOffset(Point(0, 10));
  EXPECT_EQ(bg->frame(), Rect(0, 10, 320, 480));  // the background does not scroll
  auto* cell = table_->cellForRowAtIndexPath(IndexPath(0, 0));
  ASSERT_NE(cell, nullptr);
  // The line is the cell's last point row, full width; the content view stops above it.
  View* line = nullptr;
  // The separator is found by its colour, so red must not be the background of another subview of
  // the cell.
  for (auto& s : cell->subviews())
    if (s->backgroundColor() == gfx::Color::red()) line = s.get();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->frame(), Rect(0, 43, 320, 1));
  EXPECT_EQ(cell->contentView()->frame(), Rect(0, 0, 320, 43));
  table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  // The change reaches cells already on screen, without a reload.
  EXPECT_TRUE(line->isHidden());

  auto v1 = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "x");
  v1->setFrame(Rect(0, 0, 320, 44));
  v1->textLabel()->setText("Port");
  v1->detailTextLabel()->setText("9091");
  v1->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
  // This cell is in no table, so its layout is requested here before the frames are compared.
  v1->layoutIfNeeded();
  EXPECT_LT(v1->textLabel()->frame().maxX(), v1->detailTextLabel()->frame().minX());
  EXPECT_LT(v1->detailTextLabel()->frame().maxX(), v1->contentView()->frame().maxX() + 0.5);
  // The accessory takes its space from the content view, so the labels end before it.
  EXPECT_LT(v1->contentView()->frame().width(), 320.0);
  EXPECT_EQ(std::make_shared<TableViewCell>()->detailTextLabel(), nullptr);

  // Highlight switches the labels; the None selection style shows nothing.
  v1->textLabel()->setHighlightedTextColor(gfx::Color::blue());
  v1->setHighlighted(true, false);
  EXPECT_TRUE(v1->textLabel()->isHighlighted());
  EXPECT_FALSE(v1->selectedBackgroundView()->isHidden());
  v1->setHighlighted(false, false);
  v1->setSelectionStyle(TableViewCellSelectionStyle::None);
  v1->setSelected(true, false);
  // The style affects only what is drawn; the cell still counts as selected.
  EXPECT_TRUE(v1->isSelected());
  EXPECT_TRUE(v1->selectedBackgroundView()->isHidden());
}

TEST_F(TableTest, TableViewControllerServesItsOwnTable) {
  struct Controller : TableViewController {
    int numberOfRowsInSection(TableView&, int) override { return 4; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath&) override {
      return std::make_shared<TableViewCell>();
    }
    int loaded = 0;
    void viewDidLoad() override { ++loaded; }
  };
  auto c = std::make_shared<Controller>();
  TableView* t = c->tableView();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(c->loaded, 1);
  EXPECT_EQ(t->dataSource(), c.get());
  EXPECT_EQ(t->delegate(), c.get());
  // The rows are known although the test never reloads the table itself.
  EXPECT_EQ(t->numberOfRowsInSection(0), 4);

  // From a nib whose view is a table.
  NibRegistration reg("UI2TableNib", [](Object*) {
    return NibObjects{std::make_shared<TableView>(Rect(0, 0, 200, 300), TableViewStyle::Grouped)};
  });
  auto nc = std::make_shared<TableViewController>(std::string("UI2TableNib"));
  // The controller takes the table from the nib, keeping its style and frame, and makes itself the
  // data source.
  ASSERT_NE(nc->tableView(), nullptr);
  EXPECT_EQ(nc->tableView()->style(), TableViewStyle::Grouped);
  EXPECT_EQ(nc->tableView()->dataSource(), nc.get());
  EXPECT_EQ(nc->tableView()->frame(), Rect(0, 0, 200, 300));
  // The registry is shared, so the name is taken out again to keep it from reaching other tests.
  NibRegistry::shared().unregisterNib("UI2TableNib");
}
