/*
 * Turns touches, wheel steps and programmatic requests into content offsets, which applyOffset
 * puts into effect by moving the origin of the view's bounds and telling the delegate. A touch is
 * first tracked, becomes a drag once it passes the slop distance, and on release may lead to a
 * bounce or a deceleration. One motion runs at a time: startMotion records its state and starts a
 * repeating timer, step advances it by the clock, and stopMotion clears it. Delegate calls can
 * re-enter the view, so the drag and motion flags are updated before them.
 */
#include "ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "fnd/clock.h"
#include "fnd/runloop.h"
#include "gfx/color.h"

namespace ui {

namespace {
constexpr double kDecelerationK = 2.0;   // per second: the velocity falls by e^-2 each second
constexpr double kMinFlickSpeed = 50.0;  // points per second that start a deceleration
constexpr double kStopSpeed = 10.0;      // points per second where it ends
constexpr double kVelocityWindow = 0.1;  // seconds of moves that give the release velocity

// Fast at first, for bounces: halfway through the time it has covered 1 - 0.125 = 0.875 of the
// way.
double easeOut(double t) { return 1 - std::pow(1 - t, 3); }
double easeInOut(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }
}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

ScrollView::~ScrollView() {
  if (timer_) timer_->invalidate();
}

void ScrollView::setContentSize(Size s) {
  if (contentSize_ == s) return;
  contentSize_ = s;
  // The current offset isn't adjusted here, even when the new size puts it out of range.
  setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& e) { inset_ = e; }

void ScrollView::setScrollEnabled(bool e) {
  scrollEnabled_ = e;
  // Ending without velocity rules out a flick, but an offset past an edge still bounces back.
  if (!e && dragging_) endDrag(false);
}

// Insets extend the range outwards: with a top inset of 20 the topmost offset is -20, which leaves
// a 20-point gap above the content.
Point ScrollView::minContentOffset() const { return {-inset_.left, -inset_.top}; }

Point ScrollView::maxContentOffset() const {
  Point mn = minContentOffset();
  // The maximum is held at or above the minimum, as std::clamp requires. Content 100 high in a
  // 400-high view without insets would give -300, so the maximum becomes 0 and the only resting
  // offset is the top.
  Size b = bounds().size;
  return {std::max(mn.x, contentSize_.width + inset_.right - b.width),
          std::max(mn.y, contentSize_.height + inset_.bottom - b.height)};
}

bool ScrollView::canScrollVertically() const {
  return scrollEnabled_ &&
         (alwaysBounceV_ || contentSize_.height + inset_.top + inset_.bottom > bounds().size.height);
}

bool ScrollView::canScrollHorizontally() const {
  return scrollEnabled_ &&
         (alwaysBounceH_ || contentSize_.width + inset_.left + inset_.right > bounds().size.width);
}

Point ScrollView::clampOffset(Point p) const {
  Point mn = minContentOffset(), mx = maxContentOffset();
  return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

bool ScrollView::outOfRange(Point p) const { return !(clampOffset(p) == p); }

// Travel past an edge counts half: with a maximum of 600, a raw offset of 700 shows as 650, or
// stays at 600 when bouncing is off.
Point ScrollView::rubberBand(Point raw) const {
  Point mn = minContentOffset(), mx = maxContentOffset();
  auto band = [this](double v, double lo, double hi) {
    if (v < lo) return bounces_ ? lo + (v - lo) * 0.5 : lo;
    if (v > hi) return bounces_ ? hi + (v - hi) * 0.5 : hi;
    return v;
  };
  return {band(raw.x, mn.x, mx.x), band(raw.y, mn.y, mx.y)};
}

void ScrollView::updateIndicator() {
  // Animated programmatic scrolls don't count as moving, so they don't bring up the indicator.
  bool moving = dragging_ || motion_ == Motion::Decelerate || motion_ == Motion::Bounce;
  Rect b = bounds();
  double visible = b.height() - inset_.top - inset_.bottom;
  double content = contentSize_.height;
  bool show = showsVerticalScrollIndicator && moving && content > visible && visible > 20;
  if (!show) {
    if (indicator_) indicator_->setHidden(true);
    return;
  }
  if (!indicator_) {
    indicator_ = std::make_shared<View>();
    indicator_->setBackgroundColor(gfx::Color::black().withAlpha(0.35));
    indicator_->layer().setCornerRadius(1.5);
    indicator_->setUserInteractionEnabled(false);
  }
  double track = visible - 4;
  // The length mirrors the visible share of the content: 400 visible of 1600 gives a track of 396
  // and a length of 99.
  double len = std::max(20.0, track * visible / content);
  Point mn = minContentOffset(), mx = maxContentOffset();
  // Runs from 0 at the top to 1 at the bottom and leaves that range while the content is pulled
  // past an edge.
  double frac = mx.y > mn.y ? (b.minY() - mn.y) / (mx.y - mn.y) : 0;
  double over = frac < 0 ? -frac : (frac > 1 ? frac - 1 : 0);  // pulled past an edge: it shrinks
  // Pulling past an edge by a tenth of the range takes off 40 percent; the loss stops at 90
  // percent and the length at 7 points.
  len = std::max(7.0, len * (1 - std::min(0.9, over * 4)));
  // The indicator is a subview and so lives in content coordinates; adding b.minY() makes it keep
  // its place on screen while the content moves.
  double y = b.minY() + inset_.top + 2 + std::clamp(frac, 0.0, 1.0) * (track - len);
  // Keeps a surrounding animation block from animating the indicator's frame.
  View::performWithoutAnimation([&] { indicator_->setFrame(Rect(b.maxX() - 5, y, 3, len)); });
  indicator_->setHidden(false);
  // Being the last subview puts it in front of the content. The superview test comes first, so
  // back() is reached only when there is at least one subview.
  if (indicator_->superview() != this || subviews().back() != indicator_) addSubview(indicator_);
}

void ScrollView::applyOffset(Point p) {
  // An unchanged offset sends no notification. Otherwise the bounds change first, so the hook and
  // the delegate already see the new offset.
  if (p == contentOffset()) return;
  Rect b = bounds();
  b.origin = p;
  setBounds(b);
  updateIndicator();
  contentOffsetDidChange();
  if (delegate_) delegate_->scrollViewDidScroll(*this);
}

// Jumps to p as given, without clamping, and ends any motion without telling the delegate.
void ScrollView::setContentOffset(Point p) {
  stopMotion(false);
  applyOffset(p);
}

void ScrollView::setContentOffset(Point p, bool animated) {
  if (!animated) {
    setContentOffset(p);
    return;
  }
  // A running motion stops even when the view is already at p; in that case no animation starts
  // and no end is reported.
  stopMotion(false);
  if (p == contentOffset()) return;
  startMotion(Motion::Animate, p, kScrollAnimationDuration);
}

void ScrollView::scrollRectToVisible(const Rect& rIn, bool animated) {
  Rect r = rIn.standardized();
  Point off = contentOffset();
  Size b = bounds().size;
  auto axis = [](double cur, double lo, double len, double visibleStart, double visibleLen) {
    // visibleStart/visibleLen: the visible band in content coordinates for offset `cur`.
    double hi = lo + len;
    // A rectangle too long to fit is aligned by its start. For a visible band of 100 to 500, one
    // spanning 600 to 650 misses by 150, so the offset grows by 150.
    if (len >= visibleLen || lo < visibleStart) return cur + (lo - visibleStart);
    if (hi > visibleStart + visibleLen) return cur + (hi - (visibleStart + visibleLen));
    return cur;
  };
  // The visible band leaves out the insets, so the rectangle doesn't end up beneath them.
  double vy = off.y + inset_.top, vh = b.height - inset_.top - inset_.bottom;
  double vx = off.x + inset_.left, vw = b.width - inset_.left - inset_.right;
  Point target{axis(off.x, r.minX(), r.width(), vx, vw), axis(off.y, r.minY(), r.height(), vy, vh)};
  setContentOffset(clampOffset(target), animated);
}

// Returns whether the view takes the wheel event. It takes it without moving during a drag, and
// also at an edge, where the clamped offset simply doesn't change.
bool ScrollView::scrollByWheel(Point delta) {
  bool v = delta.y != 0 && canScrollVertically(), h = delta.x != 0 && canScrollHorizontally();
  if (!v && !h) return false;
  if (dragging_) return true;
  if (motion_ != Motion::None) stopMotion(true);
  Point off = contentOffset();
  applyOffset(clampOffset({off.x + (h ? delta.x : 0), off.y + (v ? delta.y : 0)}));
  return true;
}

// ---- touches ----

Point ScrollView::touchPoint(const Touch& t) const { return t.locationInView(superview()); }

void ScrollView::touchesBegan(const Touches& touches, const Event& event) {
  if (touches.empty() || !scrollEnabled_) return;
  // A touch catches the content where it is. If that is past an edge, the touch's end starts the
  // bounce again.
  if (motion_ != Motion::None) stopMotion(true);
  tracking_ = true;
  dragging_ = false;
  // Points are measured in the superview, because this view's own coordinates shift as it scrolls
  // and would feed the scrolling back into the finger's travel.
  touchStart_ = touchPoint(*touches.front());
  offsetAtStart_ = contentOffset();
  sampleCount_ = 0;
  samples_[sampleCount_++] = {fnd::clock()->now(), touchStart_};
}

void ScrollView::touchesMoved(const Touches& touches, const Event& event) {
  if (touches.empty() || !tracking_) return;
  Point p = touchPoint(*touches.front());
  // The buffer holds the latest 8 samples; the oldest is shifted out to make room.
  if (sampleCount_ == 8) {
    std::move(samples_ + 1, samples_ + 8, samples_);
    --sampleCount_;
  }
  samples_[sampleCount_++] = {fnd::clock()->now(), p};
  // Start minus current: a finger moving up gives a positive delta and a larger offset.
  Point delta = touchStart_ - p;
  bool v = canScrollVertically(), h = canScrollHorizontally();
  if (!dragging_) {
    // Travel counts only along an axis that can scroll, so a sideways swipe doesn't start a drag
    // in a view that scrolls only vertically.
    if ((v && std::fabs(delta.y) >= kDragSlop) || (h && std::fabs(delta.x) >= kDragSlop)) {
      dragging_ = true;
      if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
      dragDidBegin();
    }
  }
  if (!dragging_) return;
  // The offset is worked out from the whole travel since touch-down, not step by step, so the
  // halving past an edge isn't compounded from move to move.
  Point raw{offsetAtStart_.x + (h ? delta.x : 0), offsetAtStart_.y + (v ? delta.y : 0)};
  applyOffset(rubberBand(raw));
}

void ScrollView::touchesEnded(const Touches& touches, const Event& event) {
  if (!tracking_) return;
  tracking_ = false;
  if (!touches.empty()) {
    if (sampleCount_ == 8) {
      std::move(samples_ + 1, samples_ + 8, samples_);
      --sampleCount_;
    }
    // Sampling the lift itself means a finger that rested for longer than the velocity window
    // before lifting has no earlier sample inside it, and so no speed.
    samples_[sampleCount_++] = {fnd::clock()->now(), touchPoint(*touches.front())};
  }
  if (dragging_) {
    endDrag(true);
  } else if (bounces_ && outOfRange(contentOffset())) {
    startMotion(Motion::Bounce, clampOffset(contentOffset()), kBounceDuration);
  }
}

void ScrollView::touchesCancelled(const Touches& touches, const Event& event) {
  if (!tracking_) return;
  tracking_ = false;
  if (dragging_) {
    endDrag(false);
  } else if (bounces_ && outOfRange(contentOffset())) {
    startMotion(Motion::Bounce, clampOffset(contentOffset()), kBounceDuration);
  }
}

void ScrollView::endDrag(bool withVelocity) {
  dragging_ = false;
  tracking_ = false;
  Point off = contentOffset();
  bool bounce = outOfRange(off);
  Point v;
  if (withVelocity && decelerate_ && sampleCount_ >= 2) {
    const Sample& last = samples_[sampleCount_ - 1];
    double now = fnd::clock()->now();
    if (now - last.t <= kVelocityWindow) {
      // Walks back to the oldest sample within 0.1 s of the last. A finger going from y = 300 to y
      // = 240 in that time gives 60 / 0.1 = 600 points per second, well above the flick threshold.
      int first = sampleCount_ - 1;
      while (first > 0 && last.t - samples_[first - 1].t <= kVelocityWindow) --first;
      double dt = last.t - samples_[first].t;
      if (dt > 1e-6) {
        Point d = samples_[first].p - last.p;  // the offset moves against the finger
        v = {canScrollHorizontally() ? d.x / dt : 0, canScrollVertically() ? d.y / dt : 0};
      }
    }
  }
  bool flick = std::hypot(v.x, v.y) > kMinFlickSpeed;
  bool willDecelerate = bounce || flick;
  if (!willDecelerate && indicator_) indicator_->setHidden(true);
  if (delegate_) delegate_->scrollViewDidEndDragging(*this, willDecelerate);
  if (!willDecelerate || dragging_ || tracking_) return;  // the delegate may have started something
  if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
  // Read again, because the delegate calls above may have moved the content. A bounce takes
  // precedence over a flick.
  off = contentOffset();
  if (outOfRange(off)) {
    startMotion(Motion::Bounce, clampOffset(off), kBounceDuration);
  } else if (flick) {
    velocity_ = v;
    startMotion(Motion::Decelerate, off, 0);
  } else if (delegate_) {
    // The start of a deceleration was announced but the content is back in range, so the matching
    // end is still sent.
    delegate_->scrollViewDidEndDecelerating(*this);
  }
}

// ---- motion ----

void ScrollView::startMotion(Motion m, Point target, double duration) {
  stopMotion(false);
  // The timer holds a weak pointer so that it doesn't keep the view alive; locking it in the
  // callback keeps the view alive for the length of one step.
  std::weak_ptr<View> weak = weak_from_this();
  if (weak.expired()) {  // not owned by a shared_ptr: no timer can reach it, so jump
    applyOffset(target);
    if (delegate_) {
      if (m == Motion::Animate) delegate_->scrollViewDidEndScrollingAnimation(*this);
      else delegate_->scrollViewDidEndDecelerating(*this);
    }
    return;
  }
  motion_ = m;
  from_ = contentOffset();
  to_ = target;
  motionStart_ = lastStep_ = fnd::clock()->now();
  motionDuration_ = duration;
  updateIndicator();
  timer_ = fnd::Timer::schedule(kFrameInterval, true, [weak](fnd::Timer& t) {
    auto self = weak.lock();
    if (!self) {
      t.invalidate();
      return;
    }
    static_cast<ScrollView*>(self.get())->step();
  });
}

void ScrollView::stopMotion(bool notify) {
  // Remembered because motion_ is cleared before the delegate hears of it, which lets the delegate
  // start a new motion. An interrupted Animate motion sends no end call.
  Motion was = motion_;
  motion_ = Motion::None;
  if (!dragging_ && indicator_) indicator_->setHidden(true);
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  if (notify && delegate_ && (was == Motion::Bounce || was == Motion::Decelerate))
    delegate_->scrollViewDidEndDecelerating(*this);
}

void ScrollView::step() {
  double now = fnd::clock()->now();
  Motion m = motion_;
  if (m == Motion::None) return;
  bool done = false;
  if (m == Motion::Decelerate) {
    double dt = std::max(0.0, now - lastStep_);
    lastStep_ = now;
    // Distance is the exact integral of the decaying velocity, so the path doesn't depend on how
    // regularly the timer fires. At 1000 points per second, 0.1 s leaves about 819 and moves about
    // 91 points.
    double decay = std::exp(-kDecelerationK * dt);
    Point off = contentOffset();
    Point p{off.x + velocity_.x * (1 - decay) / kDecelerationK, off.y + velocity_.y * (1 - decay) / kDecelerationK};
    velocity_ = velocity_ * decay;
    Point c = clampOffset(p);
    // Reaching an edge stops that axis while the other goes on; a deceleration doesn't run past
    // the edge.
    if (c.x != p.x) velocity_.x = 0;
    if (c.y != p.y) velocity_.y = 0;
    done = std::hypot(velocity_.x, velocity_.y) < kStopSpeed;
    // Cleared before applyOffset, whose delegate call may start a motion of its own that must not
    // be wiped out afterwards.
    motion_ = done ? Motion::None : m;
    if (done && timer_) {
      timer_->invalidate();
      timer_.reset();
    }
    applyOffset(c);
  } else {
    double t = motionDuration_ > 0 ? std::clamp((now - motionStart_) / motionDuration_, 0.0, 1.0) : 1.0;
    double e = m == Motion::Bounce ? easeOut(t) : easeInOut(t);
    // The last step uses the target itself, so rounding can't leave the content slightly off.
    Point p = t >= 1.0 ? to_ : Point{from_.x + (to_.x - from_.x) * e, from_.y + (to_.y - from_.y) * e};
    done = t >= 1.0;
    if (done) {
      motion_ = Motion::None;
      if (timer_) {
        timer_->invalidate();
        timer_.reset();
      }
    }
    applyOffset(p);
  }
  if (done && indicator_) indicator_->setHidden(true);
  if (done && delegate_) {
    // Tests the saved m, since motion_ is None by now or belongs to a motion the delegate has just
    // started.
    if (m == Motion::Animate) delegate_->scrollViewDidEndScrollingAnimation(*this);
    else delegate_->scrollViewDidEndDecelerating(*this);
  }
}

}  // namespace ui
