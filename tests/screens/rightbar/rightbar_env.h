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
#include "client_test_env.h"
#include "core_test_access.h"
#include "fnd/clock.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "fnd/paths.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "screen_test_host.h"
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
class HostDelegate : public qvtest::WindowHost {
 public:
  std::shared_ptr<QVRightBarController> bar;

 protected:
  void fill(ui::View& rootView) override {
    const ui::Rect screen = ui::Screen::main().bounds();
    bar = std::make_shared<QVRightBarController>(QVRightBarController::kNib);
    rootView.addSubview(bar->view());
    bar->view()->setFrame(ui::Rect(screen.size.width - 50, 0, 50, screen.size.height));
  }
};

using qvtest::HudCall;

// Records the overlay's calls (the countdown's left out).
class HudRecorder : public qvtest::HudRecorder {
 public:
  HudRecorder() : qvtest::HudRecorder(Countdown::Skip) {}
  // The last dismissal (success or error) as "op:text".
  std::string lastResult() const {
    auto d = lastDismissal();
    return d ? d->op + ":" + d->text.value_or("") : "";
  }
};

using qvtest::setServer;
using qvtest::setSetting;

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
    env_.begin("qv-rightbar", keychainOverride_);
    keychain_ = env_.keychain();
    OVProgressHUDTestAccess::resetSharedView();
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

  // The next start of the program on the same settings file (written through first); the server
  // settings and flags carry over, the keychain starts empty.
  void restartOnSameSettings(backend::Headless::Config config = {}) {
    ASSERT_TRUE(fnd::Defaults::standard().synchronize());
    const std::string settings = fileText(defaultsFile());
    restart(config, false);
    {
      std::ofstream out(defaultsFile(), std::ios::binary);
      out << settings;
    }
    fnd::Defaults::standard().reload();
    launch();
  }

  void TearDown() override { finish(); }

  void finish() {
    if (!h_) return;
    ui::Application::shared().setURLOpener(nullptr);
    qvtest::ClientEnv::settleClient(30);
    host_.reset();
    hud_.reset();
    h_.reset();
    OVProgressHUDTestAccess::resetSharedView();
    fnd::setResourceDir("");
    env_.end();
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
  const std::filesystem::path& configDir() const { return env_.configDir(); }
  std::filesystem::path defaultsFile() const { return env_.configDir() / "defaults.plist"; }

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

  // Launches against a daemon (not a first run) and lets the bar's 3 s init connect the client.
  void launchConnected(const std::string& host, int port, const std::string& user, const std::string& password,
                       int timeout) {
    start(backend::Headless::Config{}, false);
    setServer(host, port, user, password, timeout);
    fnd::Defaults::standard().setString("SavedVersion", "1.0");
    setSetting("Version", "1.0");
    launch();
    h().runFor(3.1);
    ASSERT_TRUE(fnd::waitForThreads(30));
    ASSERT_TRUE(QVTrans::isConnected());
    waitUntilQuiet();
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
  qvtest::ClientEnv env_;
  std::shared_ptr<kc::Store> keychainOverride_;
  std::optional<backend::Headless> h_;
  std::optional<HudRecorder> hud_;
  std::shared_ptr<HostDelegate> host_;
};

}  // namespace rbtest
