// The whole program, headless, against a real transmission-daemon, over several starts on one
// settings folder: the first start's settings panel comes back until it has been closed once, and
// only then does the list fill; a password typed where no keychain takes it still opens a daemon
// that requires one, and no file keeps it.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

class FirstStartEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // No session bus: no Secret Service, and the keychain answers "unavailable" at once.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  }

  // One start of the program on the settings folder, playing `script`.
  qvtest::ProcessResult run(const std::string& script) {
    qvtest::writeFile(dir_ / "s.txt", script);
    return qvtest::runProcess({QUORBEL_BIN, "--config-dir", config().string(), "--headless", "--script", "s.txt"}, 90,
                              dir_.path());
  }
  fs::path config() const { return dir_ / "config"; }
  fnd::Defaults settings() const { return fnd::Defaults(config() / "defaults.plist"); }
  std::string file(const std::string& name) const { return qvtest::readFile(dir_ / name); }
  // Keeps a snapshot where QV_SHOT_DIR says (CI collects them).
  void keep(const std::string& name, const std::string& as) const {
    if (const char* dir = std::getenv("QV_SHOT_DIR"))
      fs::copy_file(dir_ / name, fs::path(dir) / as, fs::copy_options::overwrite_existing);
  }

  qvtest::TempDir dir_{"qv-e2e-first"};
};

const fnd::json::Object* findById(const fnd::json::Value& v, const std::string& id) {
  const auto* o = v.if_object();
  if (!o) return nullptr;
  if (fnd::json::getString(*o, "id") == id) return o;
  if (const auto* subs = fnd::json::memberArray(*o, "subviews"))
    for (const auto& s : *subs)
      if (const auto* hit = findById(s, id)) return hit;
  return nullptr;
}

const fnd::json::Object* findInDump(const std::string& dump, const std::string& id, fnd::json::Value& holder) {
  auto tree = fnd::json::parse(dump);
  if (!tree || !tree->is_object()) return nullptr;
  holder = std::move(*tree);
  for (const auto& w : holder.as_object().at("windows").as_array())
    if (const auto* hit = findById(w, id)) return hit;
  return nullptr;
}

// Pixels inside a frame (points, scale 1) of a PNG that are dark like text or a mask's dots.
int darkPixels(const fs::path& png, const fnd::json::Array& frame) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  int n = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && frame.size() == 4) {
    cairo_surface_flush(s);
    const auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int x0 = int(fnd::json::toInt64(&frame[0])), y0 = int(fnd::json::toInt64(&frame[1]));
    const int fw = int(fnd::json::toInt64(&frame[2])), fh = int(fnd::json::toInt64(&frame[3]));
    for (int y = std::max(0, y0); y < std::min(h, y0 + fh); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x0 + fw); ++x) {
        uint32_t c = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        if (((c >> 16) & 255) < 110 && ((c >> 8) & 255) < 110 && (c & 255) < 110) ++n;
      }
  }
  cairo_surface_destroy(s);
  return n;
}

}  // namespace

// A fresh install pointed at a daemon with two torrents. Three starts that leave the panel open
// each open it again, with "FirstRun" at "2" and no "SavedVersion", while the list stays empty
// although the client connects; a fourth start closes the panel and the list fills; a fifth
// start opens no panel.
TEST_F(FirstStartEndToEnd, PanelReturnsUntilClosedOnceThenTheListFills) {
  qvtest::DaemonFixture daemon;
  for (const char* name : {"alpha-movie", "beta-album"}) daemon.addCompleteTorrent(name, {{"", 100000}});
  fs::create_directories(config());
  {
    fnd::Defaults d(config() / "defaults.plist");
    qvtest::setServerEntries(d, daemon.host(), daemon.port(), "", "", 10);
    ASSERT_TRUE(d.synchronize());
  }

  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    auto r = run("# the panel has slid in\n"
                 "wait-still id:settings.close\n"
                 "expect Server Preferences\n"
                 "snapshot panel.png\n"
                 "# connected, the client holds the list\n"
                 "wait-for-log finished updateAllTorrents\n"
                 "expect-log Daemon is connected\n"
                 "# the list polls every 2 s: in this time it would show what the client holds,\n"
                 "# and must not while the panel is open\n"
                 "wait 2.5\n"
                 "dump tree.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Settings view is loaded."), std::string::npos);
    const std::string tree = file("tree.json");
    EXPECT_EQ(tree.find("alpha-movie"), std::string::npos) << "the list polled before the panel was closed";
    fnd::Defaults after = settings();
    EXPECT_EQ(after.stringForKey("FirstRun"), std::optional<std::string>("2"));
    EXPECT_FALSE(after.objectForKey("SavedVersion"));
    keep("panel.png", "e2e-first-start-" + std::to_string(start) + ".png");
  }

  // The close comes once the panel's slide (1.5 s) has ended and no overlay (the connection's, at
  // 3 s) takes the touches.
  auto r = run("wait-tappable id:settings.close\n"
               "expect Server Preferences\n"
               "tap id:settings.close\n"
               "wait-for text:alpha-movie\n"
               "wait-for text:beta-album\n"
               "wait-gone class:OVProgressHUD\n"
               "snapshot filled.png\n"
               "expect alpha-movie\n"
               "expect beta-album\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  keep("filled.png", "e2e-first-start-closed.png");
  fnd::Defaults after = settings();
  EXPECT_EQ(after.stringForKey("FirstRun"), std::optional<std::string>("3"));
  EXPECT_EQ(after.stringForKey("SavedVersion"), std::optional<std::string>("1.0"));

  // The first connection attempt (3 s) comes after the start-up check (1 s) that opens the panel.
  r = run("wait-for-log updateFirstTime\nexpect-log Right Bar is loaded.\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Settings view is loaded."), std::string::npos) << r.output;
}

