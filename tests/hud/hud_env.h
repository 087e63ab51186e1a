#pragma once
// Surroundings for the overlay's tests: a virtual clock, the main run loop on the test's thread,
// a phone screen (320 x 568 points), the app's own window below the overlay (it records the
// touches it gets), and a fresh shared overlay view for every test.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "OVProgressHUD.h"
#include "core_test_access.h"
#include "fnd/clock.h"
#include "fnd/log.h"
#include "fnd/notifications.h"
#include "fnd/runloop.h"
#include "gfx/image.h"
#include "log_capture.h"
#include "ui/application.h"
#include "ui/layer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace hudtest {

// A view that takes touches and counts the ones that begin on it.
class TouchCounter : public ui::View {
 public:
  using ui::View::View;
  int began = 0;
  void touchesBegan(const ui::Touches&, const ui::Event&) override { ++began; }
};

inline const char* const kNotificationNames[] = {
    "UIApplicationDidChangeStatusBarOrientationNotification", "UIKeyboardWillHideNotification",
    "UIKeyboardDidHideNotification", "UIKeyboardWillShowNotification", "UIKeyboardDidShowNotification"};

class HudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<fnd::VirtualClock>(1000.0);
    fnd::setClock(clock_);
    fnd::RunLoop::main().adoptCurrentThread();
    fnd::RunLoop::main().reset();
    ui::Animator::shared().reset();
    ui::Application::shared().reset();
    fnd::NotificationCenter::defaultCenter().reset();
    OVProgressHUDTestAccess::resetSharedView();
    OVProgressHUDTestAccess::setTextMeasurer(nullptr);

    appWindow_ = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    appWindow_->setBackgroundColor(gfx::Color::white());
    appView_ = std::make_shared<TouchCounter>(appWindow_->bounds());
    appWindow_->addSubview(appView_);
    appWindow_->makeKeyAndVisible();
  }

  void TearDown() override {
    fnd::RunLoop::main().runFor(10);
    OVProgressHUDTestAccess::resetSharedView();
    OVProgressHUDTestAccess::setTextMeasurer(nullptr);
    ui::Application::shared().reset();
    appView_.reset();
    appWindow_.reset();
    fnd::RunLoop::main().reset();
    ui::Animator::shared().reset();
    fnd::setClock(std::make_shared<fnd::RealClock>());
  }

  // Runs the queued blocks (no time passes).
  void turn() { fnd::RunLoop::main().drain(); }
  // Lets `seconds` of clock time pass, firing timers and ending animations on the way.
  void run(double seconds) { fnd::RunLoop::main().runFor(seconds); }
  double now() const { return fnd::clock()->now(); }

  std::shared_ptr<OVProgressHUD> hud() { return OVProgressHUD::sharedView(); }

  // A tap on the screen: did the app's view get it?
  bool appGetsTouchAt(ui::Point p) {
    int before = appView_->began;
    ui::Application::shared().sendTouch(ui::TouchPhase::Began, p);
    ui::Application::shared().sendTouch(ui::TouchPhase::Ended, p);
    return appView_->began > before;
  }

  size_t observerCount() const {
    size_t n = 0;
    for (const char* name : kNotificationNames) n += fnd::NotificationCenter::defaultCenter().observerCount(name);
    return n;
  }

  qvtest::LogCapture quiet_;  // the overlay's traces stay out of the test output
  std::shared_ptr<fnd::VirtualClock> clock_;
  std::shared_ptr<ui::Window> appWindow_;
  std::shared_ptr<TouchCounter> appView_;
};

inline bool near(double a, double b, double eps = 1e-4) { return std::fabs(a - b) <= eps; }

}  // namespace hudtest
