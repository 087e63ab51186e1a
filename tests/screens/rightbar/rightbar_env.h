#pragma once
// Surroundings of the right bar and settings tests: a headless screen on the virtual clock with one
// window whose root view holds the bar (placed as the application delegate places it), a fresh
// settings folder, an in-memory keychain unless a test brings its own, the overlay's calls recorded,
// the daemon client reset and its threads waited for at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "OVProgressHUD.h"
#include "QVRightBarController.h"
#include "QVSettingsController.h"
#include "QVSettingsStore.h"
#include "QVSettingsViewController.h"
#include "QVTranmission.h"
#include "backend/headless.h"
#include "fnd/clock.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "fnd/paths.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "temp_dir.h"
#include "ui/application.h"
#include "ui/render.h"
#include "ui/screen.h"
#include "ui/table_view.h"
#include "ui/text_field.h"
#include "ui/view_controller.h"
#include "ui/window.h"

namespace rbtest {

// The main screen stand-in: one window with a plain root view; the bar's view on top of it with the
// frame of a right-hand placeholder.
class HostDelegate : public ui::ApplicationDelegate {
 public:
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<QVRightBarController> bar;
  bool didFinishLaunching(ui::Application&, const ui::LaunchOptions&) override {
    const ui::Rect screen = ui::Screen::main().bounds();
    window = std::make_shared<ui::Window>(screen);
    root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    bar = std::make_shared<QVRightBarController>(QVRightBarController::kNib);
    root->view()->addSubview(bar->view());
    bar->view()->setFrame(ui::Rect(screen.size.width - 50, 0, 50, screen.size.height));
    window->makeKeyAndVisible();
    return true;
  }
};

struct HudCall {
  std::string op;
  std::optional<std::string> text;
};

class HudRecorder {
 public:
  HudRecorder() {
    OVProgressHUD::setCallListener([this](const std::string& op, const OVText& text, double) {
      if (op == "setTimeout") return;
      std::lock_guard lock(mu_);
      calls_.push_back({op, text});
    });
  }
  ~HudRecorder() { OVProgressHUD::setCallListener(nullptr); }
  std::vector<HudCall> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // "op:text" of every call, in order.
  std::vector<std::string> trace() const {
    std::vector<std::string> out;
    for (auto& c : calls()) out.push_back(c.op + ":" + c.text.value_or("(null)"));
    return out;
  }
  // The last dismissal (success or error) as "op:text".
  std::string lastResult() const {
    auto all = calls();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->op == "dismissWithSuccess" || it->op == "dismissWithError") return it->op + ":" + it->text.value_or("");
    return "";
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
                      const std::string& password = "", int timeout = 10) {
  setSetting("IP Address", host);
  setSetting("Port", std::to_string(port));
  setSetting("Username", user);
  setSetting("Password", password);
  setSetting("UseSSL", "False");
  setSetting("Timeout", std::to_string(timeout));
}

inline std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::optional<std::string> storedValue(const std::string& key) { return QVSettingsStore::value(key); }

class RightBarTest : public ::testing::Test {
 protected:
  void SetUp() override { start(backend::Headless::Config{}); }

  // A store (kc) to use instead of a fresh in-memory one; call before start().
  void useKeychain(std::shared_ptr<kc::Store> store) { keychainOverride_ = std::move(store); }

  // Everything but the launch (so a test can prepare the store first).
  void start(backend::Headless::Config config, bool launchNow = true) {
    config_.emplace("qv-rightbar");
    fnd::setConfigDir(config_->path());
    fnd::Defaults::resetStandard();
    keychain_ = std::make_shared<kc::MemoryStore>();
    previousStore_ = kc::setDefaultStore(keychainOverride_ ? keychainOverride_ : keychain_);
    QVTrans::reset();
    OVProgressHUD::resetSharedView();
    h_.emplace(config);
    hud_.emplace();
    if (launchNow) launch();
  }
  void launch() {
    host_ = std::make_shared<HostDelegate>();
    ASSERT_TRUE(h_->launch(host_));
  }
  // Starts again on another device (drops the first set-up).
  void restart(backend::Headless::Config config, bool launchNow = true) {
    finish();
    start(config, launchNow);
  }

