// Torrents handed to the real program reach a real transmission-daemon: given on the command line
// at launch (a magnet link, .torrent files whose names hold the marks that end a path in a URL),
// copied to the pasteboard already percent-escaped, and handed over by a second start on the same
// settings folder to the program that runs there.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "daemon_fixture.h"
#include "e2e_support.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "mini_http_server.h"
#include "ports.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

constexpr const char* kMagnetHash = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* kPastedHash = "89abcdef0123456789abcdef0123456789abcdef";

class HandOverEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { daemon_ = new qvtest::DaemonFixture(); }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override {
    // No session bus: the keychain answers "unavailable" at once instead of starting a bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
    // The programs' sockets in a runtime folder of this test's own.
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  }

  // A settings folder pointing at the daemon, for a start that is not the first.
  fs::path config(const std::string& name) {
    fs::path c = dir_ / name;
    EXPECT_TRUE(qvtest::seedSettings(c, [&](fnd::Defaults& d) {
      qvtest::setServerEntries(d, daemon_->host(), daemon_->port(), "", "", 10);
    }));
    return c;
  }

  // The daemon's torrents with their names, hashes and trackers.
  static std::vector<json::object> daemonTorrents() {
    auto a = daemon_->call("torrent-get", {{"fields", json::array{"name", "hashString", "trackers"}}});
    std::vector<json::object> out;
    if (const json::object* args = a.arguments())
      if (const auto* list = args->if_contains("torrents"); list && list->is_array())
        for (const auto& t : list->as_array())
          if (t.is_object()) out.push_back(t.as_object());
    return out;
  }
  static std::optional<json::object> daemonTorrentNamed(const std::string& name) {
    for (auto& t : daemonTorrents())
      if (const auto* n = t.if_contains("name"); n && n->is_string() && n->as_string() == name) return t;
    return std::nullopt;
  }
  static std::optional<json::object> daemonTorrentWithHash(const std::string& hash) {
    for (auto& t : daemonTorrents())
      if (const auto* h = t.if_contains("hashString"); h && h->is_string() && h->as_string() == hash) return t;
    return std::nullopt;
  }

  static void keepShot(const fs::path& png, const std::string& as) {
    if (const char* keep = std::getenv("QV_SHOT_DIR"); keep && fs::exists(png))
      fs::copy_file(png, fs::path(keep) / ("e2e-handover-" + as), fs::copy_options::overwrite_existing);
  }

  static qvtest::DaemonFixture* daemon_;
  qvtest::TempDir dir_{"qv-e2e-handover"};
};
qvtest::DaemonFixture* HandOverEndToEnd::daemon_ = nullptr;

}  // namespace

TEST_F(HandOverEndToEnd, TorrentsGivenAtLaunchReachTheDaemon) {
  // Files: the name on the command line (relative to the working folder) and the torrent in it.
  struct Case {
    std::string argument;
    std::string torrent;  // the name of the torrent made for the file; empty for the magnet link
    std::string expected;  // what appears on the overlay once it has been added
  };
  const std::vector<Case> cases = {
      {std::string("magnet:?xt=urn:btih:") + kMagnetHash + "&dn=probe", "", "Success!"},
      {"plain.torrent", "launch-plain", "Torrent is added!"},
      {"a#b.torrent", "launch-hash", "Torrent is added!"},
      {"a?b.torrent", "launch-question", "Torrent is added!"},
      {"my file #1.torrent", "launch-blank-hash", "Torrent is added!"},
      {"\xC3\xBC" "ber \xE6\x9D\xB1 100%.torrent", "launch-non-ascii", "Torrent is added!"},
      // A file "pick" beside "pick?real.torrent": the one named is the one added.
      {"pick?real.torrent", "launch-real", "Torrent is added!"},
  };
  auto decoy = daemon_->makeTorrent("launch-decoy", {{"", 20000}});
  fs::copy_file(decoy.torrentFile, dir_ / "pick");
  for (const auto& c : cases) {
    if (c.torrent.empty()) continue;
    auto made = daemon_->makeTorrent(c.torrent, {{"", 20000}});
    fs::copy_file(made.torrentFile, dir_ / c.argument);
  }

  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const std::string shot = "launch-" + std::to_string(++n) + ".png";
    const bool byFile = !c.torrent.empty();
    // Handed over at launch, the torrent waits for the first connection attempt; the whole add
    // runs in one turn of the program, so once its first line is there, it is done.
    qvtest::writeFile(dir_ / "launch.txt",
                      "expect-log The torrent waits for the connection to the daemon\n"
                      "wait-log 60 Daemon is connected\n" +
                          std::string(byFile ? "wait-log 60 Add a torrent(file) to server\n"
                                             : "wait-log 60 Add a torrent(url) to server\n") +
                          "wait-for text:" + c.expected + "\n"
                          "wait-still text:" + c.expected + "\n"
                          "snapshot " + shot + "\n"
                          "expect " + c.expected + "\n");
    auto r = qvtest::runProcess({QUORBEL_BIN, "--config-dir", config("config-" + std::to_string(n)).string(),
                                 "--headless", "--script", "launch.txt", c.argument},
                                120, dir_.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    keepShot(dir_ / shot, shot);
    if (byFile) {
      EXPECT_TRUE(daemonTorrentNamed(c.torrent)) << r.output;
    } else {
      auto t = daemonTorrentWithHash(kMagnetHash);
      ASSERT_TRUE(t) << r.output;
      EXPECT_EQ(json::value_to<std::string>(t->at("name")), "probe");
    }
  }
  EXPECT_FALSE(daemonTorrentNamed("launch-decoy"));
}

