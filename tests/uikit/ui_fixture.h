#pragma once
// Common set-up of the toolkit tests: a virtual clock, a clean run loop and application.
#include <gtest/gtest.h>

#include "fnd/clock.h"
#include "fnd/runloop.h"
#include "toolkit_test_env.h"
#include "ui/uikit.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.begin();
    clock_ = env_.clock();
    ui::configureDevice(ui::DeviceConfig{});
  }
  void TearDown() override { env_.end(); }
  double now() const { return clock_->now(); }
  void run(double seconds) { fnd::RunLoop::main().runFor(seconds); }
  std::shared_ptr<fnd::VirtualClock> clock_;

 private:
  qvtest::ToolkitEnv env_;
};
