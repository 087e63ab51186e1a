// scripts/run.sh as a new user runs it, twice with one home folder and no daemon of their own: the
// transmission-daemon it starts keeps its config folder under the user's state folder, so a
// torrent added during the first run is still listed in the second. No display: run.sh puts the
// program under xvfb-run; the program plays a headless scenario, so each run ends by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fnd/defaults.h"
#include "ports.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "torrent_file.h"

namespace fs = std::filesystem;

namespace {

bool portAnswers(int port) {
  return qvtest::runProcess({"bash", "-c", "(exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + ") 2>/dev/null"}, 10)
      .ok();
}

TEST(RunScript, TheDaemonItStartsKeepsItsTorrentsAcrossRuns) {
  qvtest::TempDir dir("qv-e2e-runsh");
  const fs::path home = dir / "home";
  fs::create_directories(home);
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  // No session bus: the keychain answers "unavailable" at once.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);

  // A free port rather than 9091, which may be taken on this machine; the settings point there.
  const int port = qvtest::freeLoopbackPort();
  setenv("QUORBEL_DAEMON_PORT", std::to_string(port).c_str(), 1);
  ASSERT_TRUE(qvtest::seedSettings(home / ".config" / "quorbel", [&](fnd::Defaults& d) {
    qvtest::setServerEntries(d, "127.0.0.1", port);
  }));

  const std::string name = "qv-kept-across-runs";
  auto torrent = qvtest::buildTorrent(name, {{"", qvtest::patternBytes(40000, name)}});
  qvtest::writeFile(dir / (name + ".torrent"), torrent.metainfo);
  // run.sh works from the repository's root: every path handed to it is absolute.
  qvtest::writeFile(dir / "add.txt", "wait-for-log \"torrent-added\"\n");
  qvtest::writeFile(dir / "list.txt", "wait-for text:" + name + "\n");

  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{QV_RUN_SCRIPT};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = qvtest::runProcess(argv, 280, dir.path());
    EXPECT_NE(r.output.find("starting transmission-daemon"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("xvfb-run"), std::string::npos) << r.output;
    // The daemon goes with the program.
    EXPECT_FALSE(portAnswers(port));
    return r;
  };

  // First run: the torrent is handed to the program at launch; the daemon's answer says it took it.
  auto first = run({"--headless", "--script", (dir / "add.txt").string(), (dir / (name + ".torrent")).string()});
  ASSERT_TRUE(first.ok()) << first.output;
  const fs::path state = home / ".local" / "state" / "quorbel" / "daemon";
  EXPECT_TRUE(fs::is_directory(state / "config" / "torrents")) << first.output;
  EXPECT_TRUE(fs::is_directory(state / "downloads"));

  // Second run, nothing handed over: the daemon started anew lists it.
  auto second = run({"--headless", "--script", (dir / "list.txt").string()});
  EXPECT_TRUE(second.ok()) << second.output;
}

}  // namespace
