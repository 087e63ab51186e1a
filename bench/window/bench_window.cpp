// What one tap costs the program in a real SDL window on a private X server, against a real
// transmission-daemon holding N torrents (default 10,000): the CPU of the whole program (every
// thread: drawing, the request, the parse and the table reload) and, under perf, how long the
// main thread ran at a stretch without sleeping (while it runs, no frame is drawn).
//
//   bench_window [--tap=refresh|filter] [--torrents=N] [--taps=K] [--stretch=S] [--program=PATH]
//   (PATH: another build of quorbel)
//
// The program is started on its own settings folder; once the list shows N torrents and the
// connection's overlay has gone (the window's corners look as they do headless), the program's CPU (its process CPU clock: all its threads, the
// ended ones too) is read over the S seconds (default 5) after each tap and over an idle stretch
// as long just before it. A tap's cost is its stretch less its idle one.
//   refresh: taps the refresh icon (the request, the "Updated!" result, its fade-out and the
//            idle time after it).
//   filter:  slides the list aside once (a drag to the right), then taps "Paused" and "All" in
//            turn: each tap filters the list and reloads it (10,000 rows asked for their height).
// Where the icon, the list and the filters lie is found headless, on the same screen.
//
// QV_BENCH_SCHED=FILE records the scheduler's switches of every tap (perf sched record, into
// FILE.1, FILE.2, ...) and prints the main thread's longest runs without sleeping: "run" is one
// stay on a CPU, "stretch" joins runs split only by preemption (the thread never slept between).
// QV_BENCH_PERF=FILE profiles the first tap's stretch (perf record, DWARF call graphs; the
// QV_BENCH_PERF_TAP'th instead when set); QV_BENCH_FRAMES=FILE
// keeps the program's log after the first tap (with QUORBEL_TRACE_FRAMES=1: every frame).
// perf is started before the tap and enabled through its control fifo, so its own start-up
// stays out of what it records.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon_fixture.h"
#include "e2e_support.h"
#include "fnd/defaults.h"
#include "fnd/json.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "torrent_file.h"
#include "x11_support.h"

namespace fs = std::filesystem;

