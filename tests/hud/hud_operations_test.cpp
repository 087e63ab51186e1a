// The overlay's shows, dismissals, fade-outs and countdown, in the order the callers rely on.
#include <thread>

#include "core_test_access.h"
#include "hud_env.h"
#include "log_capture.h"
#include "ui/gesture.h"
#include "ui/render.h"

namespace hudtest {
namespace {

const char* const kSuccess = "OVProgressHUD.bundle/success.png";
const char* const kError = "OVProgressHUD.bundle/error.png";

// Gives an empty name when there is no image, so a missing image shows up as a failed comparison
// and not as a crash.
std::string imageName(OVProgressHUD& h) {
  auto img = h.imageView()->image();
  return img ? img->name() : std::string();
}

// Walks through the whole life of the overlay. A show acts at once, while a dismissal called on
// the same thread still goes through the main queue. That is why a handler can call both in a row
// and the busy state is there until the loop turns.
TEST_F(HudTest, ShowThenDismissalInOneHandlerShowsTheResultThenFadesOut) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::dismissWithSuccess(std::string("Updated!"));

  // The show has taken effect; the dismissal waits for the main queue.
  auto h = hud();
  EXPECT_TRUE(OVProgressHUD::isVisible());
  EXPECT_EQ(h->stringLabel()->text(), "Updating...");
  EXPECT_TRUE(h->spinnerView()->isAnimating());
  EXPECT_TRUE(h->imageView()->isHidden());
  ASSERT_TRUE(h->existingOverlayWindow());
  EXPECT_TRUE(h->existingOverlayWindow()->isKeyWindow());
  EXPECT_EQ(h->maskType(), OVProgressHUDMaskGradient);
  EXPECT_FALSE(h->fadeOutTimer());

  // Runs the queued dismissal without moving the clock, so the timer checked below starts exactly
  // now.
  turn();
  EXPECT_EQ(h->stringLabel()->text(), "Updated!");
  EXPECT_FALSE(h->imageView()->isHidden());
  EXPECT_EQ(imageName(*h), kSuccess);
  EXPECT_FALSE(h->spinnerView()->isAnimating());
  EXPECT_TRUE(h->spinnerView()->isHidden());
  ASSERT_TRUE(h->fadeOutTimer());
  // Two seconds is the delay a dismissal gets when the caller names none.
  EXPECT_NEAR(h->fadeOutTimer()->fireTime(), now() + 2.0, 1e-9);

  // Stops 0.01 s before the timer is due. The next step goes 0.01 s past it, so together they pin
  // the moment the fade begins.
  run(1.99);
  EXPECT_TRUE(OVProgressHUD::isVisible());
  run(0.02);  // the timer fired and the fade-out began
  // The overlay stops counting as visible when the fade begins, not when it ends. Its window and
  // box live on until the fade completes, and code that tests for one must not assume the other.
  EXPECT_FALSE(OVProgressHUD::isVisible());
  EXPECT_FALSE(h->fadeOutTimer());
  EXPECT_TRUE(h->existingOverlayWindow());
  EXPECT_TRUE(h->existingHudView());
  EXPECT_GT(h->presentationAlpha(), 0.0f);

  run(0.2);  // the 0.15 s fade has completed
  // The completed fade takes down the window, the box and the observers together, and hands the
  // key window back to the app, so touches reach the app again.
  EXPECT_FALSE(h->existingOverlayWindow());
  EXPECT_FALSE(h->existingHudView());
  EXPECT_EQ(h->window(), nullptr);
  EXPECT_EQ(observerCount(), 0u);
  EXPECT_TRUE(appWindow_->isKeyWindow());
  EXPECT_TRUE(appGetsTouchAt({160, 250}));
}

// Both dismissals are waiting in the queue when the loop turns, and they run in the order of the
// calls. The second finds the overlay still visible and replaces the text, the image and the
// timer.
TEST_F(HudTest, OfTwoDismissalsInARowTheLastTextImageAndDelayStand) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::dismissWithSuccess(std::string("Updated!"));
  OVProgressHUD::dismissWithError(std::string("Started!"), 3.0);
  turn();
  auto h = hud();
  EXPECT_EQ(h->stringLabel()->text(), "Started!");
  EXPECT_EQ(imageName(*h), kError);
  // After 2.5 s the first timer would have fired if it had survived. The second one is due at 3 s
  // and has fired by 3.1 s.
  run(2.5);
  EXPECT_TRUE(OVProgressHUD::isVisible()) << "the first dismissal's 2 s timer was replaced";
  run(0.6);
  EXPECT_FALSE(OVProgressHUD::isVisible());
}

