#pragma once
// Surroundings shared by the tests of the daemon client and of the screens: a fresh settings folder,
// an in-memory keychain (and no password held from an earlier test's run), the daemon client reset,
// the overlay's calls recorded, the server settings written as the settings panel writes them.
// Header only; its users link quorbel_core.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OVProgressHUD.h"
#include "QVPassword.h"
#include "QVTranmission.h"
#include "core_test_access.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "fnd/paths.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "settings_entries.h"
#include "temp_dir.h"

namespace qvtest {

// One setting in the standard defaults, as the settings panel stores it.
inline void setSetting(const std::string& key, const std::string& value) {
  setSettingEntry(fnd::Defaults::standard(), key, value);
}

// The client's server settings in the standard defaults.
inline void setServer(const std::string& host, int port, const std::string& user = "",
                      const std::string& password = "", int timeout = 10, bool useSSL = false) {
  setServerEntries(fnd::Defaults::standard(), host, port, user, password, timeout, useSSL);
}

// Connects the client through the facade with the stored settings and waits (real time) for the
// attempt to end. True when connected.
inline bool connectClient(double seconds) {
  QVTrans::init();
  bool ended = fnd::waitForThreads(seconds);
  return ended && QVTrans::isConnected();
}

struct HudCall {
  std::string op;
  std::optional<std::string> text;
  double delay = -1;
};

// Records the overlay's calls while it lives (the countdown's "setTimeout" calls too, unless told
// to leave them out).
class HudRecorder {
 public:
  enum class Countdown { Record, Skip };

  explicit HudRecorder(Countdown countdown = Countdown::Record) {
    const bool skip = countdown == Countdown::Skip;
    OVProgressHUDTestAccess::setCallListener([this, skip](const std::string& op, const OVText& text, double delay) {
      if (skip && op == "setTimeout") return;
      std::lock_guard lock(mu_);
      calls_.push_back({op, text, delay});
    });
  }
  ~HudRecorder() { OVProgressHUDTestAccess::setCallListener(nullptr); }
  HudRecorder(const HudRecorder&) = delete;
  HudRecorder& operator=(const HudRecorder&) = delete;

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
  // The countdown's texts, "(null)" for a cleared one.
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
  // The last dismissal (success or error), none when none came.
  std::optional<HudCall> lastDismissal() const {
    auto all = calls();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->op == "dismissWithSuccess" || it->op == "dismissWithError") return *it;
    return std::nullopt;
  }
  bool has(const std::string& op, const std::string& text) const {
    for (auto& c : calls())
      if (c.op == op && c.text == text) return true;
    return false;
  }
  // "op:text" of every call, in order.
  std::vector<std::string> trace() const {
    std::vector<std::string> out;
    for (auto& c : calls()) out.push_back(c.op + ":" + c.text.value_or("(null)"));
    return out;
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

// The settings and the keychain a test runs against: begin() makes a fresh settings folder (named
// after `tag`), fresh standard defaults read from it, an in-memory keychain as the default store (or
// the store given) and a reset daemon client; end() puts the previous store back, drops the defaults
// and removes the folder. The test resets the rest (client threads, overlay, screen) in between, in
// its own order.
class ClientEnv {
 public:
  void begin(const std::string& tag, std::shared_ptr<kc::Store> store = nullptr) {
    config_.emplace(tag);
    fnd::setConfigDir(config_->path());
    fnd::Defaults::resetStandard();
    keychain_ = std::make_shared<kc::MemoryStore>();
    previousStore_ = kc::setDefaultStore(store ? std::move(store) : std::shared_ptr<kc::Store>(keychain_));
    QVPassword::forgetRunPassword();
    QVTransTestAccess::reset();
  }
  void end() {
    QVPassword::forgetRunPassword();
    kc::setDefaultStore(previousStore_);
    previousStore_.reset();
    keychain_.reset();
    fnd::Defaults::resetStandard();
    config_.reset();
  }

  // Waits for the client's background threads (a failure if they do not end) and resets the client.
  static void settleClient(double seconds = 30) {
    EXPECT_TRUE(fnd::waitForThreads(seconds));
    QVTransTestAccess::reset();
  }

  bool active() const { return config_.has_value(); }
  const std::filesystem::path& configDir() const { return config_->path(); }
  // The fresh in-memory keychain (the default store unless begin() was given another).
  const std::shared_ptr<kc::MemoryStore>& keychain() const { return keychain_; }

 private:
  std::optional<TempDir> config_;
  std::shared_ptr<kc::Store> previousStore_;
  std::shared_ptr<kc::MemoryStore> keychain_;
};

}  // namespace qvtest
