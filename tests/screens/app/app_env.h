#pragma once
// Surroundings of the start-up tests: the real application delegate launched on the headless
// backend (virtual clock) as a tablet or phone of a given system version, a fresh settings folder
// with the client pointed at a closed loopback port, an in-memory keychain, a fresh overlay and
// client, and background threads waited for at the end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OVProgressHUD.h"
#include "QVAppDelegate.h"
#include "QVTranmission.h"
#include "ads/banner_view.h"
#include "backend/headless.h"
#include "client_test_env.h"
#include "core_test_access.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "fnd/log.h"
#include "fnd/paths.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "ports.h"
#include "temp_dir.h"
#include "ui/application.h"

namespace apptest {

using qvtest::setSetting;

class AppTest : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }

  // Prepares the settings (before()), then launches the delegate on the device.
  void launch(backend::DeviceKind device, const std::string& systemVersion, const ui::LaunchOptions& options = {},
              const std::function<void()>& before = {}, double scale = 1.0) {
    stop();
    env_.begin("qv-app");
    OVProgressHUDTestAccess::resetSharedView();
    ads::BannerView::resetOutcome();
    // Not a first run, and a daemon address where nothing listens (connections fail at once).
    setSetting("IP Address", "127.0.0.1");
    setSetting("Port", std::to_string(closedPort()));
    setSetting("UseSSL", "False");
    setSetting("Timeout", "2");
    qvtest::markNotFirstRun(fnd::Defaults::standard());
    if (before) before();
    backend::Headless::Config c;
    c.device = device;
    c.systemVersion = systemVersion;
    c.scale = scale;
    h_.emplace(c);
    app_ = std::make_shared<QVAppDelegate>();
    if (onLog_) {
      // Sees every line as it is written, then hands it on to the recorder.
      auto next = std::make_shared<fnd::LogSink>();
      auto hook = onLog_;
      *next = fnd::setLogSink([hook, next](const std::string& line) {
        hook(line);
        if (*next) (*next)(line);
      });
      previousSink_ = *next;
      sinkInstalled_ = true;
    }
    launched_ = h_->launch(app_, options);
  }

  void stop() {
    if (!h_) return;
    // The hook may hold a test's locals: it goes first, before the client's threads end.
    if (sinkInstalled_) fnd::setLogSink(previousSink_);
    sinkInstalled_ = false;
    onLog_ = nullptr;
    qvtest::ClientEnv::settleClient(30);
    app_.reset();
    h_.reset();
    OVProgressHUDTestAccess::resetSharedView();
    ads::BannerView::resetOutcome();
    env_.end();
  }

  static int closedPort() {
    static int port = qvtest::freeLoopbackPort();
    return port;
  }

  backend::Headless& h() { return *h_; }
  QVAppDelegate& app() { return *app_; }
  // The delegate being launched (from before didFinishLaunching on), or none.
  QVAppDelegate* live() const { return app_.get(); }
  bool launched() const { return launched_; }
  // Called for every log line while the app runs (set before launch).
  void onLog(std::function<void(const std::string&)> f) { onLog_ = std::move(f); }

  // The log lines so far that contain `needle`.
  size_t logCount(const std::string& needle) {
    size_t n = 0;
    for (const auto& l : h().logLines())
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }

 private:
  qvtest::ClientEnv env_;
  std::optional<backend::Headless> h_;
  std::shared_ptr<QVAppDelegate> app_;
  std::function<void(const std::string&)> onLog_;
  fnd::LogSink previousSink_;
  bool sinkInstalled_ = false;
  bool launched_ = false;
};

}  // namespace apptest
