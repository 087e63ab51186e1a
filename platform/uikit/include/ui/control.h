#pragma once
// Controls: target-action on control events, and the enabled / selected / highlighted states.
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/view.h"

namespace ui {

enum ControlEvents : unsigned {
  ControlEventTouchDown = 1 << 0,
  ControlEventTouchDownRepeat = 1 << 1,
  ControlEventTouchDragInside = 1 << 2,
  ControlEventTouchDragOutside = 1 << 3,
  ControlEventTouchDragEnter = 1 << 4,
  ControlEventTouchDragExit = 1 << 5,
  ControlEventTouchUpInside = 1 << 6,
  ControlEventTouchUpOutside = 1 << 7,
  ControlEventTouchCancel = 1 << 8,
  ControlEventValueChanged = 1 << 12,
  ControlEventEditingDidBegin = 1 << 16,
  ControlEventEditingChanged = 1 << 17,
  ControlEventEditingDidEnd = 1 << 18,
  ControlEventEditingDidEndOnExit = 1 << 19,
  ControlEventAllTouchEvents = 0x00000FFF,
  ControlEventAllEditingEvents = 0x000F0000,
  ControlEventAllEvents = 0xFFFFFFFF,
};

enum ControlState : unsigned {
  ControlStateNormal = 0,
  ControlStateHighlighted = 1 << 0,
  ControlStateDisabled = 1 << 1,
  ControlStateSelected = 1 << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
 public:
  // The sender and the event that fired.
  using Action = std::function<void(Control& sender, unsigned event)>;

  explicit Control(const Rect& frame = Rect());

  // Adds an action for the events (a mask); returns a token for removeTarget.
  uint64_t addTarget(Action action, unsigned events);
  void removeTarget(uint64_t token);
  void removeAllTargets();
  // Runs the actions registered for any of `events`, in the order they were added.
  void sendActionsForControlEvents(unsigned events);
  size_t targetCount() const { return targets_.size(); }

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  unsigned state() const;  // ControlState bits
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a);
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a);

  // Tracking: touch down highlights; drags inside/outside (within 70 points of the bounds count as
  // inside) update the highlight; touch up inside / outside; cancel.
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;
  View* hitTest(Point p, const Event* event) override;  // none while disabled

 protected:
  // Hooks for subclasses (return false from begin to refuse tracking).
  virtual bool beginTracking(const Touch& touch) { return true; }
  virtual bool continueTracking(const Touch& touch) { return true; }
  virtual void endTracking(const Touch* touch) {}
  virtual void stateChanged() { setNeedsDisplay(); }

 private:
  bool insideForTracking(Point p) const;
  struct Target {
    uint64_t token;
    unsigned events;
    Action action;
  };
  std::vector<Target> targets_;
  uint64_t nextToken_ = 1;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace ui