// The second result comes 1.5 s into the first one's delay, so its own 2 s end at 3.5 s. The
// checks fall at 3.4 s, well past the first timer's time, and at 3.6 s.
TEST_F(HudTest, ASecondDismissalLaterRestartsTheDelay) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::dismissWithSuccess(std::string("Updated!"));
  turn();
  run(1.5);
  OVProgressHUD::dismissWithSuccess(std::string("Started!"));
  turn();
  EXPECT_EQ(hud()->stringLabel()->text(), "Started!");
  run(1.9);
  EXPECT_TRUE(OVProgressHUD::isVisible());
  run(0.2);
  EXPECT_FALSE(OVProgressHUD::isVisible());
}

// A dismissal needs a visible overlay to turn into its result. Without one it must leave no
// window, text or timer behind, and the app's window stays key.
TEST_F(HudTest, ADismissalWhileNothingShowsIsDropped) {
  OVProgressHUD::dismissWithError(std::string("Failed to connecting daemon!"));
  turn();
  auto h = hud();
  EXPECT_FALSE(OVProgressHUD::isVisible());
  EXPECT_FALSE(h->fadeOutTimer());
  EXPECT_FALSE(h->existingOverlayWindow());
  EXPECT_NE(h->stringLabel()->text(), "Failed to connecting daemon!");
  EXPECT_EQ(fnd::RunLoop::main().timerCount(), 0u);
  EXPECT_TRUE(appWindow_->isKeyWindow());

  // Countdown numbers that follow show nothing, until the next show arms the countdown.
  OVProgressHUD::setTimeout(std::string("9"));
  turn();
  // The label's text tells the two states of the countdown apart: a single space while it is
  // closed, and an empty text once a show has armed it and no number has come yet.
  EXPECT_EQ(h->stringTimeout()->text(), " ");
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  EXPECT_EQ(h->stringTimeout()->text(), "");
  OVProgressHUD::setTimeout(std::string("8"));
  turn();
  EXPECT_EQ(h->stringTimeout()->text(), "8");
}

TEST_F(HudTest, ADismissalAfterTheFadeOutIsDroppedToo) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::dismissWithSuccess(std::string("Updated!"), 0.5);
  // Covers the 0.5 s delay and the 0.15 s fade, so the window is gone before the second dismissal
  // is made.
  run(1.0);
  ASSERT_FALSE(hud()->existingOverlayWindow());
  OVProgressHUD::dismissWithSuccess(std::string("Started!"));
  run(3.0);
  EXPECT_FALSE(hud()->existingOverlayWindow());
  // The label outlives the box and keeps its last text, which shows that the late dismissal did
  // not touch it.
  EXPECT_EQ(hud()->stringLabel()->text(), "Updated!");
}

// A show while a result is up has to undo everything the result set: the image, the stopped
// spinner and the timer. If the timer stayed, it would fade the new busy state after 2 s.
TEST_F(HudTest, AShowDuringTheResultCancelsTheFadeOut) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::dismissWithSuccess(std::string("Updated!"));
  turn();
  auto h = hud();
  auto box = h->existingHudView();
  OVProgressHUD::showWithStatus(std::string("Starting..."));
  EXPECT_TRUE(h->spinnerView()->isAnimating());
  EXPECT_TRUE(h->imageView()->isHidden());
  EXPECT_FALSE(h->fadeOutTimer());
  EXPECT_EQ(h->stringLabel()->text(), "Starting...");
  EXPECT_EQ(h->existingHudView(), box) << "changed in place";
  // Five is one observer for each name. A show that registered again without checking would bring
  // the count to ten, and each keyboard change would then be handled twice.
  EXPECT_EQ(observerCount(), 5u);
  // Runs far past the 2 s of the cancelled timer, to show that it no longer fires.
  run(5.0);
  EXPECT_TRUE(OVProgressHUD::isVisible());
  EXPECT_TRUE(h->existingOverlayWindow());
}

