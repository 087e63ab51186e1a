#pragma once
// A stand-in application delegate until the real one is wired in: one window with the main
// screen's bounds and a dark root view that says "Quorbel".
#include <memory>

#include "ui/application.h"
#include "ui/view_controller.h"
#include "ui/window.h"

class PlaceholderDelegate : public ui::ApplicationDelegate {
 public:
  bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions& options) override;
  bool handleOpenURL(ui::Application& app, const ui::OptionalURL& url) override;
  bool openURL(ui::Application& app, const ui::OptionalURL& url, const std::optional<std::string>& sourceApplication,
               const std::any& annotation) override;

  const std::shared_ptr<ui::Window>& window() const { return window_; }

  // The root view's colour and the label's (tests look for them on screen).
  static gfx::Color backgroundColor() { return gfx::Color::rgb255(24, 32, 48); }
  static gfx::Color textColor() { return gfx::Color::rgb255(240, 200, 64); }

 private:
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
};
