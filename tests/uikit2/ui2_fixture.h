#pragma once
// Set-up of the scroll, table, text and control tests: a virtual clock, a clean run loop,
// application, keyboard and alerts, and a shown window over the screen to put views in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fnd/clock.h"
#include "fnd/notifications.h"
#include "fnd/runloop.h"
#include "toolkit_test_env.h"
#include "ui/alert_view.h"
#include "ui/keyboard.h"
#include "ui/pasteboard.h"
#include "ui/uikit.h"

class Ui2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.begin();
    clock_ = env_.clock();
    ui::Keyboard::shared().reset();
    ui::AlertView::dismissAllWithoutCallbacks();
    ui::Pasteboard::general().setStore(nullptr);
    ui::configureDevice(device());
    window_ = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    window_.reset();
    ui::AlertView::dismissAllWithoutCallbacks();
    ui::Keyboard::shared().reset();
    env_.end();
  }
  virtual ui::DeviceConfig device() const { return ui::DeviceConfig{}; }

  void run(double seconds) { fnd::RunLoop::main().runFor(seconds); }
  void drain() { fnd::RunLoop::main().drain(); }

  // One finger, in screen points; the clock moves `dt` between the touches.
  void touch(ui::TouchPhase phase, ui::Point p) { ui::Application::shared().sendTouch(phase, p); }
  void tap(ui::Point p) {
    touch(ui::TouchPhase::Began, p);
    touch(ui::TouchPhase::Ended, p);
    clock_->advance(1.0);  // the next tap is a new one, not a double tap
  }
  void drag(ui::Point from, ui::Point to, int steps = 10, double dt = 0) {
    touch(ui::TouchPhase::Began, from);
    for (int i = 1; i <= steps; ++i) {
      if (dt > 0) run(dt);
      touch(ui::TouchPhase::Moved, ui::Point(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
    }
    touch(ui::TouchPhase::Ended, to);
  }

  // Records the names of notifications.
  void observe(const char* name, std::vector<fnd::Notification>& into) {
    fnd::NotificationCenter::defaultCenter().addObserver(this, name,
                                                         [&into](const fnd::Notification& n) { into.push_back(n); });
  }

  std::shared_ptr<fnd::VirtualClock> clock_;
  std::shared_ptr<ui::Window> window_;

 private:
  qvtest::ToolkitEnv env_;
};