TEST_F(HudTest, AShowDuringTheFadeBringsTheOverlayBack) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::dismissWithSuccess(std::string("Updated!"), 0.5);
  run(0.55);  // 0.05 s into the fade
  auto h = hud();
  ASSERT_FALSE(OVProgressHUD::isVisible());
  // Keeps the window and the box of the fading overlay, to check later that the show took up these
  // same objects and did not build new ones.
  auto window = h->existingOverlayWindow();
  auto box = h->existingHudView();
  ASSERT_TRUE(window && box);

  OVProgressHUD::showWithStatus(std::string("Starting..."));
  EXPECT_TRUE(OVProgressHUD::isVisible());
  EXPECT_EQ(observerCount(), 5u) << "each notification observed once";
  // The interrupted fade would have ended about 0.1 s from here. Its end must not take down the
  // overlay that has been shown again in the meantime.
  run(1.0);
  EXPECT_TRUE(OVProgressHUD::isVisible());
  EXPECT_EQ(h->existingOverlayWindow(), window);
  EXPECT_EQ(h->existingHudView(), box);
  EXPECT_NEAR(h->presentationAlpha(), 1.0, 1e-6);
  auto t = h->hudView()->transform();  // the appear animation restored the placed transform
  EXPECT_TRUE(near(t.a, 1) && near(t.d, 1) && near(t.b, 0) && near(t.c, 0));
  EXPECT_EQ(observerCount(), 5u);
}

// Two fades overlap here. The first runs from 0 to 0.15 s and the second from 0.05 to 0.20 s, with
// a show in between. When the first one's end comes, it must see that the overlay has moved on and
// leave the window and the box to the second.
TEST_F(HudTest, FadeShowFadeKeepsTheBoxUntilTheSecondFadeEnds) {
  OVProgressHUD::showWithStatus(std::string("Deleting torrent..."));
  run(1.0);
  OVProgressHUD::dismiss();
  turn();  // fade 1 begins now (ends after 0.15 s)
  const double t0 = now();
  run(0.05);
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::dismiss();
  turn();  // fade 2 begins 0.05 s after fade 1
  auto h = hud();
  // Goes to 0.17 s counted from the start of the first fade, which is 0.12 s from now. That is
  // after the first end and before the second.
  fnd::RunLoop::main().runFor(t0 + 0.17 - now());  // past fade 1's end, inside fade 2
  EXPECT_TRUE(h->existingOverlayWindow());
  EXPECT_TRUE(h->existingHudView());
  EXPECT_GT(h->presentationAlpha(), 0.0f);
  // Now at 0.27 s, past the second fade's end, so the cleanup must have happened after all.
  run(0.1);
  EXPECT_FALSE(h->existingOverlayWindow());
  EXPECT_FALSE(h->existingHudView());
  EXPECT_EQ(observerCount(), 0u);
  EXPECT_TRUE(appWindow_->isKeyWindow());
}

// This call first puts up a plain busy box without text, hence the 100 x 100, and no mask. The
// result follows from the main queue, and its delay is 1 s instead of the usual 2.
TEST_F(HudTest, ShowSuccessWithStatusTurnsIntoItsResultAndFadesAfterOneSecond) {
  OVProgressHUD::showSuccessWithStatus(std::string("Done"));
  auto h = hud();
  EXPECT_TRUE(h->spinnerView()->isAnimating());
  EXPECT_EQ(h->hudView()->bounds(), ui::Rect(0, 0, 100, 100));
  EXPECT_EQ(h->maskType(), OVProgressHUDMaskNone);
  turn();
  EXPECT_EQ(h->stringLabel()->text(), "Done");
  EXPECT_EQ(imageName(*h), kSuccess);
  run(0.95);
  EXPECT_TRUE(OVProgressHUD::isVisible());
  run(0.1);
  EXPECT_FALSE(OVProgressHUD::isVisible());
}

