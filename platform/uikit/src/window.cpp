/*
 * Implements a top-level view that starts hidden, stays registered with the shared application
 * while it lives, and hosts the view of one root controller. Showing and hiding go through
 * setHidden, which wraps the change in the controller's appearance callbacks. Key status is not
 * stored here: the application holds it, and the window sets and compares it there.
 */
#include "ui/window.h"

#include "internal.h"
#include "ui/application.h"
#include "ui/view_controller.h"

namespace ui {

Window::Window(const Rect& frame) : View(frame) {
  window_ = this;
  View::setHidden(true);
  Application::shared().addWindow(this);
}

Window::~Window() {
  // Subviews leave the window before it goes.
  if (root_ && root_->viewIfLoaded() && root_->viewIfLoaded()->superview() == this)
    root_->viewIfLoaded()->removeFromSuperview();
  Application::shared().removeWindow(this);
  detail::markDirty();
}

void Window::setWindowLevel(WindowLevel l) {
  level_ = l;
  detail::markDirtyTree(this);
}

void Window::setHidden(bool h) {
  // The old state decides, so setting the same value twice sends no appearance callbacks. The will
  // calls precede the change, the did calls follow it.
  bool was = isHidden();
  if (was && !h && root_) root_->viewWillAppear(false);
  if (!was && h && root_) root_->viewWillDisappear(false);
  View::setHidden(h);
  if (was && !h) {
    Application::shared().windowShown(this);
    if (root_) root_->viewDidAppear(false);
  }
  if (!was && h && root_) root_->viewDidDisappear(false);
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() { Application::shared().setKeyWindow(this); }

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
  if (vc == root_) return;
  if (root_) {
    // A view that has since moved to another parent is left there.
    if (View* old = root_->viewIfLoaded(); old && old->superview() == this) old->removeFromSuperview();
  }
  root_ = std::move(vc);
  if (!root_) return;
  auto v = root_->view();
  v->setFrame(bounds());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addSubview(v);
}

Point Window::convertPointToScreen(Point p) const { return transformToScreen().apply(p); }
Point Window::convertPointFromScreen(Point p) const { return transformToScreen().inverted().apply(p); }

}  // namespace ui