// No Secret Service: the password typed into the settings panel cannot be saved. The overlay says
// so, the next connection attempt still sends it and the daemon (which requires it) lets the client
// in, the field shows it masked at the next showing, and no file holds it.
TEST_F(FirstStartEndToEnd, PasswordWithoutKeychainServesTheRunAndIsNotSaved) {
  const std::string secret = "typed-Only 4 this run";
  qvtest::DaemonFixture daemon(qvtest::DaemonOptions::authenticated("admin", secret));
  daemon.addCompleteTorrent("gamma-file", {{"", 100000}});
  ASSERT_TRUE(qvtest::seedSettings(config(), [&](fnd::Defaults& d) {
    qvtest::setServerEntries(d, daemon.host(), daemon.port(), "admin", "", 10);
    d.removeObject("Password");  // the panel's loading makes the entry (the masked field) from the bundle
  }));

  auto r = run("# the first attempt, at 3 s, has no password: the daemon refuses it\n"
               "wait-for-log Failed to connect: unauthorized\n"
               "# its overlay takes the touches while it shows\n"
               "wait-tappable image:ios7_setting.png\n"
               "tap image:ios7_setting.png\n"
               "wait-tappable id:setting:Password\n"
               "tap id:setting:Password\n"
               "type " + secret + "\n"
               "tap id:settings.close\n"
               "wait-for text:Password not saved\n"
               "wait-still text:Password not saved\n"
               "snapshot not-saved.png\n"
               "expect Password not saved\n"
               "expect No keychain available\n"
               "# a refresh makes a new attempt with the edited settings\n"
               "wait-tappable image:ios7_refresh.png\n"
               "tap image:ios7_refresh.png\n"
               "wait-for text:gamma-file\n"
               "snapshot connected.png\n"
               "expect-log Daemon is connected\n"
               "expect gamma-file\n"
               "wait-tappable image:ios7_setting.png\n"
               "tap image:ios7_setting.png\n"
               "wait-still id:setting:Password\n"
               "dump masked.json\n"
               "snapshot masked.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  keep("not-saved.png", "e2e-password-not-saved.png");
  keep("connected.png", "e2e-password-connected.png");
  keep("masked.png", "e2e-password-masked.png");
  EXPECT_EQ(r.output.find(secret), std::string::npos) << "the log shows the password";
  EXPECT_NE(r.output.find("The keychain refused the password"), std::string::npos) << r.output;

  // The field at the next showing: secure, and not empty (its mask is drawn).
  const std::string dump = file("masked.json");
  EXPECT_EQ(dump.find(secret), std::string::npos);
  fnd::json::Value holder;
  const fnd::json::Object* field = findInDump(dump, "setting:Password", holder);
  ASSERT_NE(field, nullptr) << dump;
  EXPECT_TRUE(fnd::json::getBool(*field, "secure"));
  const auto* frame = fnd::json::memberArray(*field, "frame");
  ASSERT_TRUE(frame);
  EXPECT_GT(darkPixels(dir_ / "masked.png", *frame), 20);

  for (const auto& f : fs::recursive_directory_iterator(config())) {
    if (f.is_regular_file()) {
      EXPECT_EQ(qvtest::readFile(f.path()).find(secret), std::string::npos) << f.path();
    }
  }
  auto e = settings().dictionaryForKey("Password");
  ASSERT_TRUE(e);
  EXPECT_FALSE(fnd::json::member(*e, "Value"));
}

namespace {

// An entry with its row's control, as the settings panel stores it.
void setEntryWithControl(fnd::Defaults& d, const std::string& key, const std::string& value,
                         const std::string& valueType, const std::string& keyboard = "") {
  fnd::json::Object e;
  e["Title"] = key;
  e["Label"] = key;
  e["ValueType"] = valueType;
  e["KeyboardType"] = keyboard;
  e["DefaultValue"] = value;
  e["Value"] = value;
  d.setObject(key, std::move(e));
}

}  // namespace

// A settings folder its user cannot write (read-only; the program runs as an unprivileged user
// when the test is root, since root ignores modes): the program still runs and connects, each
// write the panel makes says "Settings not saved" with the reason, and the file keeps what it
// held. The lock file, made by an earlier start, is still taken. On a first start, closing the
// panel still counts for the run: the list fills.
TEST_F(FirstStartEndToEnd, SettingsThatCannotBeWrittenSaySoAndTheFileIsUnchanged) {
  const bool asNobody = ::geteuid() == 0;
  const uid_t uid = asNobody ? 65534 : ::geteuid();
  const gid_t gid = asNobody ? 65534 : ::getegid();
  const std::string setpriv = qvtest::findProgram("setpriv");
  if (asNobody && setpriv.empty()) GTEST_SKIP() << "setpriv (util-linux) is needed to run as nobody";
  // The program must be reachable by that user.
  if (asNobody && ::access(QUORBEL_BIN, R_OK | X_OK) != 0) GTEST_SKIP() << "the program is not executable by others";

  qvtest::DaemonFixture daemon;
  daemon.addCompleteTorrent("delta-readonly", {{"", 100000}});
  struct Case {
    std::string name;
    bool firstStart;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"edit", false,
       "wait-log 60 Daemon is connected\n"
       "wait-for text:delta-readonly\n"
       "wait-gone class:OVProgressHUD\n"
       "tap image:ios7_setting.png\n"
       "# the panel's loading stores the missing defaults: not saved\n"
       "wait-for text:Settings not saved\n"
       "expect Permission denied\n"
       "wait-gone class:OVProgressHUD\n"
       "tap id:setting:Timeout\n"
       "type 5\n"
       "tap id:setting:Port\n"
       "wait-log 10 timeoutChanged: 105\n"
       "wait-for text:Settings not saved\n"
       "wait-still text:Settings not saved\n"
       "snapshot shot.png\n"
       "expect Settings not saved\n"
       "expect Permission denied\n"
       "# a headless run opens no mail program\n"
       "tap id:setting:Author\n"
       "expect-log Headless: not opening mailto:quorbel-author@\n"},
      {"first-start", true,
       "# the panel opens by itself and cannot store its defaults\n"
       "wait-for text:Settings not saved\n"
       "expect Permission denied\n"
       "wait-log 60 Daemon is connected\n"
       "wait-tappable id:settings.close\n"
       "tap id:settings.close\n"
       "wait-for text:delta-readonly\n"
       "snapshot shot.png\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = dir_ / ("home-" + c.name);
    const fs::path cfg = home / "config";
    fs::create_directories(cfg);
    {
      fnd::Defaults d(cfg / "defaults.plist");
      setEntryWithControl(d, "IP Address", daemon.host(), "EditBox", "URL");
      setEntryWithControl(d, "Port", std::to_string(daemon.port()), "EditBox", "NumberPad");
      setEntryWithControl(d, "UseSSL", "False", "CheckBox");
      setEntryWithControl(d, "Timeout", "10", "EditBox", "NumberPad");
      if (!c.firstStart) qvtest::markNotFirstRun(d);
      ASSERT_TRUE(d.synchronize());
    }
    qvtest::writeFile(cfg / ".instance.lock", "");
    qvtest::writeFile(home / "s.txt", c.script);
    for (const fs::path& p : {home, cfg, cfg / "defaults.plist", cfg / ".instance.lock", home / "s.txt"})
      ASSERT_EQ(::chown(p.c_str(), uid, gid), 0) << p;
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    fs::permissions(cfg, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    const std::string before = qvtest::readFile(cfg / "defaults.plist");

    std::vector<std::string> argv{QUORBEL_BIN, "--config-dir", cfg.string(), "--headless", "--script", "s.txt"};
    if (asNobody) argv.insert(argv.begin(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string oldRuntime = runtime ? runtime : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    auto r = qvtest::runProcess(argv, 120, home);
    setenv("HOME", oldHome.c_str(), 1);
    if (runtime) setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (fs::exists(home / "shot.png")) {
      fs::copy_file(home / "shot.png", dir_ / "shot.png", fs::copy_options::overwrite_existing);
      keep("shot.png", "e2e-settings-not-saved-" + c.name + ".png");
    }
    EXPECT_NE(r.output.find("defaults: cannot write"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Hand-overs from other starts are not possible"), std::string::npos);
    EXPECT_EQ(qvtest::readFile(cfg / "defaults.plist"), before);
    // Nothing was left beside it either.
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(cfg)) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".instance.lock", "defaults.plist"}));
    fs::permissions(cfg, fs::perms::owner_all, fs::perm_options::replace);
  }
}

// A settings folder whose lock cannot be taken (here a folder stands where the lock file belongs):
// the start says so with its own exit status, distinct from a hand-over that was not taken.
TEST_F(FirstStartEndToEnd, ALockThatCannotBeTakenHasItsOwnExitStatus) {
  fs::create_directories(config() / ".instance.lock");
  auto r = qvtest::runProcess({QUORBEL_BIN, "--config-dir", config().string(), "--headless", "--script", "none.txt"},
                              60, dir_.path());
  EXPECT_EQ(r.exitCode, 5) << r.output;
  EXPECT_NE(r.output.find("quorbel: cannot take the lock of the settings folder"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Quorbel Start"), std::string::npos);
}
