// The whole program against a real transmission-daemon frozen with SIGSTOP, so that a request
// blocks the main thread until its time-out: a detail tap shows the overlay's busy state at once
// and never the torrent shown before (headless, read from the frames it records on its own clock),
// and a SIGTERM during a blocked refresh ends the program at once, with nothing sent after it (in
// a real window under Xvfb).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <array>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "daemon_fixture.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "x11_support.h"

namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {"busy-alpha", "busy-beta"};
const char* const kBusyText = "Waiting for the daemon...";

// Whether a visible view of a dump shows exactly `text`, and where (the first one found).
std::optional<std::array<double, 4>> findText(const boost::json::value& node, const std::string& text,
                                              const char* member = "texts") {
  if (!node.is_object()) return std::nullopt;
  const auto& o = node.as_object();
  if (const auto* v = o.if_contains("visible"); v && v->is_bool() && !v->as_bool()) return std::nullopt;
  if (const auto* t = o.if_contains(member); t && t->is_array())
    for (const auto& s : t->as_array())
      if (s.is_string() && s.as_string() == text) {
        const auto& f = o.at("frame").as_array();
        return std::array<double, 4>{f[0].to_number<double>(), f[1].to_number<double>(), f[2].to_number<double>(),
                                     f[3].to_number<double>()};
      }
  for (const char* children : {"subviews", "windows"})
    if (const auto* subs = o.if_contains(children); subs && subs->is_array())
      for (const auto& s : subs->as_array())
        if (auto hit = findText(s, text, member)) return hit;
  return std::nullopt;
}

std::optional<std::array<double, 4>> findInDump(const fs::path& file, const std::string& text,
                                                const char* member = "texts") {
  auto v = fnd::json::parse(qvtest::readFile(file));
  if (!v) return std::nullopt;
  return findText(*v, text, member);
}

class BusyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
    daemon_.addCompleteTorrent(kNames[0], {{"", 120000}});
    daemon_.addCompleteTorrent(kNames[1], {{"", 80000}});
  }
  void TearDown() override { daemon_.thaw(); }

  fs::path config(const std::string& name, int timeout) {
    fs::path dir = dir_ / name;
    EXPECT_TRUE(qvtest::seedSettings(dir, [&](fnd::Defaults& d) {
      qvtest::setServerEntries(d, daemon_.host(), daemon_.port(), "", "", timeout);
    }));
    return dir;
  }
  fs::path log() const { return dir_ / "quorbel.log"; }
  std::string logText() const { return qvtest::readFile(log()); }

  // Waits (bounded) until the program's log holds `needle` after byte `from`.
  bool waitForLog(const std::string& needle, size_t from = 0, double seconds = 40) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::string text = logText();
      if (from < text.size() && text.find(needle, from) != std::string::npos) return true;
      if (!app_->running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Waits (bounded) for the program's end: its exit status, -1 when it did not end by itself.
  int finish(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (app_->running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (app_->running()) {
      app_->stop(5);
      return -1;
    }
    auto status = app_->waitStatus();
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void keep(const fs::path& file, const std::string& as) {
    if (const char* d = std::getenv("QV_SHOT_DIR"))
      fs::copy_file(file, fs::path(d) / as, fs::copy_options::overwrite_existing);
  }

  qvtest::TempDir dir_{"qv-e2e-busy"};
  qvtest::DaemonFixture daemon_;
  std::optional<qvtest::ChildProcess> app_;
};

}  // namespace

// The first torrent's detail shows; the daemon freezes; a tap on the second torrent blocks the
// main thread until the time-out. The frames recorded meanwhile show the overlay's busy state
// within 1.5 s of the tap on the program's own clock, and none shows a value of the first torrent.
TEST_F(BusyEndToEnd, ADetailTapOnAFrozenDaemonShowsTheBusyStateAndNothingOfTheTorrentBefore) {
  std::string alphaHash;
  for (const auto& t : daemon_.listTorrents())
    if (t.name == kNames[0]) alphaHash = t.hashString;
  ASSERT_EQ(alphaHash.size(), 40u);
  fs::path work = dir_ / "frames";
  fs::create_directories(work);
  qvtest::writeFile(dir_ / "detail.txt",
                    std::string("wait-for-log count = 2\n") +
                        "wait-tappable text:" + kNames[0] + "\n" +
                        "tap text:" + kNames[0] + "\n" +
                        "wait-for text:" + alphaHash + "\n" +
                        "wait-still text:" + alphaHash + "\n" +  // the panel has slid in
                        "snapshot " + path("before.png") + "\n" +
                        "dump " + path("before.json") + "\n" +
                        "wait-file " + path("frozen") + "\n" +
                        "wait-tappable text:" + kNames[1] + "\n" +
                        "record 0.1 " + (work / "frame").string() + "\n" +
                        "tap text:" + kNames[1] + "\n" +
                        "record 0 -\n");
  app_.emplace(std::vector<std::string>{QUORBEL_BIN, "--device", "pad", "--config-dir", config("config", 4).string(),
                                        "--headless", "--script", path("detail.txt")},
               log());
  // The first detail is on screen: freeze the daemon, then let the scenario tap the second row.
  for (int i = 0; i < 6000 && app_->running() && !fs::exists(dir_ / "before.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(dir_ / "before.json")) << logText();
  daemon_.freeze();
  qvtest::writeFile(dir_ / "frozen", "go");
  ASSERT_EQ(finish(60), 0) << logText();
  daemon_.thaw();
  keep(dir_ / "before.png", "e2e-busy-detail-before.png");
  ASSERT_TRUE(findInDump(dir_ / "before.json", alphaHash)) << "the first detail did not show its hash";

  // The records in log order, and where the tap's handler began among them.
  const std::string out = logText();
  const size_t tapAt = out.find("didSelectRowAtIndexPath:", out.find("record "));
  ASSERT_NE(tapAt, std::string::npos) << out;
  struct Record {
    int n;
    double at;
    bool afterTap;
  };
  std::vector<Record> records;
  std::regex line(R"(record \S*frame-([0-9]+) at \+([0-9.]+))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    records.push_back({std::stoi((*it)[1]), std::stod((*it)[2]), size_t(it->position()) > tapAt});
  ASSERT_GE(records.size(), 10u) << out;
  double tapTime = 0;  // the last record before the handler began: the tap came after it
  std::optional<double> busyAt, failedAt;
  int busyRecord = 0;
  for (const auto& r : records) {
    const fs::path dump = work / ("frame-" + std::to_string(r.n) + ".json");
    if (!r.afterTap) {
      tapTime = r.at;
      continue;
    }
    SCOPED_TRACE("frame-" + std::to_string(r.n) + " at +" + std::to_string(r.at));
    EXPECT_FALSE(findInDump(dump, alphaHash)) << "the detail of the torrent before shows";
    if (!busyAt && findInDump(dump, kBusyText)) {
      busyAt = r.at;
      busyRecord = r.n;
    }
    if (!failedAt && findInDump(dump, "Detail failed!\nError: No answer from daemon")) failedAt = r.at;
  }
  ASSERT_TRUE(busyAt) << "the busy state never showed\n" << out;
  EXPECT_LE(*busyAt - tapTime, 1.5);
  keep(work / ("frame-" + std::to_string(busyRecord + 3) + ".png"), "e2e-busy-detail-waiting.png");
  if (failedAt) {
    EXPECT_GT(*failedAt, *busyAt);
  }
  std::printf("busy state in the record at +%.2f s, %.2f s after the tap\n", *busyAt, *busyAt - tapTime);
}

// In a real window: a refresh blocks on the frozen daemon (Timeout 30) while the statistics
// panel's next tick falls due; SIGTERM then ends the program at once, with nothing sent after the
// quit and the settings as they were.
TEST_F(BusyEndToEnd, SigtermDuringABlockedRefreshEndsTheProgramAtOnceAndSendsNothingMore) {
  // Where the command bar's refresh button is: from a dump of the headless program, connected.
  const fs::path probe = dir_ / "probe.txt";
  qvtest::writeFile(probe, "wait-for-log Daemon is connected\ndump " + path("layout.json") + "\n");
  {
    qvtest::ChildProcess p({QUORBEL_BIN, "--device", "pad", "--config-dir", config("config-probe", 30).string(),
                            "--headless", "--script", probe.string()},
                           dir_ / "probe.log");
    for (int i = 0; i < 3000 && p.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto refresh = findInDump(dir_ / "layout.json", "ios7_refresh.png", "images");
  ASSERT_TRUE(refresh) << qvtest::readFile(dir_ / "probe.log");

  x11test::XServer x(dir_.path());
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  const fs::path settings = config("config-window", 30);
  app_.emplace(std::vector<std::string>{QUORBEL_BIN, "--device", "pad", "--config-dir", settings.string()}, log());
  auto g = x11test::findWindow();
  ASSERT_TRUE(g) << "no window; log:\n" << logText();
  // Connected and the statistics panel's first tick is over (the next one falls due 10 s after
  // the start): freeze the daemon, then click the refresh button until the click gets through
  // (the connection's result takes the touches until it has faded).
  ASSERT_TRUE(waitForLog("count = 2\n")) << logText();
  ASSERT_TRUE(waitForLog("updateSessionStauts")) << logText();
  daemon_.freeze();
  const size_t frozenAt = logText().size();
  bool refreshing = false;
  for (int i = 0; i < 20 && !refreshing; ++i) {
    auto click = qvtest::runProcess({"xdotool", "mousemove", std::to_string(g->x + int((*refresh)[0] + (*refresh)[2] / 2)),
                                     std::to_string(g->y + int((*refresh)[1] + (*refresh)[3] / 2)), "click", "1"},
                                    10);
    ASSERT_TRUE(click.ok()) << click.output;
    refreshing = waitForLog("torrent-get", frozenAt, 1.0);
  }
  ASSERT_TRUE(refreshing) << logText();
  // Six seconds into the refresh (the program's countdown says so), the tick is due.
  ASSERT_TRUE(waitForLog("OV timeout value = 24\n", frozenAt)) << logText();
  const fs::path defaults = settings / "defaults.plist";
  const std::string before = qvtest::readFile(defaults);
  ASSERT_FALSE(before.empty());

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(app_->pid(), SIGTERM), 0);
  const int status = finish(25);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  const std::string out = logText();
  ASSERT_EQ(status, 0) << out;
  EXPECT_LT(took, 10.0) << "the program waited for the request";

  const size_t quitAt = out.find("Quit: SIGTERM\n", frozenAt);
  ASSERT_NE(quitAt, std::string::npos) << out;
  EXPECT_EQ(out.find("\nsendCommandString\n", quitAt), std::string::npos) << "a request after the quit:\n"
                                                                        << out.substr(quitAt);
  std::smatch m;
  const std::string tail = out.substr(quitAt);
  ASSERT_TRUE(std::regex_search(tail, m, std::regex(R"(The run loop ended ([0-9.]+) s after the quit)"))) << tail;
  EXPECT_LE(std::stod(m[1]), 2.0);
  // The settings are as they were.
  EXPECT_EQ(qvtest::readFile(defaults), before);
  std::printf("SIGTERM to the end of the run loop %s s on the program's clock, %.2f s to its exit\n",
              m[1].str().c_str(), took);
}
