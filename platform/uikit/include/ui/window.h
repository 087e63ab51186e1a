#pragma once
// Windows: top-level views placed on the screen at a level. A window joins the application's
// window list when it is made and leaves it when it is destroyed.
#include <memory>

#include "ui/view.h"

namespace ui {

class ViewController;

using WindowLevel = float;
inline constexpr WindowLevel kWindowLevelNormal = 0;
inline constexpr WindowLevel kWindowLevelStatusBar = 1000;
inline constexpr WindowLevel kWindowLevelAlert = 2000;

class Window : public View {
 public:
  // The frame is in screen coordinates. A new window is hidden.
  explicit Window(const Rect& frame = Rect());
  ~Window() override;

  WindowLevel windowLevel() const { return level_; }
  void setWindowLevel(WindowLevel l);

  // Shows the window (in front of the others of its level) and makes it the key window.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  void setHidden(bool h) override;
  // Virtual hooks when key status changes.
  virtual void becomeKeyWindow() {}
  virtual void resignKeyWindow() {}

  // The root view controller (owned): its view is put into the window, sized to its bounds
  // and resized with it.
  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<ViewController> vc);

  // Screen and window coordinates.
  Point convertPointToScreen(Point p) const;
  Point convertPointFromScreen(Point p) const;

  // Order among visible windows of the same level (larger is further front).
  uint64_t orderStamp() const { return order_; }

  Responder* nextResponder() const override { return nullptr; }

 private:
  friend class Application;
  WindowLevel level_ = kWindowLevelNormal;
  std::shared_ptr<ViewController> root_;
  uint64_t order_ = 0;
};

}  // namespace ui
