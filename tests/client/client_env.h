#pragma once
// Per-test surroundings for the daemon client: a fresh settings folder, an in-memory keychain, the
// overlay's calls and the log captured, the facade reset, and background threads waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OVProgressHUD.h"
#include "QVTranmission.h"
#include "fnd/clock.h"
#include "fnd/defaults.h"
#include "fnd/http.h"
#include "fnd/log.h"
#include "fnd/paths.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "temp_dir.h"

namespace qvclient {

struct HudCall {
  std::string op;
  std::optional<std::string> text;
  double delay = -1;
};

// Records every overlay call.
class HudRecorder {
 public:
  HudRecorder() {
    OVProgressHUD::setCallListener([this](const std::string& op, const OVText& text, double delay) {
      std::lock_guard lock(mu_);
      calls_.push_back({op, text, delay});
    });
  }
  ~HudRecorder() { OVProgressHUD::setCallListener(nullptr); }
  std::vector<HudCall> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // The calls other than the countdown's.
  std::vector<HudCall> shows() const {
    std::vector<HudCall> out;
    for (auto& c : calls())
      if (c.op != "setTimeout") out.push_back(c);
    return out;
  }
  std::vector<std::string> timeouts() const {
    std::vector<std::string> out;
    for (auto& c : calls())
      if (c.op == "setTimeout") out.push_back(c.text.value_or("(null)"));
    return out;
  }
  std::optional<HudCall> last(const std::string& op) const {
    auto all = calls();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->op == op) return *it;
    return std::nullopt;
  }
  bool has(const std::string& op, const std::string& text) const {
    for (auto& c : calls())
      if (c.op == op && c.text == text) return true;
    return false;
  }
  // Waits (real time) until an overlay call `op` has come.
  bool waitFor(const std::string& op, double seconds = 10) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (last(op)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<HudCall> calls_;
};

inline void setSetting(const std::string& key, const std::string& value) {
  fnd::json::Object entry;
  entry["Title"] = key;
  entry["Value"] = value;
  fnd::Defaults::standard().setObject(key, std::move(entry));
}

inline void setServer(const std::string& host, int port, const std::string& user = "",
                      const std::string& password = "", bool ssl = false, int timeout = 10) {
  setSetting("IP Address", host);
  setSetting("Port", std::to_string(port));
  setSetting("Username", user);
  setSetting("Password", password);
  setSetting("UseSSL", ssl ? "True" : "False");
  setSetting("Timeout", std::to_string(timeout));
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test servers may write to a connection the client has dropped (a refused certificate).
    std::signal(SIGPIPE, SIG_IGN);
    fnd::RunLoop::main().adoptCurrentThread();
    fnd::RunLoop::main().reset();
    fnd::setClock(nullptr);
    config_.emplace("qv-client");
    fnd::setConfigDir(config_->path());
    fnd::Defaults::resetStandard();
    keychain_ = std::make_shared<kc::MemoryStore>();
    previousStore_ = kc::setDefaultStore(keychain_);
    QVTrans::reset();
    hud_.emplace();
    log_.emplace();
  }
  void TearDown() override {
    EXPECT_TRUE(fnd::waitForThreads(30));
    QVTrans::reset();
    fnd::RunLoop::main().reset();
    hud_.reset();
    log_.reset();
    kc::setDefaultStore(previousStore_);
    fnd::setClock(nullptr);
    fnd::http::setExtraCaFile("");
    fnd::Defaults::resetStandard();
    config_.reset();
  }

  // The engine, created (not connected) with the server settings read.
  std::shared_ptr<_QVTrans> makeEngine() {
    auto e = _QVTrans::create();
    e->initTransDaemonInfo();
    return e;
  }
  // The facade's engine made and marked connected with the given session id, without a handshake.
  std::shared_ptr<_QVTrans> connectedEngine(const std::string& sessionId = "sid") {
    auto e = makeEngine();
    e->setSessionID(sessionId);
    e->setConnected(true);
    QVTrans::setEngine(e);
    return e;
  }
  // Connects through the facade and waits for the attempt's end.
  bool connectThroughFacade(double seconds = 20) {
    QVTrans::init();
    bool ended = fnd::waitForThreads(seconds);
    return ended && QVTrans::isConnected();
  }

  HudRecorder& hud() { return *hud_; }
  fnd::LogCapture& log() { return *log_; }
  std::shared_ptr<kc::MemoryStore> keychain_;

 private:
  std::optional<qvtest::TempDir> config_;
  std::shared_ptr<kc::Store> previousStore_;
  std::optional<HudRecorder> hud_;
  std::optional<fnd::LogCapture> log_;
};

}  // namespace qvclient
