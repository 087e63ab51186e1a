// The CPU that one refresh tap costs the whole program (every thread: drawing, the request, the
// parse and the table reload) in a real SDL window on a private X server, against a real
// transmission-daemon holding N torrents (default 10,000).
//
//   bench_window [--torrents=N] [--taps=K] [--program=PATH] [--icon=X,Y]
//   (PATH: another build of quorbel; X,Y: the refresh icon's centre, found headless when not given)
//
// The program is started on its own settings folder; once the list shows N torrents and the
// connection's overlay has gone, the program's CPU (utime + stime of /proc/PID/stat, all its
// threads, the ended ones too) is read over an idle stretch, then over the same stretch after
// each tap on the refresh icon (the request, the "Updated!" result, its fade-out and the idle
// time after it). A tap's cost is its stretch less the idle one.
//
// QV_BENCH_PERF=FILE profiles the first tap's stretch (perf record), QV_BENCH_SCHED=FILE records
// its scheduler switches (perf sched record; `perf sched timehist -i FILE` then shows each run
// of the main thread without sleeping), QV_BENCH_FRAMES=FILE keeps the program's log after the
// first tap (with QUORBEL_TRACE_FRAMES=1: every frame).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon_fixture.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "torrent_file.h"
#include "x11_support.h"

namespace fs = std::filesystem;

