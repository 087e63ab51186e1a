#pragma once
// Common set-up of the toolkit tests: a virtual clock, a clean run loop and application.
#include <gtest/gtest.h>

#include "fnd/clock.h"
#include "fnd/runloop.h"
#include "ui/uikit.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<fnd::VirtualClock>();
    fnd::setClock(clock_);
    fnd::RunLoop::main().adoptCurrentThread();
    fnd::RunLoop::main().reset();
    ui::Animator::shared().reset();
    ui::Application::shared().reset();
    ui::configureDevice(ui::DeviceConfig{});
  }
  void TearDown() override {
    ui::Animator::shared().reset();
    ui::Application::shared().reset();
    fnd::RunLoop::main().reset();
    fnd::setClock(nullptr);
  }
  double now() const { return clock_->now(); }
  void run(double seconds) { fnd::RunLoop::main().runFor(seconds); }
  std::shared_ptr<fnd::VirtualClock> clock_;
};