// Touches: with no mask they reach the app's window; every other mask swallows them on the
// whole screen until the fade-out completes.
TEST_F(HudTest, TouchRoutingFollowsTheMask) {
  // Each case goes through one whole life of the overlay, because the routing must stay the same
  // in the busy state, in the result and during the fade.
  struct Case {
    const char* name;
    std::function<void()> showIt;
    bool appGetsTouches;
  };
  const Case cases[] = {
      {"show", [] { OVProgressHUD::show(); }, true},
      {"button show", [] { OVProgressHUD::showWithStatusAndButton(std::string("Add?")); }, true},
      {"clear", [] { OVProgressHUD::showWithMaskType(OVProgressHUDMaskClear); }, false},
      {"black", [] { OVProgressHUD::showWithStatus(std::string("x"), OVProgressHUDMaskBlack); }, false},
      {"gradient", [] { OVProgressHUD::showWithStatus(std::string("Updating...")); }, false},
      {"unknown mask", [] { OVProgressHUD::showWithMaskType(9); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.showIt();
    // The middle point lies on the box itself. With no mask even that touch goes through to the
    // app, since the box does not take it.
    const ui::Point points[] = {{5, 5}, {160, 255}, {315, 560}};  // corner, on the box, far corner
    for (auto p : points) {
      EXPECT_EQ(appGetsTouchAt(p), c.appGetsTouches) << p.toString();
    }
    OVProgressHUD::dismissWithSuccess(std::string("ok"), 0.5);
    turn();
    EXPECT_EQ(appGetsTouchAt({5, 5}), c.appGetsTouches) << "result state";
    // The timer fires at 0.5 s, so this is 0.05 s into the fade. The overlay no longer counts as
    // visible here, but a mask must still hold the touches back.
    run(0.55);
    EXPECT_EQ(appGetsTouchAt({5, 5}), c.appGetsTouches) << "fading";
    // At 0.75 s the fade, which ended at 0.65 s, has taken the window away, so the next case
    // starts from nothing.
    run(0.2);
    EXPECT_TRUE(appGetsTouchAt({5, 5})) << "after the fade-out";
  }
}

TEST_F(HudTest, APlainShowAfterAButtonShowClearsTheTitlesAndTheButtons) {
  // With the text fixed at 90 x 19 the box has known sizes: 124 x 139 with the row of buttons and
  // 124 x 99 without it.
  OVProgressHUDTestAccess::setTextMeasurer([](const std::string&, const gfx::Font&, gfx::Size) { return gfx::Size(90, 19); });
  OVProgressHUD::showWithStatusAndButton(std::string("Add this torrent?"));
  auto h = hud();
  ASSERT_TRUE(h->okButton());
  ASSERT_TRUE(h->cancelButton());
  EXPECT_EQ(h->okButton()->titleForState(ui::ControlStateNormal), "Yes");
  EXPECT_EQ(h->cancelButton()->titleForState(ui::ControlStateNormal), "No");
  EXPECT_EQ(h->hudView()->bounds().size, ui::Size(124, 139));
  EXPECT_EQ(h->maskType(), OVProgressHUDMaskNone);

  // A plain show reuses the visible box, so it has to clear the titles and take out the buttons
  // itself. Otherwise they would stand under a text that asks nothing.
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  EXPECT_FALSE(h->okTitle());
  EXPECT_FALSE(h->cancelTitle());
  EXPECT_EQ(h->okButton(), nullptr);
  EXPECT_EQ(h->cancelButton(), nullptr);
  EXPECT_EQ(h->hudView()->bounds().size, ui::Size(124, 99));
  // A null pointer for each button does not prove that the view has left the box, so the box's
  // children are looked through as well.
  for (auto& v : h->hudView()->subviews()) {
    EXPECT_EQ(dynamic_cast<ui::Button*>(v.get()), nullptr) << "no leftover button in the box";
  }
}

TEST_F(HudTest, TheButtonsReachHandlersThatOnlyWriteATrace) {
  qvtest::LogCapture log;
  OVProgressHUD::showWithStatusAndButton(std::string("Add?"));
  auto h = hud();
  // OK: a one-finger single tap; Cancel: touch-up-inside.
  ASSERT_EQ(h->okButton()->gestureRecognizers().size(), 1u);
  auto* tap = dynamic_cast<ui::TapGestureRecognizer*>(h->okButton()->gestureRecognizers()[0].get());
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(tap->numberOfTapsRequired, 1);
  EXPECT_EQ(tap->numberOfTouchesRequired, 1);
  // Sets the recognizer's state directly, which runs its handler without a touch. The last part of
  // this test shows why a touch would not do.
  tap->setState(ui::GestureRecognizer::Recognized);
  EXPECT_EQ(log.count("onBtnOK\n"), 1u);
  h->cancelButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  // Both buttons end in the same trace, so the count goes from 1 to 2.
  EXPECT_EQ(log.count("onBtnOK\n"), 2u);

  // The overlay view takes no touches, so no touch reaches the buttons.
  ui::Point ok = h->okButton()->convertPointTo(h->okButton()->bounds().mid(), nullptr);
  ui::Application::shared().sendTouch(ui::TouchPhase::Began, ok);
  ui::Application::shared().sendTouch(ui::TouchPhase::Ended, ok);
  // The taps at the OK button's middle add nothing to the count.
  EXPECT_EQ(log.count("onBtnOK\n"), 2u);
}

// Later children are drawn over earlier ones, so the countdown at index 0 lies beneath the spinner
// at index 3. The order must not depend on which show made the box.
TEST_F(HudTest, ViewsStackWithTheCountdownBeneathTheSpinner) {
  OVProgressHUD::showWithStatusAndButton(std::string("Add?"));
  auto h = hud();
  const auto& subs = h->hudView()->subviews();
  ASSERT_EQ(subs.size(), 6u);
  EXPECT_EQ(subs[0], h->stringTimeout());
  EXPECT_EQ(subs[1], h->imageView());
  EXPECT_EQ(subs[2], h->stringLabel());
  EXPECT_EQ(subs[3], h->spinnerView());
  EXPECT_EQ(subs[4], h->okButton());
  EXPECT_EQ(subs[5], h->cancelButton());
  // After a completed fade-out the views move into the next box, in the same order.
  OVProgressHUD::dismiss();
  run(0.5);
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  // Asks the new box for its children. The reference taken above belongs to the old box, which the
  // fade-out has dropped.
  const auto& again = h->hudView()->subviews();
  // The plain show has no buttons, which leaves four of the six.
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0], h->stringTimeout());
  EXPECT_EQ(again[3], h->spinnerView());
}

