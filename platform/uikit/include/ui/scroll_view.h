#pragma once
// A scroll view: a window onto content larger than itself. The content offset is the bounds
// origin, so subviews placed in content coordinates move as the offset changes.
//
// Dragging: the scroll view follows a finger that moves more than `kDragSlop` points along an
// axis it can scroll, whether the touches land on the scroll view itself or bubble up from a
// subview that does not take them. Past an edge the offset moves half the finger's distance
// (when `bounces` is set; without it the offset stops at the edge). When the finger lifts, the
// delegate hears scrollViewDidEndDragging with the offset still at the point of release; an
// offset beyond an edge then springs back (kBounceDuration, on fnd::clock), a quick flick
// decelerates. scrollViewDidScroll is sent for every change of the offset: drags, bounces,
// deceleration and programmatic changes alike.
//
// The mouse wheel and the touchpad (scrollByWheel) move the offset at once, within the offsets at
// rest: never past an edge, so nothing bounces and no drag callbacks are sent; one notch of a
// wheel is kWheelNotch points (three lines), a touchpad's precise motion its share of that.
//
// Velocity comes from the touch moves of the last 0.1 s of clock time; moves that carry no
// time (injected at one instant) give no velocity, so tests on the virtual clock are exact.
#include <memory>

#include "ui/view.h"

namespace fnd {
class Timer;
}

namespace ui {

class ScrollView;

// The scroll view's delegate (not owned). Every method is optional.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& scrollView) {}
  virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
  virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
};

class ScrollView : public View {
 public:
  static constexpr double kDragSlop = 10.0;          // points before a touch becomes a drag
  static constexpr double kBounceDuration = 0.4;     // seconds of the spring back
  static constexpr double kScrollAnimationDuration = 0.3;  // setContentOffset(..., true)
  static constexpr double kFrameInterval = 1.0 / 60;  // motion steps
  static constexpr double kWheelLine = 20.0;          // points of one line of wheel scrolling
  static constexpr double kWheelNotch = 3 * kWheelLine;  // points of one wheel notch

  explicit ScrollView(const Rect& frame = Rect());
  ~ScrollView() override;

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s);
  Point contentOffset() const { return bounds().origin; }
  // Moves at once (stops a running bounce, deceleration or scroll animation).
  void setContentOffset(Point p);
  // Animated: moves over kScrollAnimationDuration, then scrollViewDidEndScrollingAnimation.
  void setContentOffset(Point p, bool animated);
  EdgeInsets contentInset() const { return inset_; }
  void setContentInset(const EdgeInsets& e);

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e);
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  // Drags along that axis even when the content is not larger than the view.
  bool alwaysBounceVertical() const { return alwaysBounceV_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceV_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceH_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceH_ = b; }
  bool decelerationEnabled() const { return decelerate_; }
  void setDecelerationEnabled(bool d) { decelerate_ = d; }
  // A thin bar at the right edge while the content moves by a drag or on its own.
  bool showsVerticalScrollIndicator = true;
  bool showsHorizontalScrollIndicator = true;
  bool scrollsToTop = true;

  ScrollViewDelegate* delegate() const { return delegate_; }
  void setDelegate(ScrollViewDelegate* d) { delegate_ = d; }

  // A touch is down on the scroll view (or a subview that passes its touches on).
  bool isTracking() const { return tracking_; }
  // The finger moves the content.
  bool isDragging() const { return dragging_; }
  // Moving by itself after a release (bounce or deceleration).
  bool isDecelerating() const { return motion_ == Motion::Decelerate || motion_ == Motion::Bounce; }
  bool isScrollAnimating() const { return motion_ == Motion::Animate; }

  // The range of offsets at rest: from (-inset.left, -inset.top) to the content's far edge.
  Point minContentOffset() const;
  Point maxContentOffset() const;
  // Scrolls the least distance that shows `r` (content coordinates) whole, as far as possible.
  void scrollRectToVisible(const Rect& r, bool animated);

  // Wheel or touchpad scrolling by `delta` points (positive: towards the content's end), along
  // the axes it can scroll; a bounce or glide under way stops. False when it scrolls along
  // neither axis of the delta (it may sit at an edge and still take it: true). A finger that
  // drags the content keeps it.
  bool scrollByWheel(Point delta);

  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;

 protected:
  // Hooks for subclasses: after every change of the offset (before the delegate hears it),
  // when a drag starts, and when the content size changes.
  virtual void contentOffsetDidChange() {}
  virtual void dragDidBegin() {}

  bool canScrollVertically() const;
  bool canScrollHorizontally() const;
  // The offset moved to (clamped into range when `clamp`), with the notifications.
  void applyOffset(Point p);

 private:
  enum class Motion { None, Decelerate, Bounce, Animate };
  Point clampOffset(Point p) const;
  Point rubberBand(Point raw) const;
  bool outOfRange(Point p) const;
  void updateIndicator();
  void startMotion(Motion m, Point target, double duration);
  void stopMotion(bool notify);
  void step();
  void endDrag(bool withVelocity);
  Point touchPoint(const Touch& t) const;

  Size contentSize_;
  EdgeInsets inset_;
  bool scrollEnabled_ = true;
  bool bounces_ = true;
  bool alwaysBounceV_ = false;
  bool alwaysBounceH_ = false;
  bool decelerate_ = true;
  ScrollViewDelegate* delegate_ = nullptr;

  // Touch tracking.
  bool tracking_ = false;
  bool dragging_ = false;
  Point touchStart_;
  Point offsetAtStart_;
  struct Sample {
    double t;
    Point p;
  };
  Sample samples_[8];
  int sampleCount_ = 0;

  // Motion after release or from an animated set.
  Motion motion_ = Motion::None;
  Point from_, to_, velocity_;
  double motionStart_ = 0, motionDuration_ = 0, lastStep_ = 0;
  std::shared_ptr<fnd::Timer> timer_;
  std::shared_ptr<View> indicator_;  // the vertical scroll indicator, shown while moving
};

}  // namespace ui
