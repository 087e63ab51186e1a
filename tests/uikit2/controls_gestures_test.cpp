/*
 * Exercises switches, alerts, the pasteboard and gesture recognisers through their public calls
 * and injected touches. Touches enter through the fixture's tap, drag and touch helpers and come
 * back as callbacks, which counters and string logs record, so the order of calls and the calls
 * that must not come can both be checked. Time moves on the fixture's clock, so an animated or
 * delayed result needs run() or an advance of the clock before it is read.
 */
#include <gtest/gtest.h>

#include "ui/gesture.h"
#include "ui/switch.h"
#include "ui/table_view.h"
#include "ui2_fixture.h"

using namespace ui;

using ControlsTest = Ui2Test;

// The switch is first turned on by code, so the tap has to turn it off. The counter goes from 0 to
// 1 there and stays at 1 through the later setOn() and the tap on the disabled switch.
TEST_F(ControlsTest, SwitchTogglesOnTapAndReportsOnlyUserChanges) {
  auto sw = std::make_shared<Switch>(Rect(100, 100, 200, 200));
  EXPECT_EQ(sw->frame(), Rect(100, 100, Switch::kWidth, Switch::kHeight));  // its own size
  window_->addSubview(sw);
  int changes = 0;
  sw->addTarget([&](Control&, unsigned) { ++changes; }, ControlEventValueChanged);
  sw->setOn(true);
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(changes, 0);
  tap(Point(120, 115));
  EXPECT_FALSE(sw->isOn());
  EXPECT_EQ(changes, 1);
  // The thumb slides: the model is at the off end at once, the picture gets there.
  EXPECT_EQ(sw->thumbFrame().origin.x, 2.0);
  sw->setOn(true, true);
  EXPECT_EQ(changes, 1);
  run(0.3);
  EXPECT_EQ(sw->subviews().front()->presentationFrame(), sw->thumbFrame());
  sw->setEnabled(false);
  tap(Point(120, 115));
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(changes, 1);
}

namespace {
// Turns the three alert callbacks into one ordered list, such as "clicked 1", "willDismiss 1",
// "didDismiss 1". The alert is given a plain pointer to it, so the log has to outlive the
// callbacks.
struct AlertLog : AlertViewDelegate {
  std::vector<std::string> log;
  void clickedButtonAtIndex(AlertView& a, int i) override { log.push_back("clicked " + std::to_string(i)); }
  void willDismissWithButtonIndex(AlertView& a, int i) override { log.push_back("willDismiss " + std::to_string(i)); }
  void didDismissWithButtonIndex(AlertView& a, int i) override { log.push_back("didDismiss " + std::to_string(i)); }
};
}  // namespace

TEST_F(ControlsTest, AlertButtonsCallBackInOrderAndTheAlertGoesAway) {
  AlertLog del;
  std::weak_ptr<AlertView> weak;
  {
    auto alert = AlertView::make("Add torrent", "Do you want to add a torrent?\nhttp://x/y.torrent", &del, "Cancel",
                                 {"OK"});
    weak = alert;
    // The cancel title takes index 0 and the other titles follow, so "OK" is 1 and index 2 is
    // already past the end, which gives nullopt.
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), std::nullopt);
    alert->show();
  }
  auto alert = weak.lock();  // a shown alert keeps itself
  ASSERT_TRUE(alert);
  ASSERT_NE(alert->alertWindow(), nullptr);
  EXPECT_EQ(alert->alertWindow()->windowLevel(), kWindowLevelAlert);
  EXPECT_EQ(alert->alertWindow()->frame(), Screen::main().bounds());
  EXPECT_GT(alert->alertWindow()->backgroundColor().a, 0.0);  // the screen is dimmed
  run(0.3);
  // A tap outside the box is swallowed by the alert's window.
  EXPECT_EQ(Application::shared().windowForTouch(Point(5, 5)), alert->alertWindow());
  tap(Point(5, 5));
  EXPECT_TRUE(del.log.empty());
  // A tap on "OK", found on screen.
  Button* ok = alert->buttonAtIndex(1);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->currentTitle(), "OK");
  // Two conversions: convertPointTo() with a null view gives coordinates in the button's window,
  // and the window then maps them to the screen, where taps are injected.
  Point p = alert->alertWindow()->convertPointToScreen(ok->convertPointTo(ok->bounds().mid(), nullptr));
  tap(p);
  // The click and the start of the dismissal are reported during the tap; didDismiss waits until
  // kDismissDuration has passed.
  EXPECT_EQ(del.log, (std::vector<std::string>{"clicked 1", "willDismiss 1"}));
  run(AlertView::kDismissDuration + 0.1);
  EXPECT_EQ(del.log, (std::vector<std::string>{"clicked 1", "willDismiss 1", "didDismiss 1"}));
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(alert->alertWindow(), nullptr);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  // The test's last strong reference. The weak pointer can expire only if the toolkit has let go
  // of the dismissed alert too.
  alert.reset();
  EXPECT_TRUE(weak.expired());
}