// ---- the countdown ------------------------------------------------------------------------

TEST_F(HudTest, ACountdownNumberShowsOnTheSpinnerAndFadesWithin1_3Seconds) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::setTimeout(std::string("5"));
  auto h = hud();
  EXPECT_EQ(h->stringTimeout()->text(), "") << "queued, not yet shown";
  turn();
  auto label = h->stringTimeout();
  EXPECT_EQ(label->text(), "5");
  // Both have the same center, so the number is seen in the middle of the spinner.
  EXPECT_EQ(label->center(), h->spinnerView()->center());
  EXPECT_NEAR(label->presentationAlpha(), 1.0, 1e-3);
  run(0.65);
  EXPECT_GT(label->presentationAlpha(), 0.05f);
  EXPECT_LT(label->presentationAlpha(), 0.95f);
  run(0.7);
  EXPECT_NEAR(label->presentationAlpha(), 0.0, 1e-6);
}

// The steps build on each other, so their order matters. A show arms the countdown, a dismissal of
// either kind closes it, and a number that arrives while it is closed is dropped.
TEST_F(HudTest, CountdownNumbersShowOnlyWhileArmed) {
  auto h = hud();
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* text;  // the countdown label's text after the step and a turn of the loop
  };
  const Step steps[] = {
      {"before any show", [] { OVProgressHUD::setTimeout(std::string("10")); }, " "},
      {"show arms", [] { OVProgressHUD::showWithStatus(std::string("Connecting")); }, ""},
      {"10", [] { OVProgressHUD::setTimeout(std::string("10")); }, "10"},
      {"9", [] { OVProgressHUD::setTimeout(std::string("9")); }, "9"},
      {"-0 reads as 0", [] { OVProgressHUD::setTimeout(std::string("-0")); }, "0"},
      {"-1 below zero", [] { OVProgressHUD::setTimeout(std::string("-1")); }, "-1"},
      {"queued before the dismissal shows, then the dismissal closes",
       [] {
         // Both calls wait in the queue and run in this order. The number is shown for a moment,
         // and then the dismissal clears it, so a single space is left at the end of the turn.
         OVProgressHUD::setTimeout(std::string("-2"));
         OVProgressHUD::dismissWithError(std::string("Failed"));
       },
       " "},
      {"after the dismissal", [] { OVProgressHUD::setTimeout(std::string("-3")); }, " "},
      {"a new show arms again", [] { OVProgressHUD::showWithStatus(std::string("Updating...")); }, ""},
      {"7", [] { OVProgressHUD::setTimeout(std::string("7")); }, "7"},
      {"a plain fade-out closes", [] { OVProgressHUD::dismiss(); }, " "},
      {"during the fade", [] { OVProgressHUD::setTimeout(std::string("6")); }, " "},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    // Runs the step's blocks without moving the clock. The fade begun by the plain dismissal is
    // therefore still going on when the last step sends its number.
    turn();
    EXPECT_EQ(h->stringTimeout()->text(), s.text);
  }
}

