/*
 * Turns touches into control events and keeps the enabled, selected and highlighted flags. The
 * touch handlers update tracking_ and touchInside_, set the highlight and then pass event bits to
 * sendActionsForControlEvents(), which calls the matching targets. The flag setters call
 * stateChanged() only on a real change, which is the hook a subclass uses to restyle itself.
 */
#include "ui/control.h"

#include <algorithm>

namespace ui {

Control::Control(const Rect& frame) : View(frame) {}

// Tokens count upwards and are not reused, so adding the same action twice makes two entries that
// fire and are removed separately.
uint64_t Control::addTarget(Action action, unsigned events) {
  uint64_t t = nextToken_++;
  targets_.push_back({t, events, std::move(action)});
  return t;
}

void Control::removeTarget(uint64_t token) {
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.token == token; }),
                 targets_.end());
}

void Control::removeAllTargets() { targets_.clear(); }

void Control::sendActionsForControlEvents(unsigned events) {
  // Copy: an action may add or remove targets or drop the control.
  auto targets = targets_;
  // Keeps the control alive until the loop ends; it is empty when no shared_ptr owns the control.
  auto keep = weak_from_this().lock();
  for (auto& t : targets) {
    // A target runs at most once per send: with t.events 6 and events 14, hit is 6 and ev becomes
    // 2.
    unsigned hit = t.events & events;
    if (!hit || !t.action) continue;
    // Report the lowest event bit that matched.
    unsigned ev = hit & (~hit + 1);
    t.action(*this, ev);
  }
}

void Control::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  if (!e) {
    // Written directly, not through setHighlighted(), so stateChanged() runs once for the whole
    // change.
    highlighted_ = false;
    tracking_ = false;
  }
  stateChanged();
}

void Control::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  stateChanged();
}

void Control::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateChanged();
}

unsigned Control::state() const {
  unsigned s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
  hAlign_ = a;
  setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
  vAlign_ = a;
  setNeedsLayout();
}

// A finger may drift 70 points past the edge and still count as inside: for a width of 100, x from
// -70 to 170.
bool Control::insideForTracking(Point p) const { return bounds().inset(-70, -70).contains(p); }

// A disabled control hides its subviews from the search too.
View* Control::hitTest(Point p, const Event* event) {
  if (!enabled_) return nullptr;
  return View::hitTest(p, event);
}

void Control::touchesBegan(const Touches& touches, const Event&) {
  if (!enabled_ || touches.empty()) return;
  const Touch& t = *touches.front();
  tracking_ = beginTracking(t);
  touchInside_ = true;
  setHighlighted(true);
  unsigned ev = ControlEventTouchDown;
  // Both bits go out in one send, so a target listening for both runs once.
  if (t.tapCount > 1) ev |= ControlEventTouchDownRepeat;
  sendActionsForControlEvents(ev);
}

void Control::touchesMoved(const Touches& touches, const Event&) {
  if (!enabled_ || touches.empty()) return;
  const Touch& t = *touches.front();
  bool inside = insideForTracking(t.locationInView(this));
  // Must be read before touchInside_ is overwritten, or enter and exit could not be told apart.
  bool was = touchInside_;
  touchInside_ = inside;
  setHighlighted(inside);
  if (tracking_) tracking_ = continueTracking(t);
  unsigned ev = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
  if (inside && !was) ev |= ControlEventTouchDragEnter;
  if (!inside && was) ev |= ControlEventTouchDragExit;
  sendActionsForControlEvents(ev);
}

void Control::touchesEnded(const Touches& touches, const Event&) {
  if (touches.empty()) return;
  const Touch& t = *touches.front();
  bool inside = enabled_ && insideForTracking(t.locationInView(this));
  bool wasTracking = tracking_;
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  if (wasTracking) endTracking(&t);
  // A control disabled during the touch still has its tracking state cleared above, but sends no
  // event.
  if (!enabled_) return;
  sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const Touches&, const Event&) {
  bool wasTracking = tracking_;
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  // Null tells the subclass that there is no final touch.
  if (wasTracking) endTracking(nullptr);
  sendActionsForControlEvents(ControlEventTouchCancel);
}

}  // namespace ui