namespace {

// The process CPU clock of another process: every thread's time, the ended ones' too, in ns.
double cpuSeconds(pid_t pid) {
  clockid_t id;
  timespec ts{};
  if (clock_getcpuclockid(pid, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::string readFrom(const fs::path& file, size_t from) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(std::streamoff(from));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void sleepFor(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

struct Point {
  int x = 0, y = 0;
};

// The centre of the first visible node of a view-tree dump that `matches`.
std::optional<Point> centreOf(const boost::json::value& node, const std::function<bool(const boost::json::object&)>& matches) {
  if (node.is_array()) {
    for (const auto& v : node.as_array())
      if (auto p = centreOf(v, matches)) return p;
    return std::nullopt;
  }
  if (!node.is_object()) return std::nullopt;
  const auto& o = node.as_object();
  const auto* visible = o.if_contains("visible");
  const auto* frame = o.if_contains("frame");
  if (visible && visible->is_bool() && visible->as_bool() && frame && frame->is_array() &&
      frame->as_array().size() == 4 && matches(o)) {
    const auto& f = frame->as_array();
    auto num = [&](int k) { return f[k].to_number<double>(); };
    return Point{int(num(0) + num(2) / 2), int(num(1) + num(3) / 2)};
  }
  for (const auto& kv : o)
    if (kv.value().is_array() || kv.value().is_object())
      if (auto p = centreOf(kv.value(), matches)) return p;
  return std::nullopt;
}

// A node whose member `key` (a text or a list of texts) holds `text`.
std::function<bool(const boost::json::object&)> holding(const char* key, std::string text) {
  return [key, text](const boost::json::object& o) {
    const auto* v = o.if_contains(key);
    if (!v) return false;
    if (v->is_string()) return v->as_string() == text;
    if (!v->is_array()) return false;
    for (const auto& i : v->as_array())
      if (i.is_string() && i.as_string() == text) return true;
    return false;
  };
}

std::optional<Point> centreIn(const fs::path& dump, const char* key, const std::string& text) {
  if (!fs::exists(dump)) return std::nullopt;
  return centreOf(fnd::json::parse(qvtest::readFile(dump)).value_or(boost::json::value()), holding(key, text));
}

// perf started before a tap with its events off, switched on through its control fifo (the ack
// is the cue that it records), ended with SIGTERM, which makes it write its file.
class Perf {
 public:
  Perf(const fs::path& dir, std::vector<std::string> args) {
    ctl_ = dir / "perf-ctl";
    ack_ = dir / "perf-ack";
    fs::remove(ctl_);
    fs::remove(ack_);
    if (mkfifo(ctl_.c_str(), 0600) != 0 || mkfifo(ack_.c_str(), 0600) != 0) return;
    auto record = std::find(args.begin(), args.end(), "record");
    if (record == args.end()) return;
    args.insert(record + 1, {"-D", "-1", "--control=fifo:" + ctl_.string() + "," + ack_.string()});
    args.insert(args.end(), {"--", "sleep", "600"});
    proc_ = std::make_unique<qvtest::ChildProcess>(args, dir / "perf.log");
  }
  ~Perf() { finish(); }

  // True once perf has said it records.
  bool enable() {
    if (!proc_) return false;
    // Our ends of the fifos open once perf has opened its own (bounded, for a perf that fails).
    int ctl = -1, ack = -1;
    for (int i = 0; i < 600 && ctl < 0 && proc_->running(); ++i) {
      ctl = ::open(ctl_.c_str(), O_WRONLY | O_NONBLOCK);
      if (ctl < 0) sleepFor(0.05);
    }
    if (ctl < 0) return false;
    ack = ::open(ack_.c_str(), O_RDONLY | O_NONBLOCK);
    bool ok = ack >= 0 && ::write(ctl, "enable\n", 7) == 7;
    std::string said;
    for (int i = 0; ok && i < 100 && said.find("ack") == std::string::npos; ++i) {
      pollfd p{ack, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[16];
        ssize_t n = ::read(ack, buf, sizeof buf);
        if (n > 0) said.append(buf, size_t(n));
      }
    }
    ::close(ctl);
    if (ack >= 0) ::close(ack);
    return said.find("ack") != std::string::npos;
  }

  void finish() {
    if (proc_) proc_->stop(60);
    proc_.reset();
  }

 private:
  fs::path ctl_, ack_;
  std::unique_ptr<qvtest::ChildProcess> proc_;
};

struct Runs {
  double longestRun = 0, longestStretch = 0, secondStretch = 0;
  int runs = 0, preempted = 0;
};

// The main thread's runs in a perf sched record: each row of `perf sched timehist --state` is
// one stay on a CPU ending in the state it left in (R: preempted, still wanting to run).
Runs mainThreadRuns(const fs::path& data, pid_t tid) {
  auto r = qvtest::runProcess({"perf", "sched", "timehist", "-i", data.string(), "--state", "-t", std::to_string(tid)},
                              120);
  Runs out;
  std::vector<double> stretches;
  std::istringstream lines(r.output);
  std::string line;
  double stretchStart = -1, stretchEnd = 0;
  const std::string me = "[" + std::to_string(tid) + "]";
  while (std::getline(lines, line)) {
    if (line.find(me) == std::string::npos && line.find("[" + std::to_string(tid) + "/") == std::string::npos)
      continue;
    std::istringstream f(line);
    std::string time, cpu, task, wait, delay, run, state;
    if (!(f >> time >> cpu >> task >> wait >> delay >> run >> state)) continue;
    const double end = std::atof(time.c_str()) * 1000, ms = std::atof(run.c_str());
    ++out.runs;
    out.longestRun = std::max(out.longestRun, ms);
    if (stretchStart < 0) stretchStart = end - ms;
    stretchEnd = end;
    if (state == "R") {
      ++out.preempted;
      continue;
    }
    stretches.push_back(stretchEnd - stretchStart);
    stretchStart = -1;
  }
  std::sort(stretches.rbegin(), stretches.rend());
  if (!stretches.empty()) out.longestStretch = stretches[0];
  if (stretches.size() > 1) out.secondStretch = stretches[1];
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A drag of the mouse with the left button held, in steps (a swipe to the SDL window).
bool drag(Point from, Point to) {
  std::vector<std::string> args = {"xdotool", "mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1"};
  constexpr int kSteps = 6;
  for (int i = 1; i <= kSteps; ++i)
    args.insert(args.end(), {"sleep", "0.025", "mousemove", std::to_string(from.x + (to.x - from.x) * i / kSteps),
                             std::to_string(from.y + (to.y - from.y) * i / kSteps)});
  args.insert(args.end(), {"mouseup", "1"});
  return qvtest::runProcess(args, 10).ok();
}

// Waits until the window's bottom corners show what `settled` (the same screen drawn headless,
// once the connection's overlay had gone) shows there: the overlay's mask dims them (bounded).
bool waitForSettledWindow(const fs::path& dir, const x11test::WindowGeometry& g, const fs::path& settled) {
  cairo_surface_t* ref = cairo_image_surface_create_from_png(settled.c_str());
  if (cairo_surface_status(ref) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(ref);
    return false;
  }
  auto refPixel = [&](int x, int y) {
    return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(ref) + y * cairo_image_surface_get_stride(ref) +
                                               x * 4) & 0xFFFFFF;
  };
  const int w = std::min(g.width, cairo_image_surface_get_width(ref)), h = std::min(g.height, cairo_image_surface_get_height(ref));
  bool same = false;
  for (int i = 0; i < 300 && !same; ++i) {
    x11test::Shot shot;
    if (!x11test::grabRoot(dir / "settled-window.png", shot)) continue;
    same = true;
    for (int y = h - 20; y < h - 4 && same; ++y)
      for (int x : {4, 8, 12, 16, w - 17, w - 13, w - 9, w - 5})
        same = same && x11test::near(shot.rgb(g.x + x, g.y + y), refPixel(x, y), 2);
  }
  cairo_surface_destroy(ref);
  return same;
}

// Waits until two screenshots of the window's area in a row are the same (bounded).
bool waitForStillWindow(const fs::path& dir, const x11test::WindowGeometry& g) {
  std::string previous;
  for (int i = 0; i < 100; ++i) {
    x11test::Shot shot;
    if (!x11test::grabRoot(dir / "still.png", shot)) continue;
    std::string rows;
    for (int y = 0; y < g.height; y += 2)
      for (int x = 0; x < g.width; x += 2) rows += std::to_string(shot.rgb(g.x + x, g.y + y)) + ",";
    if (rows == previous) return true;
    previous = std::move(rows);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int torrents = 10000, taps = 5;
  double stretch = 5.0;  // seconds measured after each tap (a refresh's result fades at 2.15 s)
  std::string program = QUORBEL_BIN, mode = "refresh";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--program=", 10) == 0) program = argv[i] + 10;
    if (std::strncmp(argv[i], "--tap=", 6) == 0) mode = argv[i] + 6;
    if (std::strncmp(argv[i], "--torrents=", 11) == 0) torrents = std::atoi(argv[i] + 11);
    if (std::strncmp(argv[i], "--taps=", 7) == 0) taps = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--stretch=", 10) == 0) stretch = std::atof(argv[i] + 10);
  }
  if (mode != "refresh" && mode != "filter") {
    std::fprintf(stderr, "--tap=refresh or --tap=filter\n");
    return 2;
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
  const std::string listed = "count = " + std::to_string(torrents) + "\n";

  // Where the refresh icon, the list and the filters are: the same screen, headless.
  fs::path script = dir.path() / "where.txt", tree = dir.path() / "tree.json", bared = dir.path() / "filters.json",
           settled = dir.path() / "settled.png";
  qvtest::writeFile(script, "wait-for-log " + listed + "wait-gone class:OVProgressHUD\n" +
                                "wait-for image:ios7_refresh.png\ndump " + tree.string() + "\nsnapshot " + settled.string() + "\n" +
                                "swipe right id:torrentList\nwait-still id:torrentList\n"
                                "wait-tappable text:Paused\ndump " + bared.string() + "\n");
  {
    auto where = qvtest::runProcess({program, "--config-dir", config("headless").string(), "--headless", "--script",
                                     script.string()},
                                    180);
    if (!where.ok()) std::fprintf(stderr, "the headless run failed; its output:\n%s\n", where.output.c_str());
  }
  const auto icon = centreIn(tree, "images", "ios7_refresh.png");
  const auto list = centreIn(tree, "id", "torrentList");
  const auto paused = centreIn(bared, "texts", "Paused"), all = centreIn(bared, "texts", "All");
  if (!icon || (mode == "filter" && (!list || !paused || !all))) {
    std::fprintf(stderr, "the headless dumps do not show the refresh icon, the list and the filters\n");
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
  if (!g || !e2etest::waitForLog(log, listed, 120)) {
    std::fprintf(stderr, "the window never listed %d torrents\n", torrents);
    return 1;
  }
  auto onScreen = [&](Point p) { return Point{g->x + p.x, g->y + p.y}; };
  // The connection's result fades out.
  if (!waitForSettledWindow(dir.path(), *g, settled)) std::fprintf(stderr, "the window never settled\n");
  std::fprintf(stderr, "window at %d,%d; refresh icon at %d,%d\n", g->x, g->y, icon->x, icon->y);
  if (const char* shot = std::getenv("QV_BENCH_SHOT")) qvtest::runProcess({"import", "-window", "root", shot}, 30);

  if (mode == "filter") {
    // The list slides aside and bares the filters (as often as it takes a drag the program sees).
    bool bare = false;
    for (int i = 0; i < 5 && !bare; ++i) {
      const size_t from = e2etest::logSize(log);
      drag(onScreen(*list), onScreen({list->x + 150, list->y}));
      bare = e2etest::waitForLog(log, "\nright\n", 5, from > 0 ? from - 1 : 0);
    }
    if (!bare || !waitForStillWindow(dir.path(), *g)) {
      std::fprintf(stderr, "the list never slid aside\n");
      return 1;
    }
    std::fprintf(stderr, "filters at Paused %d,%d and All %d,%d\n", paused->x, paused->y, all->x, all->y);
  }

  std::printf("main thread: pid %d\n", int(app.pid()));
  const char* sched = std::getenv("QV_BENCH_SCHED");
  const char* perfFile = std::getenv("QV_BENCH_PERF");
  const int perfTap = std::getenv("QV_BENCH_PERF_TAP") ? std::atoi(std::getenv("QV_BENCH_PERF_TAP")) - 1 : 0;
  std::vector<double> costs, idles, longest, stretches;
  for (int t = 0; t < taps; ++t) {
    // The idle stretch just before each tap: what the program costs meanwhile (its timers, the
    // statistics' tick) varies from stretch to stretch, so each tap is paired with its own.
    const double c0 = cpuSeconds(app.pid());
    sleepFor(stretch);
    const double idle = cpuSeconds(app.pid()) - c0;
    idles.push_back(idle);
    const bool toAll = mode == "filter" && t % 2 == 1;
    const Point at = mode == "refresh" ? *icon : toAll ? *all : *paused;
    const std::string label = mode == "refresh" ? "refresh" : toAll ? "All" : "Paused";
    std::unique_ptr<Perf> perf;
    const std::string schedFile = sched ? std::string(sched) + "." + std::to_string(t + 1) : "";
    const bool profiled = perfFile && t == perfTap;
    if (profiled)
      perf = std::make_unique<Perf>(dir.path(), std::vector<std::string>{"perf", "record", "-F", "4000", "--call-graph", "dwarf,32768", "-p",
                                                                         std::to_string(app.pid()), "-o", perfFile});
    else if (sched)
      perf = std::make_unique<Perf>(dir.path(), std::vector<std::string>{"perf", "sched", "record", "-o", schedFile});
    if (perf && !perf->enable()) {
      std::fprintf(stderr, "perf did not start (see %s)\n", (dir.path() / "perf.log").c_str());
      return 1;
    }
    const size_t from = e2etest::logSize(log);
    const double start = cpuSeconds(app.pid());
    const Point p = onScreen(at);
    auto click = qvtest::runProcess({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}, 10);
    if (!click.ok()) {
      std::fprintf(stderr, "xdotool: %s\n", click.output.c_str());
      return 1;
    }
    sleepFor(stretch);
    const double cost = cpuSeconds(app.pid()) - start - idle;
    if (perf) perf->finish();
    const std::string after = readFrom(log, from);
    const bool reloaded = count(after, listed) > 0;
    std::printf("tap %d (%s): %.3f s of CPU (%.3f s in the stretch less %.3f s in the idle one before)%s", t + 1,
                label.c_str(), cost, cost + idle, idle, reloaded ? "" : " (no reload seen!)");
    costs.push_back(cost);
    if (sched && !profiled) {
      Runs r = mainThreadRuns(schedFile, app.pid());
      std::printf("; main thread: longest run %.1f ms, longest stretch %.1f ms, next %.1f ms (%d runs, %d preempted)",
                  r.longestRun, r.longestStretch, r.secondStretch, r.runs, r.preempted);
      longest.push_back(r.longestRun);
      stretches.push_back(r.longestStretch);
    }
    std::printf("\n");
    std::fflush(stdout);
    if (const char* frames = std::getenv("QV_BENCH_FRAMES"); frames && t == 0) qvtest::writeFile(frames, after);
  }
  std::sort(costs.begin(), costs.end());
  std::printf("%s tap at %d torrents: median %.3f s of CPU, fastest %.3f s, slowest %.3f s (idle stretches: median %.3f s)\n",
              mode.c_str(), torrents, median(costs), costs.front(), costs.back(), median(idles));
  if (!stretches.empty()) {
    std::sort(stretches.begin(), stretches.end());
    std::printf("main thread's longest stretch without sleeping: median %.1f ms, %.1f to %.1f ms; longest run median %.1f ms\n",
                median(stretches), stretches.front(), stretches.back(), median(longest));
  }
  return 0;
}
