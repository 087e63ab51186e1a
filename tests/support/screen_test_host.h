#pragma once
// The application delegate of the screen tests: one window the size of the screen with a plain root
// view controller, made key and visible once a subclass has put its views into the root view.
// Header only; its users link the user interface library.
#include <memory>

#include "ui/application.h"
#include "ui/screen.h"
#include "ui/view_controller.h"
#include "ui/window.h"

namespace qvtest {

class WindowHost : public ui::ApplicationDelegate {
 public:
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;

  bool didFinishLaunching(ui::Application&, const ui::LaunchOptions&) override {
    window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    fill(*root->view());
    window->makeKeyAndVisible();
    return true;
  }
  ui::View& view() { return *root->view(); }

 protected:
  // Puts the test's views into the root view, before the window shows.
  virtual void fill(ui::View& rootView) {}
};

}  // namespace qvtest