// However long its message, the alert fits the screen with its buttons: the message is shown cut
// after the lines that fit, the alert keeps it whole, and its buttons still take taps.
TEST_F(ControlsTest, AlertWithALongMessageKeepsItsButtonsOnTheScreen) {
  // One long word without a space or line break. It starts at 60 characters and grows by 58 at a
  // time, so it stops at 1162; the tripled form has 3486.
  std::string link = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
  while (link.size() < 1120) link += "&tr=http%3A%2F%2Ftracker.example.invalid%3A6969%2Fannounce";
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "line\n";
  const Rect screen = Screen::main().bounds();
  for (const std::string& text : {link, link + link + link, lines, std::string("short")}) {
    SCOPED_TRACE(text.size());
    AlertLog del;
    const std::string message = "Do you want to add a torrent?\n" + text;
    auto alert = AlertView::make("Add torrent", message, &del, "Cancel", {"OK"});
    alert->show();
    run(0.3);
    EXPECT_EQ(alert->message(), message);
    // Window coordinates can be compared with the screen's bounds because the alert's window
    // covers the screen exactly.
    Rect box = alert->convertRectTo(alert->bounds(), nullptr);
    EXPECT_GE(box.minY(), screen.minY() + 20);
    EXPECT_LE(box.maxY(), screen.maxY() - 20);
    Button* ok = alert->buttonAtIndex(1);
    ASSERT_NE(ok, nullptr);
    Rect okBox = ok->convertRectTo(ok->bounds(), nullptr);
    EXPECT_TRUE(screen.contains(okBox)) << okBox.minY() << " " << okBox.maxY();
    tap(alert->alertWindow()->convertPointToScreen(ok->convertPointTo(ok->bounds().mid(), nullptr)));
    run(AlertView::kDismissDuration + 0.1);
    EXPECT_EQ(del.log, (std::vector<std::string>{"clicked 1", "willDismiss 1", "didDismiss 1"}));
  }
}

// A dismissal by code takes the same will and did steps as a tap but reports no click.
TEST_F(ControlsTest, AlertDismissedInCodeSkipsTheClick) {
  AlertLog del;
  auto alert = AlertView::make("T", std::nullopt, &del, std::nullopt, {"One", "Two", "Three"});
  // Without a cancel title there is no cancel button, hence -1, and the other titles start at 0:
  // three of them fill 0 to 2 and the added one gets 3.
  EXPECT_EQ(alert->cancelButtonIndex(), -1);
  EXPECT_EQ(alert->addButtonWithTitle("Four"), 3);
  alert->show();
  alert->dismissWithClickedButtonIndex(2, false);
  EXPECT_EQ(del.log, (std::vector<std::string>{"willDismiss 2", "didDismiss 2"}));
  alert->tapButtonAtIndex(0);  // no longer shown: nothing
  EXPECT_EQ(del.log.size(), 2u);
}