TEST_F(HandOverEndToEnd, ACopiedMagnetLinkKeepsItsEscapes) {
  const int trackerPort = qvtest::freeLoopbackPort();  // nothing answers there
  const std::string tracker = "http://127.0.0.1:" + std::to_string(trackerPort) + "/announce";
  const std::string link = std::string("magnet:?xt=urn:btih:") + kPastedHash + "&dn=My%20Test%20Name&tr=http%3A%2F%2F127.0.0.1%3A" +
                           std::to_string(trackerPort) + "%2Fannounce";
  // Pull the list down past the threshold, confirm, and the pasteboard's link is added.
  qvtest::writeFile(dir_ / "paste.txt",
                    "paste " + link + "\n"
                    "wait-log 60 Daemon is connected\n"
                    "# the connection's overlay takes the touches while it shows\n"
                    "wait-for text:Daemon is connected!\n"
                    "wait-gone class:OVProgressHUD\n"
                    "drag 500 150 500 550\n"
                    "wait-for text:Do you want to add a torrent?\n"
                    "wait-still text:Do you want to add a torrent?\n"
                    "snapshot paste-alert.png\n"
                    "expect Do you want to add a torrent?\n"
                    "tap text:OK\n"
                    "wait-log 60 Add a torrent(url) to server\n"
                    "wait-for text:Success!\n"
                    "wait-still text:Success!\n"
                    "snapshot paste-added.png\n"
                    "expect Success!\n");
  auto r = qvtest::runProcess(
      {QUORBEL_BIN, "--config-dir", config("config").string(), "--headless", "--script", "paste.txt"}, 120,
      dir_.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  keepShot(dir_ / "paste-alert.png", "paste-alert.png");
  keepShot(dir_ / "paste-added.png", "paste-added.png");
  auto t = daemonTorrentWithHash(kPastedHash);
  ASSERT_TRUE(t) << r.output;
  EXPECT_EQ(json::value_to<std::string>(t->at("name")), "My Test Name");
  const auto& trackers = t->at("trackers").as_array();
  ASSERT_EQ(trackers.size(), 1u) << json::serialize(*t);
  EXPECT_EQ(json::value_to<std::string>(trackers[0].at("announce")), tracker);
}

TEST_F(HandOverEndToEnd, ASecondStartHandsItsFileToTheRunningProgram) {
  const fs::path cfg = config("config");
  auto made = daemon_->makeTorrent("second-start", {{"", 20000}});
  fs::copy_file(made.torrentFile, dir_ / "handed #1.torrent");

  // The running program: headless, it plays until the handed-over file has been added.
  qvtest::writeFile(dir_ / "serve.txt",
                    "wait-log 60 Daemon is connected\n"
                    "wait-log 120 Add a torrent(file) to server\n"
                    "wait-for text:Torrent is added!\n"
                    "wait-still text:Torrent is added!\n"
                    "snapshot " + (dir_ / "handed.png").string() + "\n"
                    "expect Torrent is added!\n"
                    "expect-log Another start asked for the window\n");
  const fs::path log = dir_ / "first.log";
  qvtest::ChildProcess first(
      {QUORBEL_BIN, "--config-dir", cfg.string(), "--headless", "--script", (dir_ / "serve.txt").string()}, log);
  // The folder is claimed before the launch.
  ASSERT_TRUE(e2etest::waitForLog(log, "Quorbel Start", 30)) << qvtest::readFile(log);
  ASSERT_TRUE(first.running()) << qvtest::readFile(log);

  // Later starts on the folder end at once with 0, whatever they were asked to do: with nothing
  // to hand over (the running one is asked for its window), with a scenario of their own, and
  // with a file (no display needed: the window is the running program's).
  qvtest::writeFile(dir_ / "other.txt", "snapshot other.png\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--headless", "--script", "other.txt"},
        std::vector<std::string>{"handed #1.torrent"}}) {
    std::vector<std::string> argv{QUORBEL_BIN, "--config-dir", cfg.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = qvtest::runProcess(argv, 60, dir_.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("handed over to the program already running"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Quorbel Start"), std::string::npos) << r.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "other.png"));

  // The running one added the file and ends its scenario.
  for (int i = 0; i < 1200 && first.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(first.running()) << qvtest::readFile(log);
  ASSERT_TRUE(first.waitStatus());
  EXPECT_TRUE(WIFEXITED(*first.waitStatus()) && WEXITSTATUS(*first.waitStatus()) == 0) << qvtest::readFile(log);
  keepShot(dir_ / "handed.png", "handed.png");
  EXPECT_TRUE(daemonTorrentNamed("second-start")) << qvtest::readFile(log);
  EXPECT_NE(qvtest::readFile(log).find("Handed over by another start: file file://"), std::string::npos);

  // Once it has ended, the folder is free: the next start runs itself.
  qvtest::writeFile(dir_ / "alone.txt", "expect-log Quorbel Start\n");
  auto r = qvtest::runProcess({QUORBEL_BIN, "--config-dir", cfg.string(), "--headless", "--script", "alone.txt"}, 60,
                              dir_.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("scenario alone.txt: 1 steps passed"), std::string::npos) << r.output;
}

namespace {

// A magnet link of about `bytes` characters: the hash, as many trackers on a loopback port where
// nothing answers as it takes, and the name last (so that the name shows the link came whole).
std::string longMagnet(const std::string& hash, size_t bytes) {
  const std::string tracker = "&tr=http%3A%2F%2F127.0.0.1%3A" + std::to_string(qvtest::freeLoopbackPort()) + "%2Fannounce-";
  std::string m = "magnet:?xt=urn:btih:" + hash;
  for (int i = 0; m.size() + tracker.size() + 30 < bytes; ++i) m += tracker + std::to_string(i);
  return m + "&dn=long-magnet";
}

// Idle local connections to the running program's socket, found where it records it.
std::vector<int> idleConnections(const fs::path& config, int count) {
  std::string record = qvtest::readFile(config / ".instance.lock");
  EXPECT_FALSE(record.empty());
  if (!record.empty() && record.back() == '\n') record.pop_back();
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, record.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << record;
    fds.push_back(fd);
  }
  return fds;
}

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

// Twenty idle local connections hold no hand-over up: the second start ends with 0 at once and its
// magnet is added once. A start that sees another runtime folder finds the running program all the
// same, and a 100 KB magnet handed over is added as a first start would add it.
TEST_F(HandOverEndToEnd, HandOversPastIdleConnectionsFromAnotherRuntimeFolderAndOfAnyLength) {
  constexpr const char* kIdleHash = "00112233445566778899aabbccddeeff00112233";
  constexpr const char* kLongHash = "ffeeddccbbaa99887766554433221100ffeeddcc";
  const fs::path cfg = config("config");
  const fs::path cue = dir_ / "done";
  qvtest::writeFile(dir_ / "serve.txt", "wait-log 60 Daemon is connected\nwait-file " + cue.string() + "\n");
  const fs::path log = dir_ / "first.log";
  qvtest::ChildProcess first(
      {QUORBEL_BIN, "--config-dir", cfg.string(), "--headless", "--script", (dir_ / "serve.txt").string()}, log);
  ASSERT_TRUE(e2etest::waitForLog(log, "Daemon is connected", 60)) << qvtest::readFile(log);

  std::vector<int> idle = idleConnections(cfg, 20);
  const std::string magnet = std::string("magnet:?xt=urn:btih:") + kIdleHash + "&dn=past-idle";
  // The bound only ends a start that hangs; the check is its outcome.
  auto r = qvtest::runProcess({QUORBEL_BIN, "--config-dir", cfg.string(), magnet}, 5, dir_.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("handed over to the program already running"), std::string::npos) << r.output;
  ASSERT_TRUE(e2etest::waitForLog(log, "Add a torrent(url) to server", 60)) << qvtest::readFile(log);
  for (int fd : idle) ::close(fd);

  // Another runtime folder (and a link of 100 KB).
  qvtest::TempDir otherRuntime("qv-e2e-run");
  fs::permissions(otherRuntime.path(), fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", otherRuntime.path().c_str(), 1);
  const std::string long100k = longMagnet(kLongHash, 100 * 1000);
  ASSERT_GE(long100k.size(), 99000u);
  auto other = qvtest::runProcess({QUORBEL_BIN, "--config-dir", cfg.string(), long100k}, 60, dir_.path());
  setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  EXPECT_EQ(other.exitCode, 0) << other.output.substr(0, 2000);
  EXPECT_NE(other.output.find("handed over to the program already running"), std::string::npos);
  EXPECT_EQ(other.output.find("Quorbel Start"), std::string::npos);

  // Both added, each handed over once.
  auto added = [&] { return occurrences(qvtest::readFile(log), "Add a torrent(url) to server") >= 2; };
  for (int i = 0; i < 600 && !added(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  qvtest::writeFile(cue, "");
  for (int i = 0; i < 600 && first.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(first.running()) << qvtest::readFile(log);
  EXPECT_TRUE(WIFEXITED(*first.waitStatus()) && WEXITSTATUS(*first.waitStatus()) == 0);
  const std::string output = qvtest::readFile(log);
  EXPECT_EQ(occurrences(output, "Handed over by another start: url"), 2u) << output.substr(0, 4000);
  EXPECT_EQ(occurrences(output, "Add a torrent(url) to server"), 2u);
  auto idleAdded = daemonTorrentWithHash(kIdleHash);
  ASSERT_TRUE(idleAdded);
  EXPECT_EQ(json::value_to<std::string>(idleAdded->at("name")), "past-idle");
  auto longAdded = daemonTorrentWithHash(kLongHash);
  ASSERT_TRUE(longAdded);
  EXPECT_EQ(json::value_to<std::string>(longAdded->at("name")), "long-magnet");
}

// A link given at launch with blanks, non-ASCII letters and a lone "%" reaches the daemon escaped
// as a pasted one would be, and the daemon fetches it.
TEST_F(HandOverEndToEnd, ALaunchLinkIsEscapedAsAPastedOne) {
  auto made = daemon_->makeTorrent("launch-escaped-link", {{"", 20000}});
  const std::string torrent = qvtest::readFile(made.torrentFile);
  std::mutex mu;
  std::vector<std::string> asked;
  qvtest::MiniHttpServer server([&](const qvtest::HttpRequest& req) {
    {
      std::lock_guard lock(mu);
      asked.push_back(req.target);
    }
    qvtest::HttpResponse res;
    if (req.target == "/a%20b/%C3%BC%20100%25.torrent") res.body = torrent;
    else res.status = 404;
    return res;
  });
  const std::string link = "http://127.0.0.1:" + std::to_string(server.port()) + "/a b/\xC3\xBC 100%.torrent";
  qvtest::writeFile(dir_ / "launch.txt",
                    "wait-log 60 Daemon is connected\n"
                    "wait-log 60 Add a torrent(url) to server\n");
  auto r = qvtest::runProcess({QUORBEL_BIN, "--config-dir", config("config").string(), "--headless", "--script",
                               "launch.txt", link},
                              120, dir_.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  server.stop();
  EXPECT_EQ(asked, std::vector<std::string>{"/a%20b/%C3%BC%20100%25.torrent"});
  EXPECT_TRUE(daemonTorrentNamed("launch-escaped-link")) << r.output;
}
