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
#include <iostream>
#include <map>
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
  // A daemon holding torrent-00000 .. torrent-00003, stopped, with their data; the program's
  // settings point at it (time-out 10 s).
  void prepareFour() {
    daemon_.emplace();
    for (int i = 0; i < 4; ++i)
      chosen_.push_back(daemon_->addCompleteTorrent(kFour[i], {{"", 30000u + 1000u * i}}, /*paused=*/true));
    ASSERT_TRUE(qvtest::seedSettings(dir_ / "config", [&](fnd::Defaults& d) {
      qvtest::setServerEntries(d, daemon_->host(), daemon_->port(), "", "", 10);
    }));
  }
  // The daemon's torrents by name.
  std::map<std::string, qvtest::TorrentState> byName() {
    std::map<std::string, qvtest::TorrentState> out;
    for (const auto& t : daemon_->listTorrents()) out[t.name] = t;
    return out;
  }
  // The requests that named torrents ("ids"), but the detail's, one line each with the status
  // of their answer, from the program's log.
  std::vector<std::string> commandRequests() const {
    std::vector<std::string> out;
    const std::string text = logText();
    for (size_t at = text.find("request = "); at != std::string::npos; at = text.find("request = ", at + 1)) {
      const size_t end = text.find('}', text.find("\"arguments\"", at));
      if (end == std::string::npos) break;
      std::string request = text.substr(at + 10, end + 1 - at - 10);
      if (request.find("\"ids\"") == std::string::npos || request.find("activityDate") != std::string::npos) continue;
      for (char& c : request)
        if (c == '\n') c = ' ';
      const size_t status = text.find("statuscode = ", end);
      if (status != std::string::npos) request += " -> " + text.substr(status, text.find('\n', status) - status);
      out.push_back(request);
    }
    return out;
  }
  static constexpr const char* kFour[] = {"torrent-00000", "torrent-00001", "torrent-00002", "torrent-00003"};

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
  std::vector<qvtest::AddedTorrent> chosen_;
};

// The scenario's opening: the list shows the four torrents and the connection's result has faded;
// torrent-00000 is selected (its row is the first).
const char* const kFourListed =
    "wait-for text:torrent-00003\n"
    "wait-tappable text:torrent-00000\n"
    "tap text:torrent-00000\n"
    "expect-log didSelectRowAtIndexPath:0\n";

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
        // The list polls every 2 s: in this time a poll would show an emptied list, and must not.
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
        "wait-gone class:OVProgressHUD\n"  // the tick's busy overlay has faded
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
        "wait-still id:torrentDetailPanel\n"  // the panel has slid in (the overlay stays for 2 s)
        "snapshot " + path("detail-frozen.png") + "\n" +
        "dump " + path("detail-frozen.json") + "\n" +
        "wait-file " + path("removed") + "\n" +
        "wait-tappable text:kept-beta\n"
        "tap text:kept-beta\n"
        "expect Detail failed!\n"
        "expect Error: The torrent is no longer on the daemon\n"
        "wait-still id:torrentDetailPanel\n"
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

