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
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "fnd/paths.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "temp_dir.h"
#include "ui/application.h"
#include "ui/screen.h"
#include "ui/view_controller.h"
#include "ui/window.h"

namespace fstest {

// One window with a plain root view.
class HostDelegate : public ui::ApplicationDelegate {
 public:
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  bool didFinishLaunching(ui::Application&, const ui::LaunchOptions&) override {
    window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    return true;
  }
  ui::View& view() { return *root->view(); }
};

inline void setSetting(const std::string& key, const std::string& value) {
  fnd::json::Object entry;
  entry["Title"] = key;
  entry["Value"] = value;
  fnd::Defaults::standard().setObject(key, std::move(entry));
}

// The client's server settings (no SSL).
inline void setServer(const std::string& host, int port, const std::string& user = "",
                      const std::string& password = "", int timeout = 10) {
  setSetting("IP Address", host);
  setSetting("Port", std::to_string(port));
  setSetting("Username", user);
  setSetting("Password", password);
  setSetting("UseSSL", "False");
  setSetting("Timeout", std::to_string(timeout));
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { start(backend::Headless::Config{}); }

  void start(backend::Headless::Config config) {
    config_.emplace("qv-filterstats");
    fnd::setConfigDir(config_->path());
    fnd::Defaults::resetStandard();
    previousStore_ = kc::setDefaultStore(std::make_shared<kc::MemoryStore>());
    QVTrans::reset();
    OVProgressHUD::resetSharedView();
    h_.emplace(config);
    host_ = std::make_shared<HostDelegate>();
    ASSERT_TRUE(h_->launch(host_));
  }

  void TearDown() override {
    EXPECT_TRUE(fnd::waitForThreads(30));
    QVTrans::reset();
    host_.reset();
    h_.reset();
    OVProgressHUD::resetSharedView();
    kc::setDefaultStore(previousStore_);
    fnd::Defaults::resetStandard();
    config_.reset();
  }

  backend::Headless& h() { return *h_; }
  ui::View& rootView() { return host_->view(); }

  // Connects the client through the facade with the stored settings and waits (real time) for the
  // attempt to end. True when connected.
  bool connectClient(double seconds = 20) {
    QVTrans::init();
    return fnd::waitForThreads(seconds) && QVTrans::isConnected();
  }

 private:
  std::optional<qvtest::TempDir> config_;
  std::shared_ptr<kc::Store> previousStore_;
  std::optional<backend::Headless> h_;
  std::shared_ptr<HostDelegate> host_;
};

}  // namespace fstest