TEST_F(HudTest, CountdownUpdatesTraceOnTheCallersThreadAndActOnTheMainQueue) {
  qvtest::LogCapture log;
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  // Joining the thread first means that the trace is written and the block is queued before the
  // checks. The trace is there at once, but the label changes when the main queue runs.
  std::thread([] { OVProgressHUD::setTimeout(std::string("4")); }).join();
  EXPECT_TRUE(log.contains("OV timeout value = 4\n"));
  EXPECT_EQ(hud()->stringTimeout()->text(), "");
  turn();
  EXPECT_EQ(hud()->stringTimeout()->text(), "4");
}

// ---- a request the main thread waits for -------------------------------------------------

const char* const kBusyText = "Waiting for the daemon...";

// What the overlay showed while the main thread waited, frame by frame, on the clock.
struct Frame {
  double at;          // seconds since the wait began
  bool visible;
  std::string text;   // the status label's
  std::string countdown;
};

// Plays the main thread's wait for a request and records what the overlay showed meanwhile, so the
// tests can look up when a text first appeared.
class HudRequestWaitTest : public HudTest {
 protected:
  // The main thread waits `seconds` of clock time for a request, in the run loop's modal wait,
  // as the client's exchange does; `frames` gets what each frame of the wait showed.
  void waitForRequest(double seconds) {
    const double start = now();
    OVProgressHUD::beginRequestWait(std::string(kBusyText));
    // The condition is called again and again during the wait, so it also serves as the place to
    // record a frame. It records first and answers afterwards, so the frame that ends the wait is
    // in the list too.
    fnd::RunLoop::main().runModalUntil([&] {
      auto h = hud();
      frames.push_back({now() - start, OVProgressHUD::isVisible(), h->stringLabel()->text(),
                        h->stringTimeout()->text()});
      // The tiny allowance keeps rounding in the summed clock steps from costing one more turn of
      // the wait.
      return now() - start >= seconds - 1e-9;
    });
    // Comes after the wait in every case, even when the busy state was never put up.
    OVProgressHUD::endRequestWait();
  }
  // The first frame of the wait in which the overlay showed `text`.
  const Frame* firstFrame(const std::string& text) const {
    // Looks at visible frames only, because the label keeps its text after a fade-out and would
    // otherwise give a false match. The pointer returned is valid until the list changes.
    for (const auto& f : frames)
      if (f.visible && f.text == text) return &f;
    return nullptr;
  }
  // When that was (-1: never).
  double firstShown(const std::string& text) const {
    const Frame* f = firstFrame(text);
    return f ? f->at : -1;
  }
  // Grows with every wait. A test that waits more than once has to clear it first, or it would
  // find the frames of the earlier wait.
  std::vector<Frame> frames;
};

