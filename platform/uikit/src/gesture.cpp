/*
 * Recognises taps and swipes by comparing the current touch with the point where it began.
 * touchesBegan() records start_ and raises down_, and the later handlers act only while down_ is
 * set and the state is still Possible. Results go through setState(), which runs the actions on
 * Ended; reset() lowers down_ so that an old start_ is not used for a new sequence.
 */
#include "ui/gesture.h"

#include <cmath>

namespace ui {

// ---- tap ----

void TapGestureRecognizer::touchesBegan(const Touches& touches, const Event& event) {
  if (touches.empty() || state() != State::Possible) return;
  start_ = touches.front()->locationInView(nullptr);
  down_ = true;
}

void TapGestureRecognizer::touchesMoved(const Touches& touches, const Event& event) {
  if (touches.empty() || !down_ || state() != State::Possible) return;
  Point p = touches.front()->locationInView(nullptr);
  if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const Touches& touches, const Event& event) {
  if (touches.empty() || !down_ || state() != State::Possible) return;
  down_ = false;
  const Touch& t = *touches.front();
  Point p = t.locationInView(nullptr);
  // Checked again because the finger may lift at a point that no move reported.
  if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) {
    setState(State::Failed);
    return;
  }
  // At least 1, which also keeps the remainder below from dividing by zero. With 2 taps required,
  // counts 1 and 3 fail while 2 and 4 succeed.
  int need = std::max(1, numberOfTapsRequired);
  if (t.tapCount >= need && t.tapCount % need == 0) setState(State::Ended);
  else setState(State::Failed);  // an earlier tap of a multiple tap: the next sequence may complete it
}

void TapGestureRecognizer::touchesCancelled(const Touches& touches, const Event& event) {
  down_ = false;
  // A result already reached is left as it is.
  if (state() == State::Possible) setState(State::Failed);
}

void TapGestureRecognizer::reset() { down_ = false; }

// ---- swipe ----

GestureRecognizer::State SwipeGestureRecognizer::judge(Point d, bool final) const {
  // For each allowed direction, along is the progress that way and across the sideways drift. With
  // a minimumDistance of 50 and a maximumDrift of 20, a right swipe ends at (60, 10), stays
  // Possible at (30, 10) unless final, and fails at (30, 30).
  struct Dir {
    unsigned bit;
    double along, across;
  };
  const Dir dirs[] = {{SwipeDirectionRight, d.x, d.y},
                      {SwipeDirectionLeft, -d.x, d.y},
                      {SwipeDirectionDown, d.y, d.x},
                      {SwipeDirectionUp, -d.y, d.x}};
  bool possible = false;
  for (const Dir& dir : dirs) {
    if (!(direction_ & dir.bit)) continue;
    bool onLine = std::fabs(dir.across) <= maximumDrift;
    if (onLine && dir.along >= minimumDistance) return State::Ended;
    // Moving backwards by up to maximumDrift is tolerated, so a shaky start does not fail the
    // swipe.
    if (onLine && dir.along >= -maximumDrift) possible = true;
  }
  return possible && !final ? State::Possible : State::Failed;
}

void SwipeGestureRecognizer::touchesBegan(const Touches& touches, const Event& event) {
  if (touches.empty() || state() != State::Possible) return;
  start_ = touches.front()->locationInView(nullptr);
  down_ = true;
}

void SwipeGestureRecognizer::touchesMoved(const Touches& touches, const Event& event) {
  if (touches.empty() || !down_ || state() != State::Possible) return;
  State s = judge(touches.front()->locationInView(nullptr) - start_, false);
  // The swipe ends as soon as it is long enough, without waiting for the finger to lift.
  if (s != State::Possible) setState(s);
}

void SwipeGestureRecognizer::touchesEnded(const Touches& touches, const Event& event) {
  if (touches.empty() || !down_ || state() != State::Possible) return;
  down_ = false;
  setState(judge(touches.front()->locationInView(nullptr) - start_, true));
}

void SwipeGestureRecognizer::touchesCancelled(const Touches& touches, const Event& event) {
  down_ = false;
  if (state() == State::Possible) setState(State::Failed);
}

void SwipeGestureRecognizer::reset() { down_ = false; }

}  // namespace ui
