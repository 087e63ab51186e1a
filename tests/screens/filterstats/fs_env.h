#pragma once
// Surroundings of the filter bar and statistics panel tests: a headless screen on the virtual clock
// with one window whose root view the test fills, a fresh settings folder, an in-memory keychain,
// a fresh overlay and daemon client, and background threads waited for at the end.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "OVProgressHUD.h"
#include "QVTranmission.h"
#include "backend/headless.h"
#include "client_test_env.h"
#include "core_test_access.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "fnd/paths.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "screen_test_host.h"
#include "temp_dir.h"
#include "ui/application.h"
#include "ui/screen.h"
#include "ui/view_controller.h"
#include "ui/window.h"

namespace fstest {

// One window with a plain root view.
using HostDelegate = qvtest::WindowHost;

using qvtest::setServer;
using qvtest::setSetting;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { start(backend::Headless::Config{}); }

  void start(backend::Headless::Config config) {
    env_.begin("qv-filterstats");
    OVProgressHUDTestAccess::resetSharedView();
    h_.emplace(config);
    host_ = std::make_shared<HostDelegate>();
    ASSERT_TRUE(h_->launch(host_));
  }

  void TearDown() override {
    qvtest::ClientEnv::settleClient(30);
    host_.reset();
    h_.reset();
    OVProgressHUDTestAccess::resetSharedView();
    env_.end();
  }

  backend::Headless& h() { return *h_; }
  ui::View& rootView() { return host_->view(); }

  // Connects the client through the facade with the stored settings and waits (real time) for the
  // attempt to end. True when connected.
  bool connectClient(double seconds = 20) { return qvtest::connectClient(seconds); }

 private:
  qvtest::ClientEnv env_;
  std::optional<backend::Headless> h_;
  std::shared_ptr<HostDelegate> host_;
};

}  // namespace fstest