// A quick answer shows nothing; a slow one puts the busy state up after half a second, with the
// spinner and an armed countdown, and the busy state fades once the answer is back.
TEST_F(HudRequestWaitTest, ASlowAnswerShowsTheBusyStateAfterHalfASecondAndItFadesAtTheEnd) {
  // Two of the waits end before the half second is over and must show nothing at all. The long one
  // comes after them, on the same overlay.
  const struct {
    double seconds;
    bool busy;
  } cases[] = {{0.3, false}, {0.45, false}, {3.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    frames.clear();
    waitForRequest(c.seconds);
    const double shown = firstShown(kBusyText);
    if (!c.busy) {
      EXPECT_EQ(shown, -1);
      EXPECT_FALSE(OVProgressHUD::isVisible());
      continue;
    }
    // At the first frame after half a second (a poll of the wait and a frame at most).
    EXPECT_GE(shown, OVProgressHUD::kRequestBusyDelay - 1e-6);
    // The upper limit leaves 0.06 s for the steps in which the wait polls and draws.
    EXPECT_LE(shown, OVProgressHUD::kRequestBusyDelay + 0.06);
    EXPECT_EQ(firstFrame(kBusyText)->countdown, "") << "the countdown is armed";
    auto h = hud();
    // The wait has ended, but the loop has not turned since, so the busy state is still complete.
    // Its fade waits in the main queue, which the turn below runs.
    EXPECT_TRUE(h->spinnerView()->isAnimating());
    EXPECT_EQ(h->maskType(), OVProgressHUDMaskGradient);
    EXPECT_TRUE(OVProgressHUD::isVisible());
    turn();
    EXPECT_FALSE(OVProgressHUD::isVisible()) << "the answer is back: the busy state fades";
    run(0.5);
    EXPECT_FALSE(h->existingOverlayWindow());
  }
}

// A result on screen leaves at its time while the main thread waits (its fade-out timer runs in
// the modal wait), and the busy state follows it; a show of the caller's stands for the whole wait.
TEST_F(HudRequestWaitTest, AResultLeavesAtItsTimeAndTheCallersShowStands) {
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  OVProgressHUD::dismissWithError(std::string("Update failed!"));
  // Puts the result up before the wait begins, so its 2 s timer and the wait start at the same
  // time.
  turn();
  waitForRequest(4.0);
  double gone = -1;
  // Finds the first frame in which the overlay no longer counted as visible, which is the moment
  // the result's fade began.
  for (const auto& f : frames)
    if (!f.visible && gone < 0) gone = f.at;
  EXPECT_GE(gone, 2.0 - 1e-9);
  EXPECT_LE(gone, 2.0 + 0.02);
  EXPECT_EQ(firstShown("Update failed!"), 0);
  const double busy = firstShown(kBusyText);
  // The result was on screen when the half second ran out, so the busy state held back. It follows
  // as soon as the result leaves, still inside the 4 s wait.
  EXPECT_GE(busy, gone);
  EXPECT_LE(busy, gone + 0.06);

  // Lets the busy state fade away completely, so that the second half starts with nothing on
  // screen.
  run(1);
  frames.clear();
  OVProgressHUD::showWithStatus(std::string("Starting..."));
  waitForRequest(2.0);
  // The caller's own show is up for all of the 2 s, so the busy text must never replace it,
  // although the half second has long passed.
  EXPECT_EQ(firstShown(kBusyText), -1);
  for (const auto& f : frames) EXPECT_EQ(f.text, "Starting...");
  OVProgressHUD::dismissWithSuccess(std::string("Started!"));
  turn();
  // The end of the wait left the caller's show alone as well. Had it faded the overlay, this
  // result would have found nothing visible and been dropped.
  EXPECT_EQ(hud()->stringLabel()->text(), "Started!");
  EXPECT_TRUE(OVProgressHUD::isVisible());
}

// The caller's own result right after a slow request (a failed detail) replaces the busy state
// and keeps its time: the end of the wait does not fade it.
TEST_F(HudRequestWaitTest, TheCallersResultAfterASlowRequestStands) {
  waitForRequest(1.5);
  ASSERT_GE(firstShown(kBusyText), 0);
  // Called before the loop turns, while the end of the wait may still have its fade in the queue.
  // That fade belongs to the busy state and must not touch the result, which has to stay for its
  // full 2 s.
  OVProgressHUD::showErrorWithStatus(std::string("Detail failed!"), 2.0);
  turn();
  EXPECT_TRUE(OVProgressHUD::isVisible());
  EXPECT_EQ(hud()->stringLabel()->text(), "Detail failed!");
  // The two checks at 1.9 s and 2.1 s enclose the result's own delay, counted from the turn above.
  run(1.9);
  EXPECT_TRUE(OVProgressHUD::isVisible());
  run(0.2);
  EXPECT_FALSE(OVProgressHUD::isVisible());
}

// ---- the seam and the traces ------------------------------------------------------------

TEST_F(HudTest, EveryCallIsReportedAtCallTimeOnTheCallersThread) {
  struct Call {
    std::string op;
    OVText text;
    double delay;
    std::thread::id thread;
  };
  std::vector<Call> calls;
  // The calls come from two threads, so the list is guarded.
  std::mutex mu;
  OVProgressHUDTestAccess::setCallListener([&](const std::string& op, const OVText& text, double delay) {
    std::lock_guard lock(mu);
    calls.push_back({op, text, delay, std::this_thread::get_id()});
  });
  OVProgressHUD::showWithStatus(std::string("Connecting"));
  std::thread::id worker;
  std::thread t([&] {
    worker = std::this_thread::get_id();
    OVProgressHUD::dismissWithError(std::string("Failed"));
    OVProgressHUD::dismissWithSuccess(std::string("ok"), 4.0);
  });
  // After the join the worker's id and its entries in the list can be read without a race.
  t.join();
  // The listener refers to local variables of this test, and the fixture does not remove it, so it
  // has to go before they do.
  OVProgressHUDTestAccess::setCallListener(nullptr);
  ASSERT_EQ(calls.size(), 3u);  // reported before any block ran
  EXPECT_EQ(calls[0].op, "showWithStatus");
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[1].op, "dismissWithError");
  EXPECT_EQ(calls[1].text, "Failed");
  // The caller gave no delay for this one, so the default is what gets reported.
  EXPECT_EQ(calls[1].delay, 2.0);
  EXPECT_EQ(calls[1].thread, worker);
  EXPECT_EQ(calls[2].delay, 4.0);
  turn();
  // Both dismissals ran in this turn, and the later one's text stands.
  EXPECT_EQ(hud()->stringLabel()->text(), "ok");
}

