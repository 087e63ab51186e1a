#pragma once
// Tap and swipe recognisers. They receive the touches of their view (and of its subviews)
// before the view does (see ui/gesture_base.h); when one recognises and cancelsTouchesInView
// is set, the views under it get touchesCancelled.
#include "ui/gesture_base.h"

namespace ui {

// Recognises when a touch lifts within `allowableMovement` points of where it went down, as
// the numberOfTapsRequired-th tap in quick succession (the touch's tap count).
class TapGestureRecognizer : public GestureRecognizer {
 public:
  explicit TapGestureRecognizer(Action action = {}) : GestureRecognizer(std::move(action)) {}
  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;
  double allowableMovement = 10.0;

  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;
  void reset() override;

 private:
  Point start_;
  bool down_ = false;
};

// The directions of a swipe (a mask; a recogniser usually takes one).
enum SwipeDirection : unsigned {
  SwipeDirectionRight = 1 << 0,
  SwipeDirectionLeft = 1 << 1,
  SwipeDirectionUp = 1 << 2,
  SwipeDirectionDown = 1 << 3,
};

// Recognises once the touch has travelled `minimumDistance` points in one of its directions
// while staying within `maximumDrift` points of the straight line across; fails when it drifts
// further, or moves the other way by more than `maximumDrift`.
class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  explicit SwipeGestureRecognizer(Action action = {}, unsigned direction = SwipeDirectionRight)
      : GestureRecognizer(std::move(action)), direction_(direction) {}
  // The directions asked for (as set, not the one swiped).
  unsigned direction() const { return direction_; }
  void setDirection(unsigned d) { direction_ = d; }
  int numberOfTouchesRequired = 1;
  double minimumDistance = 50.0;
  double maximumDrift = 40.0;

  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;
  void reset() override;

 private:
  // Recognised, failed or still possible for the travel so far.
  State judge(Point travel, bool final) const;
  unsigned direction_;
  Point start_;
  bool down_ = false;
};

}  // namespace ui