TEST_F(ControlsTest, PasteboardKeepsOneTextInItsStore) {
  auto& pb = Pasteboard::general();
  EXPECT_EQ(pb.string(), std::nullopt);
  long c0 = pb.changeCount();
  pb.setString("http://example.org/a b");
  EXPECT_EQ(pb.string(), "http://example.org/a b");
  EXPECT_GT(pb.changeCount(), c0);
  pb.setString("");
  EXPECT_EQ(pb.string(), std::nullopt);  // an empty text counts as none
  // The byte 0xFF cannot occur in UTF-8. It is replaced by the three bytes of U+FFFD, and the
  // valid x after it survives.
  pb.setString("\xFF" "x");              // invalid UTF-8 is cleaned
  EXPECT_EQ(pb.string(), "\xEF\xBF\xBDx");

  std::optional<std::string> clip = "from the desktop";
  // Both functions capture clip by reference, so this store must be detached before clip goes out
  // of scope; setStore(nullptr) below does that.
  pb.setStore(std::make_shared<FunctionPasteboardStore>([&] { return clip; },
                                                        [&](const std::string& s) { clip = s; }));
  EXPECT_EQ(pb.string(), "from the desktop");
  pb.setString("to it");
  EXPECT_EQ(clip, "to it");
  pb.clear();
  EXPECT_EQ(clip, "");
  pb.setStore(nullptr);
  EXPECT_EQ(pb.string(), std::nullopt);
}

// ---- gestures ----

namespace {

// One drag and the set of recognisers it should set off. Directions are bits, so 0 means that none
// may fire.
struct SwipeCase {
  const char* name;
  Point travel;
  unsigned fires;  // the directions whose recogniser fires
};

class SwipeTest : public Ui2Test, public ::testing::WithParamInterface<SwipeCase> {};

}  // namespace

// All four recognisers watch one view, and each that fires adds its bit. Comparing the whole mask
// catches an extra direction as well as a missing one.
TEST_P(SwipeTest, FiresOnlyForItsDirection) {
  auto v = std::make_shared<View>(Rect(0, 0, 1024, 768));
  window_->addSubview(v);
  unsigned fired = 0;
  for (unsigned d : {SwipeDirectionLeft, SwipeDirectionRight, SwipeDirectionUp, SwipeDirectionDown}) {
    auto g = std::make_shared<SwipeGestureRecognizer>(
        [&fired](GestureRecognizer& r) { fired |= static_cast<SwipeGestureRecognizer&>(r).direction(); }, d);
    v->addGestureRecognizer(g);
  }
  Point start(500, 400);
  drag(start, start + GetParam().travel, 6, 0.02);
  EXPECT_EQ(fired, GetParam().fires) << GetParam().name;
}

// The samples bracket the rule: 40 points are too few and 60 are enough, some drift across the
// direction is allowed (20 on 150), and equal travel on both axes counts as neither.
INSTANTIATE_TEST_SUITE_P(
    Directions, SwipeTest,
    ::testing::Values(SwipeCase{"right", {150, 10}, SwipeDirectionRight}, SwipeCase{"left", {-150, -20}, SwipeDirectionLeft},
                      SwipeCase{"up", {5, -120}, SwipeDirectionUp}, SwipeCase{"down", {-30, 200}, SwipeDirectionDown},
                      SwipeCase{"too short", {40, 0}, 0}, SwipeCase{"diagonal", {120, 120}, 0},
                      SwipeCase{"just long enough", {-60, 0}, SwipeDirectionLeft}));