  void TearDown() override { finish(); }

  void finish() {
    if (!h_) return;
    ui::Application::shared().setURLOpener(nullptr);
    EXPECT_TRUE(fnd::waitForThreads(30));
    QVTrans::reset();
    host_.reset();
    hud_.reset();
    h_.reset();
    OVProgressHUD::resetSharedView();
    kc::setDefaultStore(previousStore_);
    fnd::Defaults::resetStandard();
    fnd::setResourceDir("");
    config_.reset();
  }

  backend::Headless& h() { return *h_; }
  // Lays the screen out as a redraw would (the headless backend lays out only when it draws).
  void settle() { ui::displayNow(); }
  bool tap(const std::string& target) {
    settle();
    return h().tap(target);
  }
  bool showing(const std::string& text) {
    settle();
    return h().isShowingText(text);
  }
  ui::View* find(const std::string& target) {
    settle();
    return h().findView(target);
  }
  HudRecorder& hud() { return *hud_; }
  QVRightBarController& bar() { return *host_->bar; }
  ui::View& rootView() { return *host_->root->view(); }
  const std::filesystem::path& configDir() const { return config_->path(); }
  std::filesystem::path defaultsFile() const { return config_->path() / "defaults.plist"; }

  // The bar's cell showing a command id, none when no visible cell does.
  QVRightBarCell* cellWithID(int32_t id) {
    auto* table = bar().tableView();
    for (auto* c : table->visibleCells())
      if (auto* cell = dynamic_cast<QVRightBarCell*>(c); cell && cell->getRightBarID() == id) return cell;
    return nullptr;
  }
  // Taps the bar's row of a command (scrolled into view first).
  bool tapCommand(int32_t id) {
    auto* table = bar().tableView();
    const auto& ids = bar().rightBarID();
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    ui::IndexPath path(0, static_cast<int>(it - ids.begin()));
    table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
    settle();
    auto* cell = table->cellForRowAtIndexPath(path);
    if (!cell) return false;
    ui::Rect onScreen = cell->convertRectTo(cell->bounds(), nullptr);
    h().tapAt(gfx::Point(onScreen.origin.x + onScreen.size.width / 2, onScreen.origin.y + onScreen.size.height / 2));
    return true;
  }

  // Waits for the client's threads, then until the overlay has faded out.
  void waitUntilQuiet() {
    EXPECT_TRUE(fnd::waitForThreads(20));
    EXPECT_TRUE(h().runUntil([] { return !OVProgressHUD::isVisible(); }, 10));
    h().runFor(0.5);
  }

  // Opens the settings panel through the bar and lets its slide finish.
  QVSettingsViewController* openSettings() {
    bar().doSettings();
    h().runFor(0.6);
    settle();
    return bar().settingsViewController().get();
  }
  ui::TextField* field(const std::string& setting) {
    return dynamic_cast<ui::TextField*>(find("id:setting:" + setting));
  }
  // Taps a settings field and types into it (replacing its text).
  void typeInto(const std::string& setting, const std::string& text) {
    ASSERT_TRUE(tap("id:setting:" + setting)) << h().lastError();
    auto* f = field(setting);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->isEditing());
    while (f->hasText()) {
      f->keyPressed(ui::Key::End);
      h().key(ui::Key::Backspace);
    }
    h().type(text);
  }
  // Taps the panel's close button and lets the panel go.
  void closeSettings() {
    ASSERT_TRUE(tap("id:settings.close")) << h().lastError();
    h().runFor(0.7);
  }

  std::shared_ptr<kc::MemoryStore> keychain_;

 private:
  std::optional<qvtest::TempDir> config_;
  std::shared_ptr<kc::Store> previousStore_;
  std::shared_ptr<kc::Store> keychainOverride_;
  std::optional<backend::Headless> h_;
  std::optional<HudRecorder> hud_;
  std::shared_ptr<HostDelegate> host_;
};

}  // namespace rbtest
