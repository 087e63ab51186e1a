#pragma once
// The base of the toolkit's objects, and the responder chain (touches, first responder, keys).
#include <memory>
#include <string>
#include <vector>

#include "gfx/geometry.h"

namespace ui {

using gfx::AffineTransform;
using gfx::EdgeInsets;
using gfx::Float;
using gfx::Point;
using gfx::Rect;
using gfx::Size;
using gfx::Transform3D;

class Object {
 public:
  virtual ~Object() = default;
  // The class name of the dynamic type, demangled ("ui::Window", "QVTorrentListCell").
  std::string className() const;
  // "<ClassName: 0x...>" (views add their frame).
  virtual std::string description() const;
};

class View;
class Window;
class Responder;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger (the backends have one: the mouse or an injected touch).
class Touch {
 public:
  TouchPhase phase = TouchPhase::Began;
  double timestamp = 0;       // fnd::clock() seconds
  int tapCount = 1;           // taps in quick succession at about the same place
  Point windowLocation;       // in the window's coordinates
  Point previousWindowLocation;
  Window* window = nullptr;   // the window that took the touch (non-owning)
  std::weak_ptr<View> view;   // the view hit when the touch began

  // The location in `v`'s coordinates (the window's when v is null).
  Point locationInView(const View* v) const;
  Point previousLocationInView(const View* v) const;
};

using Touches = std::vector<std::shared_ptr<Touch>>;

struct Event {
  double timestamp = 0;
  Touches allTouches;
};

// Keys the backends deliver to the first responder.
enum class Key { Other, Return, Backspace, Delete, Tab, Escape, Left, Right, Up, Down, Home, End };

class Responder : public Object {
 public:
  // The next responder: a view's controller (when it is a controller's view) or its superview;
  // a controller's view's superview; none for a window.
  virtual Responder* nextResponder() const { return nullptr; }

  // Touches go to the view that was hit; the default forwards to the next responder.
  virtual void touchesBegan(const Touches& touches, const Event& event);
  virtual void touchesMoved(const Touches& touches, const Event& event);
  virtual void touchesEnded(const Touches& touches, const Event& event);
  virtual void touchesCancelled(const Touches& touches, const Event& event);

  // First responder (one for the application; text fields take it).
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Makes this the first responder (asking the current one to resign first); false when refused.
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;

  // Typing delivered to the first responder; the defaults forward to the next responder.
  virtual void insertText(const std::string& text);
  virtual void keyPressed(Key key);

  ~Responder() override;
};

}  // namespace ui