// A caller may block the main thread right after a show, so the overlay has to be on screen by the
// time the call returns. The handler runs in the middle of the show and notes what was ready at
// that point.
TEST_F(HudTest, AShowIsLaidOutAndDrawnBeforeItReturns) {
  int drawn = 0;
  std::string textWhenDrawn;
  bool laidOut = false;
  ui::setDisplayNowHandler([&] {
    ++drawn;
    auto h = OVProgressHUD::sharedView();
    textWhenDrawn = h->stringLabel()->text();
    laidOut = !h->existingOverlayWindow()->needsLayout() && h->existingOverlayWindow()->isKeyWindow();
  });
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  // Removed before the checks, since the handler writes to local variables.
  ui::setDisplayNowHandler(nullptr);
  // One drawing is enough, and it must come after the text is set and the window is laid out and
  // key. A drawing made earlier would show the old state.
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(textWhenDrawn, "Updating...");
  EXPECT_TRUE(laidOut);
  EXPECT_EQ(hud()->alpha(), 1.0f);
}

TEST_F(HudTest, AShowWritesItsTraces) {
  qvtest::LogCapture log;
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  auto lines = log.lines();
  // At least three lines, so that the first two and the last are different ones. What is written
  // between them is left open.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Going to dispatch showWithStatus\n");
  EXPECT_EQ(lines[1], "Start to show message\n");
  EXPECT_EQ(lines.back(), "Finished to dispatch showWithStatus\n");
}

// The dismissal is called first but runs second, because the show acts at once and the dismissal
// waits for the queue. It looks for a visible overlay when it runs, not when it is called, so it
// finds the new show and turns it into a result.
TEST_F(HudTest, ADismissalQueuedBeforeALaterShowTurnsThatShowIntoItsResult) {
  std::thread([] { OVProgressHUD::dismissWithSuccess(std::string("Daemon is connected!")); }).join();
  OVProgressHUD::showWithStatus(std::string("Updating..."));
  turn();
  EXPECT_EQ(hud()->stringLabel()->text(), "Daemon is connected!");
  EXPECT_FALSE(hud()->imageView()->isHidden());
}

TEST_F(HudTest, AFadeOutWhileNothingShowsOnlyHandsTheKeyWindowBack) {
  auto other = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  other->makeKeyAndVisible();
  // Makes the app's window key again, so that a change to the other window can only come from the
  // fade-out.
  appWindow_->makeKeyWindow();
  OVProgressHUD::dismiss();
  run(0.5);
  EXPECT_FALSE(hud()->existingOverlayWindow());
  EXPECT_TRUE(other->isKeyWindow()) << "the last normal-level window in the list";
}

}  // namespace
}  // namespace hudtest