TEST_F(ControlsTest, ARecognisedSwipeCancelsTheTouchesOfTheViewsUnderIt) {
  struct Recorder : View {
    std::vector<std::string> log;
    using View::View;
    void touchesBegan(const Touches&, const Event&) override { log.push_back("began"); }
    void touchesMoved(const Touches&, const Event&) override { log.push_back("moved"); }
    void touchesEnded(const Touches&, const Event&) override { log.push_back("ended"); }
    void touchesCancelled(const Touches&, const Event&) override { log.push_back("cancelled"); }
  };
  auto outer = std::make_shared<View>(Rect(0, 0, 600, 600));
  auto inner = std::make_shared<Recorder>(Rect(100, 100, 300, 300));
  outer->addSubview(inner);
  window_->addSubview(outer);
  int swipes = 0;
  auto swipe = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swipes; }, SwipeDirectionLeft);
  outer->addGestureRecognizer(swipe);
  // The touch begins on inner, but outer's recogniser sees it as well. Once that fires, inner gets
  // a cancel in place of the end.
  drag(Point(350, 200), Point(150, 200));
  EXPECT_EQ(swipes, 1);
  ASSERT_FALSE(inner->log.empty());
  EXPECT_EQ(inner->log.front(), "began");
  EXPECT_EQ(inner->log.back(), "cancelled");
  EXPECT_EQ(std::count(inner->log.begin(), inner->log.end(), "ended"), 0);

  // Removed at run time: the touches reach the view again.
  outer->removeGestureRecognizer(swipe.get());
  inner->log.clear();
  drag(Point(350, 200), Point(150, 200));
  EXPECT_EQ(swipes, 1);
  EXPECT_EQ(inner->log.back(), "ended");

  // A disabled recogniser, or one that does not cancel, leaves the view its touches.
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++swipes; });
  tap->cancelsTouchesInView = false;
  outer->addGestureRecognizer(tap);
  inner->log.clear();
  // this-> is needed because the local recogniser named tap hides the fixture's method.
  this->tap(Point(200, 200));
  EXPECT_EQ(swipes, 2);
  EXPECT_EQ(inner->log, (std::vector<std::string>{"began", "ended"}));
  tap->setEnabled(false);
  this->tap(Point(200, 200));
  EXPECT_EQ(swipes, 2);
}

// The two recognisers work side by side: the single one fires on each tap and does not wait to see
// whether a second follows. That makes 1 + 2 = 3 singles by the end, as the drag adds none.
TEST_F(ControlsTest, TapRecogniserCountsTapsAndFailsOnMovement) {
  auto v = std::make_shared<View>(Rect(0, 0, 600, 600));
  window_->addSubview(v);
  int singles = 0, doubles = 0;
  auto one = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
  auto two = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
  two->numberOfTapsRequired = 2;
  v->addGestureRecognizer(one);
  v->addGestureRecognizer(two);
  tap(Point(100, 100));
  EXPECT_EQ(singles, 1);
  EXPECT_EQ(doubles, 0);
  // Two quick taps at one place.
  touch(TouchPhase::Began, Point(100, 100));
  touch(TouchPhase::Ended, Point(100, 100));
  clock_->advance(0.1);
  touch(TouchPhase::Began, Point(102, 100));
  touch(TouchPhase::Ended, Point(102, 100));
  EXPECT_EQ(doubles, 1);
  clock_->advance(1.0);
  drag(Point(100, 100), Point(140, 100));  // moved too far for a tap
  EXPECT_EQ(singles, 3);
}

TEST_F(ControlsTest, ASwipeOverATableCancelsItsTapAndDrag) {
  struct Rows : TableViewDataSource, TableViewDelegate {
    int selected = 0;
    int numberOfRowsInSection(TableView&, int) override { return 50; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath&) override {
      auto c = t.dequeueReusableCellWithIdentifier("C");
      return c ? c : std::make_shared<TableViewCell>(TableViewCellStyle::Default, "C");
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath&) override { ++selected; }
  } rows;
  auto holder = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto table = std::make_shared<TableView>(Rect(0, 0, 320, 480));
  table->setDataSource(&rows);
  table->setDelegate(&rows);
  holder->addSubview(table);
  window_->addSubview(holder);
  int swipes = 0;
  holder->addGestureRecognizer(
      std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swipes; }, SwipeDirectionRight));
  table->reloadData();
  // 200 points right and 10 down, starting on a row. The swipe has to take the touch away from the
  // table, or lifting the finger could still end a drag or a tap there.
  drag(Point(50, 100), Point(250, 110));
  EXPECT_EQ(swipes, 1);
  EXPECT_EQ(rows.selected, 0);
  EXPECT_FALSE(table->isTracking());
  // A vertical drag fails the swipe and scrolls the table.
  drag(Point(100, 400), Point(100, 200));
  EXPECT_EQ(swipes, 1);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 200.0);
}