namespace {

constexpr double kStretch = 5.0;  // seconds measured after each tap (the result fades at 2.15 s)

double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

bool waitForLog(const fs::path& log, const std::string& needle, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (qvtest::readFile(log).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The centre of the refresh icon in a view-tree dump.
std::optional<std::pair<int, int>> refreshIcon(const boost::json::value& node) {
  if (node.is_array()) {
    for (const auto& v : node.as_array())
      if (auto p = refreshIcon(v)) return p;
    return std::nullopt;
  }
  if (!node.is_object()) return std::nullopt;
  const auto& o = node.as_object();
  const auto* visible = o.if_contains("visible");
  if (const auto* images = o.if_contains("images");
      images && images->is_array() && visible && visible->is_bool() && visible->as_bool())
    for (const auto& i : images->as_array())
      if (i.is_string() && i.as_string() == "ios7_refresh.png") {
        const auto& f = o.at("frame").as_array();
        auto num = [&](int k) { return f[k].to_number<double>(); };
        return std::make_pair(int(num(0) + num(2) / 2), int(num(1) + num(3) / 2));
      }
  for (const auto& kv : o)
    if (kv.value().is_array() || kv.value().is_object())
      if (auto p = refreshIcon(kv.value())) return p;
  return std::nullopt;
}

void sleepFor(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

}  // namespace

int main(int argc, char** argv) {
  int torrents = 10000, taps = 5;
  std::string program = QUORBEL_BIN;
  std::optional<std::pair<int, int>> given;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--program=", 10) == 0) program = argv[i] + 10;
    if (std::strncmp(argv[i], "--icon=", 7) == 0 && std::strchr(argv[i], ','))
      given = std::make_pair(std::atoi(argv[i] + 7), std::atoi(std::strchr(argv[i], ',') + 1));
    if (std::strncmp(argv[i], "--torrents=", 11) == 0) torrents = std::atoi(argv[i] + 11);
    if (std::strncmp(argv[i], "--taps=", 7) == 0) taps = std::atoi(argv[i] + 7);
  }
  qvtest::TempDir dir("qv-bench-window");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
  std::fprintf(stderr, "starting transmission-daemon with %d torrents...\n", torrents);
  qvtest::DaemonOptions options;
  options.preloadTorrents = qvtest::makeTinyTorrents(torrents, "bench");
  qvtest::DaemonFixture daemon(options);
  auto config = [&](const std::string& name) {
    fs::path d = dir.path() / name;
    qvtest::seedSettings(d, [&](fnd::Defaults& s) { qvtest::setServerEntries(s, daemon.host(), daemon.port(), "", "", 60); });
    return d;
  };

  // Where the refresh icon is: the same screen, headless.
  auto icon = given;
  fs::path script = dir.path() / "where.txt", tree = dir.path() / "tree.json";
  qvtest::writeFile(script, "wait 8\nwait-for image:ios7_refresh.png\ndump " + tree.string() + "\n");
  if (!icon) {
    qvtest::ChildProcess where({program, "--config-dir", config("headless").string(), "--headless", "--script",
                                script.string()},
                               dir.path() / "headless.log");
    for (int i = 0; i < 600 && where.running(); ++i) sleepFor(0.1);
    if (fs::exists(tree)) icon = refreshIcon(fnd::json::parse(qvtest::readFile(tree)).value_or(boost::json::value()));
  }
  if (!icon) {
    std::fprintf(stderr, "no refresh icon in the headless dump; its log:\n%s\n",
                 qvtest::readFile(dir.path() / "headless.log").c_str());
    return 1;
  }

  x11test::XServer x(dir.path());
  if (x.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  fs::path log = dir.path() / "window.log";
  qvtest::ChildProcess app({program, "--config-dir", config("window").string()}, log);
  auto g = x11test::findWindow(20);
  const std::string listed = "count = " + std::to_string(torrents) + "\n";
  if (!g || !waitForLog(log, listed, 120)) {
    std::fprintf(stderr, "the window never listed %d torrents\n", torrents);
    return 1;
  }
  sleepFor(4);  // the connection's result fades out
  std::fprintf(stderr, "window at %d,%d; refresh icon at %d,%d\n", g->x, g->y, icon->first, icon->second);
  if (const char* shot = std::getenv("QV_BENCH_SHOT"))
    qvtest::runProcess({"import", "-window", "root", shot}, 30);

  double c0 = cpuSeconds(app.pid());
  sleepFor(kStretch);
  const double idle = cpuSeconds(app.pid()) - c0;
  std::printf("idle: %.3f s of CPU in %.0f s\n", idle, kStretch);
  std::vector<double> costs;
  for (int t = 0; t < taps; ++t) {
    const size_t before = count(qvtest::readFile(log), listed);
    double start = cpuSeconds(app.pid());
    auto click = qvtest::runProcess({"xdotool", "mousemove", std::to_string(g->x + icon->first),
                                     std::to_string(g->y + icon->second), "click", "1"},
                                    10);
    if (!click.ok()) {
      std::fprintf(stderr, "xdotool: %s\n", click.output.c_str());
      return 1;
    }
    if (const char* perf = std::getenv("QV_BENCH_PERF"); perf && t == 0) {
      // A profile of the first tap's stretch (perf record's own start-up falls inside it).
      qvtest::runProcess({"perf", "record", "-F", "2000", "-g", "-p", std::to_string(app.pid()), "-o", perf, "--",
                          "sleep", std::to_string(kStretch)},
                         kStretch + 30);
    } else if (const char* sched = std::getenv("QV_BENCH_SCHED"); sched && t == 0) {
      // The scheduler's switches during the first tap's stretch: how long the main thread ran
      // without sleeping (perf sched timehist -i FILE, the rows of the program's pid).
      std::printf("main thread: pid %d\n", int(app.pid()));
      qvtest::runProcess({"perf", "sched", "record", "-o", sched, "--", "sleep", std::to_string(kStretch)},
                         kStretch + 30);
    } else {
      sleepFor(kStretch);
    }
    double cost = cpuSeconds(app.pid()) - start - idle;
    const bool reloaded = count(qvtest::readFile(log), listed) > before;
    std::printf("tap %d: %.3f s of CPU (stretch less idle)%s\n", t + 1, cost, reloaded ? "" : " (no reload seen!)");
    if (const char* frames = std::getenv("QV_BENCH_FRAMES"); frames && t == 0) qvtest::writeFile(frames, qvtest::readFile(log));
    costs.push_back(cost);
  }
  std::sort(costs.begin(), costs.end());
  std::printf("refresh tap at %d torrents: median %.3f s of CPU, fastest %.3f s, slowest %.3f s\n", torrents,
              costs[costs.size() / 2], costs.front(), costs.back());
  return 0;
}