// torrent-00000 selected and its removal armed; then the daemon is replaced by one that holds the
// same four torrents under other ids (torrent-00000's old id names torrent-00003 now). The
// confirmation removes exactly torrent-00000 with its data; the other three stay.
TEST_F(DaemonTroubleEndToEnd, RemovalArmedBeforeTheDaemonRestartsRemovesTheChosenTorrent) {
  prepareFour();
  start(std::string(kFourListed) +
        "tap id:rightBarRow:16\n"
        "expect-log rightbar doDelete\n"
        "wait-file " + path("renumbered") + "\n" +
        "tap id:rightBarRow:16\n"
        "wait-for text:Deleted!!\n"
        "snapshot " + path("removed-after-restart.png") + "\n" +
        "wait-gone class:OVProgressHUD\n"
        "expect torrent-00001\n"
        "expect torrent-00002\n"
        "expect torrent-00003\n");
  ASSERT_TRUE(waitForLog({"Daemon is connected", "count = 4\n", "rightbar doDelete"})) << logText();
  daemon_->restartRenumbered();
  auto now = byName();
  ASSERT_EQ(now.at("torrent-00003").id, chosen_[0].id);  // the old id names another torrent
  cue("renumbered");
  ASSERT_EQ(finish(), 0) << logText();
  keepShot("removed-after-restart.png");
  for (const auto& r : commandRequests()) std::cout << "request seen: " << r << "\n";

  now = byName();
  EXPECT_EQ(now.size(), 3u);
  EXPECT_FALSE(now.count("torrent-00000"));
  for (int i = 0; i < 200 && fs::exists(daemon_->downloadDir() / "torrent-00000"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_FALSE(fs::exists(daemon_->downloadDir() / "torrent-00000"));
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(now.count(kFour[i])) << kFour[i];
    EXPECT_TRUE(fs::exists(daemon_->downloadDir() / kFour[i])) << kFour[i];
  }
  const std::string removal = "\"ids\":[\"" + chosen_[0].hashString + "\"],\"delete-local-data\":\"true\"";
  EXPECT_NE(logText().find(removal), std::string::npos) << logText();
}

// The same for a start: torrent-00000 selected, the daemon renumbers its torrents, the start starts
// torrent-00000 and no other.
TEST_F(DaemonTroubleEndToEnd, StartAfterTheDaemonRestartsStartsTheChosenTorrent) {
  prepareFour();
  start(std::string(kFourListed) +
        "wait-file " + path("renumbered") + "\n" +
        "tap id:rightBarRow:14\n"
        "wait-for text:Started!\n"
        "snapshot " + path("started-after-restart.png") + "\n");
  ASSERT_TRUE(waitForLog({"Daemon is connected", "count = 4\n", "didSelectRowAtIndexPath:0\n"})) << logText();
  ASSERT_TRUE(waitForLog({"finished getTorrentDetailInfo"})) << logText();
  daemon_->restartRenumbered();
  ASSERT_EQ(byName().at("torrent-00003").id, chosen_[0].id);
  cue("renumbered");
  ASSERT_EQ(finish(), 0) << logText();
  keepShot("started-after-restart.png");
  for (const auto& r : commandRequests()) std::cout << "request seen: " << r << "\n";

  auto started = daemon_->waitForTorrent(byName().at("torrent-00000").id,
                                         [](const qvtest::TorrentState& t) { return t.status == qvtest::kStatusSeeding; });
  EXPECT_TRUE(started);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(byName().at(kFour[i]).status, qvtest::kStatusStopped) << kFour[i];
  EXPECT_NE(logText().find("\"ids\":[\"" + chosen_[0].hashString + "\"]"), std::string::npos);
}

// Another client removes the selected torrent before the start: the start fails and says why,
// nothing is reported as started. Likewise an armed removal of a torrent removed meanwhile.
TEST_F(DaemonTroubleEndToEnd, CommandsOnATorrentAnotherClientRemovedFail) {
  prepareFour();
  start(std::string(kFourListed) +
        "wait-file " + path("gone") + "\n" +
        "tap id:rightBarRow:14\n"
        "wait-for text:Start failed!\n"
        "expect Error: The torrent is no longer on the daemon\n"
        "snapshot " + path("start-gone.png") + "\n" +
        "wait-gone class:OVProgressHUD\n"
        "wait-tappable text:torrent-00001\n"
        "tap text:torrent-00001\n"
        "tap id:rightBarRow:16\n"
        "expect-log rightbar doDelete\n"
        "wait-file " + path("gone-too") + "\n" +
        "tap id:rightBarRow:16\n"
        "wait-for text:Delete failed!\n"
        "expect Error: The torrent is no longer on the daemon\n"
        "snapshot " + path("delete-gone.png") + "\n");
  ASSERT_TRUE(waitForLog({"Daemon is connected", "count = 4\n", "finished getTorrentDetailInfo"})) << logText();
  ASSERT_TRUE(daemon_->call("torrent-remove", {{"ids", boost::json::array{chosen_[0].id}}}).ok());
  cue("gone");
  ASSERT_TRUE(waitForLog({"rightbar doDelete"})) << logText();
  ASSERT_TRUE(daemon_->call("torrent-remove", {{"ids", boost::json::array{chosen_[1].id}}}).ok());
  cue("gone-too");
  ASSERT_EQ(finish(), 0) << logText();
  keepShot("start-gone.png");
  keepShot("delete-gone.png");
  for (const auto& r : commandRequests()) std::cout << "request seen: " << r << "\n";
  EXPECT_EQ(logText().find("Started!"), std::string::npos);
  EXPECT_EQ(logText().find("Deleted!!"), std::string::npos);
  EXPECT_EQ(logText().find("torrent-remove"), std::string::npos);  // nothing was left to remove
  auto now = byName();
  EXPECT_EQ(now.size(), 2u);
  for (int i = 2; i < 4; ++i) EXPECT_EQ(now.at(kFour[i]).status, qvtest::kStatusStopped) << kFour[i];
}

// A magnet link of a torrent the daemon already holds: the result says so, with its name; the
// daemon still holds the four torrents.
TEST_F(DaemonTroubleEndToEnd, AddingATorrentTheDaemonHoldsSaysAlreadyAdded) {
  prepareFour();
  const std::string link = "magnet:?xt=urn:btih:" + chosen_[2].hashString + "&dn=another-name";
  start("paste " + link + "\n" +
        "wait-for text:torrent-00003\n"
        "wait-gone class:OVProgressHUD\n"
        "drag 500 150 500 550\n"
        "wait-for text:Do you want to add a torrent?\n"
        "tap text:OK\n"
        "wait-for text:Already added!\n"
        "expect torrent-00002\n"
        "snapshot " + path("duplicate.png") + "\n");
  ASSERT_EQ(finish(), 0) << logText();
  keepShot("duplicate.png");
  const std::string text = logText();
  EXPECT_EQ(text.find("Success!"), std::string::npos);
  const size_t answer = text.rfind("response = ", text.find("torrent-duplicate"));
  ASSERT_NE(answer, std::string::npos) << text;
  std::cout << "answer seen: " << text.substr(answer, text.find('\n', answer) - answer) << "\n";
  EXPECT_EQ(byName().size(), 4u);
}
