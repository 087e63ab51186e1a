// The whole program, headless, against a real transmission-daemon that gets in the way: frozen
// midway (SIGSTOP, so each request runs into its time-out), a torrent removed behind the
// program's back, a password with blanks at its ends. What the screen showed from the daemon stays
// on it, and failures say why. The test changes the daemon when the program's log shows it is
// ready and cues the scenario with a file (its wait-file step); the scenario taps only once the
// tap can land (wait-tappable), so no step depends on how long anything takes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "daemon_fixture.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {"kept-alpha", "kept-beta"};

class DaemonTroubleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // No session bus: the keychain answers "unavailable" at once instead of starting a bus, and
    // the password comes from the settings.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  }
  // A daemon holding the two torrents, and the program's settings pointing at it with the given
  // credentials and a short time-out (a request to the frozen daemon fails after one second).
  void prepare(qvtest::DaemonOptions options = {}, const std::string& user = "", const std::string& password = "") {
    daemon_.emplace(std::move(options));
    daemon_->addCompleteTorrent(kNames[0], {{"", 120000}});
    daemon_->addCompleteTorrent(kNames[1], {{"", 80000}}, /*paused=*/true);
    ASSERT_TRUE(qvtest::seedSettings(dir_ / "config", [&](fnd::Defaults& d) {
      qvtest::setServerEntries(d, daemon_->host(), daemon_->port(), user, password, 1);
    }));
  }
  void TearDown() override {
    if (daemon_) daemon_->thaw();
    daemon_.reset();
  }

  // Starts the program playing `script` (written to a file first).
  void start(const std::string& script) {
    qvtest::writeFile(dir_ / "scenario.txt", script);
    app_.emplace(std::vector<std::string>{QUORBEL_BIN, "--device", "pad", "--config-dir", (dir_ / "config").string(),
                                          "--headless", "--script", (dir_ / "scenario.txt").string()},
                 log());
  }
  fs::path log() const { return dir_ / "quorbel.log"; }
  std::string logText() const { return qvtest::readFile(log()); }

  // Waits (bounded) until the program's log holds every one of `needles`, after byte `from`.
  bool waitForLog(const std::vector<std::string>& needles, size_t from = 0, double seconds = 40) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::string text = logText();
      text = from < text.size() ? text.substr(from) : std::string();
      bool all = true;
      for (const auto& n : needles) all = all && text.find(n) != std::string::npos;
      if (all) return true;
      if (!app_->running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits (bounded) for the program's end; its exit status, -1 when it did not end normally.
  int finish(double seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (app_->running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (app_->running()) app_->stop(5);
    auto status = app_->waitStatus();
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
  void cue(const std::string& name) { qvtest::writeFile(dir_ / name, "go"); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void keepShot(const std::string& name) {
    if (const char* keep = std::getenv("QV_SHOT_DIR"))
      fs::copy_file(dir_ / name, fs::path(keep) / ("e2e-trouble-" + name), fs::copy_options::overwrite_existing);
  }

  qvtest::TempDir dir_{"qv-e2e-trouble"};
  std::optional<qvtest::DaemonFixture> daemon_;
  std::optional<qvtest::ChildProcess> app_;
};

// The texts of the visible labels beside the visible label that shows `caption` (the other
// labels of its cell), searched through every window of a dump.
std::optional<std::vector<std::string>> besideCaption(const boost::json::value& node, const std::string& caption) {
  if (!node.is_object()) return std::nullopt;
  const auto& o = node.as_object();
  const auto* subs = o.if_contains("subviews");
  if (!subs || !subs->is_array()) return std::nullopt;
  auto textsOf = [](const boost::json::value& v) {
    std::vector<std::string> out;
    if (const auto* t = v.as_object().if_contains("texts"); t && t->is_array())
      for (const auto& s : t->as_array())
        if (s.is_string()) out.emplace_back(s.as_string());
    return out;
  };
  bool here = false;
  for (const auto& s : subs->as_array())
    if (s.is_object() && fnd::json::getBool(s.as_object(), "visible") && textsOf(s) == std::vector<std::string>{caption})
      here = true;
  if (here) {
    std::vector<std::string> out;
    for (const auto& s : subs->as_array()) {
      if (!s.is_object()) continue;
      auto t = textsOf(s);
      if (t != std::vector<std::string>{caption}) out.insert(out.end(), t.begin(), t.end());
    }
    return out;
  }
  for (const auto& s : subs->as_array())
    if (auto hit = besideCaption(s, caption)) return hit;
  return std::nullopt;
}

// How many visible views of a dump show exactly `text`.
int countTexts(const boost::json::value& node, const std::string& text) {
  if (!node.is_object()) return 0;
  const auto& o = node.as_object();
  int n = 0;
  if (fnd::json::getBool(o, "visible"))
    if (const auto* t = o.if_contains("texts"); t && t->is_array())
      for (const auto& s : t->as_array())
        if (s.is_string() && s.as_string() == text) ++n;
  if (const auto* subs = o.if_contains("subviews"); subs && subs->is_array())
    for (const auto& s : subs->as_array()) n += countTexts(s, text);
  if (const auto* wins = o.if_contains("windows"); wins && wins->is_array())
    for (const auto& w : wins->as_array()) n += countTexts(w, text);
  return n;
}

std::optional<std::vector<std::string>> besideCaptionInDump(const fs::path& file, const std::string& caption) {
  auto v = fnd::json::parse(qvtest::readFile(file));
  if (!v || !v->is_object()) return std::nullopt;
  for (const auto& w : v->as_object().at("windows").as_array())
    if (auto hit = besideCaption(w, caption)) return hit;
  return std::nullopt;
}

}  // namespace

// A list update that meets a frozen daemon fails, and the list keeps the daemon's torrents: right
// after the failure beside "Update failed!", and still after the list's next polls.
TEST_F(DaemonTroubleEndToEnd, FailedListUpdateLeavesTheTorrentsOnScreen) {
  prepare();
  start("wait-file " + path("frozen") + "\n" +
        "wait-tappable image:ios7_refresh.png\n"  // the connection's result has faded
        "tap image:ios7_refresh.png\n"
        "expect Update failed!\n"
        "expect Error: No answer from daemon\n"
        "expect kept-alpha\n"
        "expect kept-beta\n"
        "snapshot " + path("update-failed.png") + "\n" +
        "wait 2.5\n"
        "expect kept-alpha\n"
        "expect kept-beta\n"
        "snapshot " + path("after-poll.png") + "\n" +
        "dump " + path("after-poll.json") + "\n");
  // Connected, the list shows both torrents, and the statistics panel's first tick is over (the
  // next one comes 5 s later): freeze the daemon, then let the scenario tap the refresh.
  ASSERT_TRUE(waitForLog({"Daemon is connected", "count = 2\n", "updateSessionStauts"})) << logText();
  daemon_->freeze();
  cue("frozen");
  ASSERT_EQ(finish(), 0) << logText();
  EXPECT_NE(logText().find("updateAllTorrents failed: Error: No answer from daemon"), std::string::npos);
  keepShot("update-failed.png");
  keepShot("after-poll.png");
  // Both rows still name their torrents in the dump.
  const std::string dump = qvtest::readFile(dir_ / "after-poll.json");
  for (const char* name : kNames) EXPECT_NE(dump.find(std::string("\"") + name + "\""), std::string::npos) << name;
}

// A statistics tick that meets a frozen daemon fails, and the panel keeps the daemon's last
// numbers: "Torrent count" still reads 2, not 0.
TEST_F(DaemonTroubleEndToEnd, FailedStatisticsTickLeavesThePanelAsItWas) {
  prepare();
  start("wait-file " + path("frozen") + "\n" +
        "dump " + path("stats-before.json") + "\n" +
        "wait-file " + path("ticked") + "\n" +
        "wait 0.5\n"
        "expect Torrent count\n"
        "snapshot " + path("stats-kept.png") + "\n" +
        "dump " + path("stats-kept.json") + "\n");
  ASSERT_TRUE(waitForLog({"Daemon is connected", "updateSessionStauts"})) << logText();
  const size_t frozenAt = logText().size();
  daemon_->freeze();
  cue("frozen");
  // The next tick's request runs into its time-out.
  ASSERT_TRUE(waitForLog({"statuscode = 0\n"}, frozenAt)) << logText();
  cue("ticked");
  ASSERT_EQ(finish(), 0) << logText();
  keepShot("stats-kept.png");

  auto before = besideCaptionInDump(dir_ / "stats-before.json", "Torrent count");
  ASSERT_TRUE(before) << qvtest::readFile(dir_ / "stats-before.json");
  EXPECT_EQ(*before, std::vector<std::string>{"2"});
  auto after = besideCaptionInDump(dir_ / "stats-kept.json", "Torrent count");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, std::vector<std::string>{"2"});
  auto paused = besideCaptionInDump(dir_ / "stats-kept.json", "Paused torrent count");
  ASSERT_TRUE(paused);
  EXPECT_EQ(*paused, std::vector<std::string>{"1"});
}

// Selecting a torrent whose detail request fails (the daemon frozen), or that the daemon no longer
// holds (removed behind the program's back), shows why on the overlay and gives the detail panel
// no detail: no file rows, no dates made of missing fields.
TEST_F(DaemonTroubleEndToEnd, FailedDetailSaysWhyAndShowsNoDetail) {
  prepare();
  start("wait-file " + path("frozen") + "\n" +
        "wait-tappable text:kept-alpha\n"
        "tap text:kept-alpha\n"
        "expect Detail failed!\n"
        "expect Error: No answer from daemon\n"
        "wait 1.1\n"  // the panel has slid in (the overlay stays for 2 s)
        "snapshot " + path("detail-frozen.png") + "\n" +
        "dump " + path("detail-frozen.json") + "\n" +
        "wait-file " + path("removed") + "\n" +
        "wait-tappable text:kept-beta\n"
        "tap text:kept-beta\n"
        "expect Detail failed!\n"
        "expect Error: The torrent is no longer on the daemon\n"
        "wait 1.1\n"
        "snapshot " + path("detail-gone.png") + "\n" +
        "dump " + path("detail-gone.json") + "\n");
  ASSERT_TRUE(waitForLog({"Daemon is connected", "count = 2\n", "updateSessionStauts"})) << logText();
  daemon_->freeze();
  cue("frozen");
  ASSERT_TRUE(waitForLog({"getTorrentDetailInfo failed: Error: No answer from daemon"})) << logText();
  daemon_->thaw();
  // The second torrent goes, unknown to the program's list.
  int64_t betaId = -1;
  for (const auto& t : daemon_->listTorrents())
    if (t.name == kNames[1]) betaId = t.id;
  ASSERT_GE(betaId, 0);
  ASSERT_TRUE(daemon_->call("torrent-remove", {{"ids", boost::json::array{betaId}}}).ok());
  cue("removed");
  ASSERT_EQ(finish(), 0) << logText();
  keepShot("detail-frozen.png");
  keepShot("detail-gone.png");
  for (const char* dumpFile : {"detail-frozen.json", "detail-gone.json"}) {
    SCOPED_TRACE(dumpFile);
    const std::string dump = qvtest::readFile(dir_ / dumpFile);
    EXPECT_EQ(dump.find("1970-01-01"), std::string::npos);
    // The file list names no file (a file row would carry the torrent's name as its file).
    auto v = fnd::json::parse(dump);
    ASSERT_TRUE(v);
    EXPECT_EQ(countTexts(*v, kNames[0]) + countTexts(*v, kNames[1]), 2) << dump;
  }
}

// A daemon password with blanks at its ends is sent as it is stored: the program connects and
// lists the daemon's torrents.
TEST_F(DaemonTroubleEndToEnd, PasswordWithBlanksAtItsEndsConnects) {
  prepare(qvtest::DaemonOptions::authenticated("carol", " blank ends "), "carol", " blank ends ");
  start("wait-file " + path("listed") + "\n" +
        "expect kept-alpha\n"
        "expect kept-beta\n"
        "snapshot " + path("password-blanks.png") + "\n");
  ASSERT_TRUE(waitForLog({"Daemon is connected", "count = 2\n"})) << logText();
  cue("listed");
  ASSERT_EQ(finish(), 0) << logText();
  keepShot("password-blanks.png");
  EXPECT_EQ(logText().find("Unauthorized"), std::string::npos);
}
