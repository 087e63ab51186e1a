// A refresh against a real daemon frozen with SIGSTOP (Timeout 5), the whole program: headless
// playing a scenario that records the screen four times a second while the request blocks, and
// in a real window on a private X server, read back by screenshots. Both show the countdown
// falling towards 1 over a turning spinner, then the error result once the time-out has passed.
// The test waits for what it checks (log lines, a cue file, the screen); how many numbers a
// loaded machine lets it catch is not part of the check, only that they fall.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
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
#include "x11_support.h"

namespace fs = std::filesystem;
using namespace x11test;

namespace {

// Shorter than the statistics panel's tick (10 s), so the refresh, started right after a tick,
// ends before the next one.
constexpr int kTimeout = 5;
const char* const kFailure = "Update failed!\nError: No answer from daemon";

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

Box frameOf(const boost::json::object& o) {
  const auto& f = o.at("frame").as_array();
  auto num = [&](int i) { return int(std::lround(f[i].to_number<double>())); };
  return Box{num(0), num(1), num(2), num(3)};
}

// What one recorded view tree says about the overlay.
struct Hud {
  std::optional<Box> spinner;    // while it runs
  std::string countdown;         // the countdown label's text
  std::optional<Box> failure;    // the label with the error result, when it shows
  std::optional<Box> refresh;    // the right bar's refresh icon
};

void walk(const boost::json::value& node, Hud& hud, bool inOverlay = false) {
  if (!node.is_object()) return;
  const auto& o = node.as_object();
  const std::string cls(o.at("class").as_string());
  inOverlay = inOverlay || cls.find("OVProgressHUD") != std::string::npos;
  const bool visible = o.at("visible").as_bool();
  if (cls.find("ActivityIndicator") != std::string::npos && visible) hud.spinner = frameOf(o);
  if (const auto* texts = o.if_contains("texts"); texts && texts->is_array())
    for (const auto& t : texts->as_array()) {
      if (!t.is_string()) continue;
      std::string s(t.as_string());
      if (s == kFailure && visible) hud.failure = frameOf(o);
      // The overlay's countdown label (each number fades out within the second it shows, so
      // its text counts, not whether it is visible at the moment of the record).
      if (inOverlay && std::regex_match(s, std::regex("-?[0-9]+")) && cls.find("Label") != std::string::npos)
        hud.countdown = s;
    }
  if (const auto* images = o.if_contains("images"); images && images->is_array())
    for (const auto& i : images->as_array())
      if (i.is_string() && i.as_string() == "ios7_refresh.png" && visible && !hud.refresh) hud.refresh = frameOf(o);
  if (const auto* subs = o.if_contains("subviews"); subs && subs->is_array())
    for (const auto& s : subs->as_array()) walk(s, hud, inOverlay);
}

Hud readHud(const fs::path& json) {
  Hud hud;
  auto v = fnd::json::parse(qvtest::readFile(json));
  if (v && v->is_object())
    for (const auto& w : v->as_object().at("windows").as_array()) walk(w, hud);
  return hud;
}

// The countdown's pixels: the brightness in a disc of 6.5 pixels around the spinner's centre
// (inside its spokes); empty when nothing there stands out.
using Disc = std::vector<double>;
constexpr int kR = 7;
Disc countdownDisc(const Shot& shot, int cx, int cy) {
  Disc v;
  double lo = 255, hi = 0;
  for (int dy = -kR; dy <= kR; ++dy)
    for (int dx = -kR; dx <= kR; ++dx) {
      if (dx * dx + dy * dy > 42) continue;
      uint32_t c = shot.rgb(cx + dx, cy + dy);
      double b = ((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)) / 3.0;
      v.push_back(b);
      lo = std::min(lo, b);
      hi = std::max(hi, b);
    }
  if (hi - lo < 30) return {};
  return v;
}

// Normalised correlation: the same picture at another strength gives 1.
double correlation(const Disc& a, const Disc& b) {
  if (a.empty() || a.size() != b.size()) return -1;
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= a.size();
  mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1;
}

// The number of the recorded countdown the disc looks most like, or "" when none clearly.
std::string readDigit(const Disc& d, const std::vector<std::pair<std::string, Disc>>& known) {
  std::string best;
  double bestScore = 0;
  for (const auto& [digit, k] : known) {
    double s = correlation(d, k);
    if (s > bestScore) {
      bestScore = s;
      best = digit;
    }
  }
  return bestScore >= 0.8 ? best : "";
}

std::string pixels(const Shot& shot, int ox, int oy, const Box& b) {
  std::string s;
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) s += std::to_string(shot.rgb(ox + x, oy + y) & 0xFF) + ",";
  return s;
}

bool loadPng(const fs::path& file, Shot& shot) {
  shot.s = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(shot.s) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(shot.s);
  return true;
}


double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class BlockingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
    daemon_.addCompleteTorrent("gamma-file", {{"", 100000}});
  }
  fs::path config(const std::string& name) {
    fs::path dir = dir_ / name;
    EXPECT_TRUE(qvtest::seedSettings(dir, [&](fnd::Defaults& d) {
      qvtest::setServerEntries(d, daemon_.host(), daemon_.port(), "", "", kTimeout);
    }));
    return dir;
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }
  void keep(const fs::path& file, const std::string& as) {
    if (const char* dir = std::getenv("QV_SHOT_DIR"))
      fs::copy_file(file, fs::path(dir) / as, fs::copy_options::overwrite_existing);
  }

  qvtest::TempDir dir_{"qv-e2e-blocking"};
  qvtest::DaemonFixture daemon_;
};

}  // namespace

// The countdown's numbers in the order seen fall one by one or more at a time, never rise, and
// stay within the time-out; at least `atLeast` different ones show.
void expectFalling(const std::vector<std::string>& seen, size_t atLeast, const std::string& trace) {
  EXPECT_GE(seen.size(), atLeast) << trace;
  int last = kTimeout + 1;
  for (const auto& n : seen) {
    const int v = std::stoi(n);
    EXPECT_LT(v, last) << "the countdown went from " << last << " to " << v << "\n" << trace;
    EXPECT_GE(v, 1) << trace;
    last = v;
  }
}

// Waits until the program is connected, has read the list and the statistics panel has ticked
// twice (at 5 s and at 10 s from its start; the next tick comes 10 s later): a moment when no
// request is in flight and the connection's result has long gone. A request of the panel's own
// in flight at the tap would go first and show its own countdown.
bool afterSecondTick(const fs::path& log) {
  constexpr const char* kTick = "updateSessionStauts";
  if (!e2etest::waitForLog(log, "count = 1\n") || !e2etest::waitForLog(log, kTick)) return false;
  const size_t first = qvtest::readFile(log).find(kTick);
  return e2etest::waitForLog(log, kTick, 60, first + 1);
}

TEST_F(BlockingEndToEnd, CountdownFallsAndTheResultComesAfterTheTimeOutHeadlessAndInAWindow) {
  using e2etest::waitForLog;
  // ---- headless, recording four times a second from just before the tap ----
  fs::path work = dir_ / "headless";
  fs::create_directories(work);
  // Connected, the list read and the connection's result gone: once the statistics panel's
  // second tick is done (no request in flight, the next tick far off), the test freezes the
  // daemon and hands the cue; the tap follows at once.
  qvtest::writeFile(work / "refresh.txt",
                    "wait-for-log count = 1\n"
                    "wait-tappable image:ios7_refresh.png\n"
                    "wait-file " + (work / "frozen").string() + "\n"
                    // A statistics tick that the freeze caught shows the busy overlay, which takes
                    // touches until it has faded: the tap waits for it.
                    "wait-tappable image:ios7_refresh.png\n"
                    "record 0.25 " + (work / "frame").string() + "\n"
                    "tap image:ios7_refresh.png\n"  // returns when the request has ended
                    "wait-for text:Error: No answer from daemon\n"
                    "wait-gone class:OVProgressHUD\n"  // records go on while the result shows
                    "record 0 -\n");
  fs::path log = dir_ / "headless.log";
  {
    qvtest::ChildProcess app({QUORBEL_BIN, "--config-dir", config("config-headless").string(), "--headless",
                              "--script", (work / "refresh.txt").string()},
                             log);
    ASSERT_TRUE(afterSecondTick(log)) << qvtest::readFile(log);
    daemon_.freeze();
    qvtest::writeFile(work / "frozen", "go");
    ASSERT_TRUE(waitForLog(log, "steps passed", 120)) << qvtest::readFile(log);
    daemon_.thaw();
    for (int i = 0; i < 600 && app.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(app.running());
  }
  std::string out = qvtest::readFile(log);
  ASSERT_NE(out.find("9 steps passed"), std::string::npos) << out;

  // The records: when each was made, what it shows.
  std::vector<std::pair<double, Hud>> records;
  std::regex line(R"(record (\S*frame-[0-9]+) at \+([0-9.]+))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    records.emplace_back(std::stod((*it)[2]), readHud((*it)[1].str() + ".json"));
  ASSERT_GE(records.size(), 3u) << out;
  const Hud& before = records.front().second;
  ASSERT_TRUE(before.refresh) << "no refresh icon in the first record";

  std::vector<std::string> numbers;
  std::set<std::string> angles;
  std::vector<std::pair<std::string, Disc>> known;  // the countdown's numbers as drawn here
  std::optional<Box> spinnerBox, failureBox;
  int countdownRecord = 0, failureRecord = 0;
  std::string trace;
  for (size_t i = 1; i < records.size(); ++i) {
    const auto& [t, hud] = records[i];
    Shot shot;
    ASSERT_TRUE(loadPng(work / ("frame-" + std::to_string(i + 1) + ".png"), shot));
    char row[96];
    std::snprintf(row, sizeof row, "%.2f s: countdown '%s'%s\n", t, hud.countdown.c_str(), hud.failure ? ", result" : "");
    trace += row;
    if (hud.spinner && !hud.failure && !spinnerBox) spinnerBox = hud.spinner;
    if (hud.failure && !failureBox) {
      failureBox = hud.failure;
      failureRecord = int(i + 1);
    }
    if (hud.spinner && !hud.failure) {
      angles.insert(pixels(shot, 0, 0, *hud.spinner));
      if (!hud.countdown.empty() && (numbers.empty() || numbers.back() != hud.countdown)) {
        numbers.push_back(hud.countdown);
        if (!countdownRecord) countdownRecord = int(i + 1);
      }
      Disc disc = countdownDisc(shot, hud.spinner->cx(), hud.spinner->cy());
      if (!disc.empty() && !hud.countdown.empty()) known.emplace_back(hud.countdown, std::move(disc));
    }
  }
  expectFalling(numbers, 2, trace);
  EXPECT_GE(angles.size(), 2u) << "the spinner did not turn\n" << trace;
  ASSERT_TRUE(spinnerBox) << trace;
  // The daemon never answers: the request's own time-out ends it.
  std::smatch waited;
  ASSERT_TRUE(std::regex_search(out, waited, std::regex(R"(Operation timed out after ([0-9]+) milliseconds)"))) << out;
  EXPECT_GE(std::stoi(waited[1]), kTimeout * 1000) << out;
  ASSERT_TRUE(failureBox) << "no record shows the error result\n" << trace;
  if (countdownRecord) keep(work / ("frame-" + std::to_string(countdownRecord) + ".png"), "e2e-blocking-headless-countdown.png");
  keep(work / ("frame-" + std::to_string(failureRecord) + ".png"), "e2e-blocking-headless-result.png");

  // ---- the same in a real window under Xvfb, read back by screenshots ----
  XServer x(dir_.path());
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  fs::path wlog = dir_ / "window.log";
  qvtest::ChildProcess app({QUORBEL_BIN, "--config-dir", config("config-window").string()}, wlog);
  auto g = findWindow();
  ASSERT_TRUE(g) << "no window; log:\n" << qvtest::readFile(wlog);
  ASSERT_TRUE(afterSecondTick(wlog)) << qvtest::readFile(wlog);
  daemon_.freeze();
  // Should an overlay still take the click, click until the right bar says it refreshes.
  std::chrono::steady_clock::time_point tapped;
  bool refreshing = false;
  for (int i = 0; i < 20 && !refreshing; ++i) {
    const size_t from = e2etest::logSize(wlog);
    auto click = qvtest::runProcess({"xdotool", "mousemove", std::to_string(g->x + before.refresh->cx()),
                                     std::to_string(g->y + before.refresh->cy()), "click", "1"},
                                    10);
    tapped = std::chrono::steady_clock::now();
    ASSERT_TRUE(click.ok()) << click.output;
    refreshing = waitForLog(wlog, "rightbar doRefresh", 2, from);
  }
  ASSERT_TRUE(refreshing) << qvtest::readFile(wlog);

  Shot result;
  ASSERT_TRUE(loadPng(work / ("frame-" + std::to_string(failureRecord) + ".png"), result));
  // Only the overlay's box is read back, as often as the X server allows, until the result shows.
  const Box spin = *spinnerBox;
  const int cx0 = std::min(spin.x, failureBox->x) - 4, cy0 = std::min(spin.y, failureBox->y) - 4;
  const int cw = std::max(spin.x + spin.w, failureBox->x + failureBox->w) + 4 - cx0;
  const int ch = std::max(spin.y + spin.h, failureBox->y + failureBox->h) + 4 - cy0;
  const Box inCrop{spin.x - cx0, spin.y - cy0, spin.w, spin.h};
  std::vector<std::string> seen;
  std::set<std::string> windowAngles;
  std::optional<double> windowFailureAt;
  std::string wtrace;  // what each screenshot showed, for a failure
  for (int i = 0; i < 2000 && since(tapped) < kTimeout + 60 && !windowFailureAt; ++i) {
    Shot shot;
    fs::path file = dir_ / ("shot-" + std::to_string(i) + ".png");
    auto r = qvtest::runProcess({"import", "-window", "root", "-crop",
                                 std::to_string(cw) + "x" + std::to_string(ch) + "+" + std::to_string(g->x + cx0) +
                                     "+" + std::to_string(g->y + cy0),
                                 "+repage", file.string()},
                                30);
    ASSERT_TRUE(r.ok()) << r.output;
    ASSERT_TRUE(loadPng(file, shot));
    const double t = since(tapped);  // the screen was read before this
    std::string d = readDigit(countdownDisc(shot, inCrop.cx(), inCrop.cy()), known);
    if (!d.empty() && (seen.empty() || seen.back() != d)) seen.push_back(d);
    Box resultInCrop{failureBox->x - cx0, failureBox->y - cy0, failureBox->w, failureBox->h};
    double diff = 0;
    {
      double sum = 0;
      for (int y = 0; y < resultInCrop.h; ++y)
        for (int x = 0; x < resultInCrop.w; ++x) {
          uint32_t p = shot.rgb(resultInCrop.x + x, resultInCrop.y + y), q = result.rgb(failureBox->x + x, failureBox->y + y);
          for (int sh = 0; sh < 24; sh += 8) sum += std::abs(int(p >> sh & 255) - int(q >> sh & 255));
        }
      diff = sum / (3.0 * resultInCrop.w * resultInCrop.h);
    }
    if (diff >= 6) windowAngles.insert(pixels(shot, 0, 0, inCrop));
    char line[96];
    std::snprintf(line, sizeof line, "%.2f s: digit '%s', result difference %.1f\n", t, d.c_str(), diff);
    wtrace += line;
    if (diff < 6) {
      windowFailureAt = t;
      keep(file, "e2e-blocking-window-result.png");
    }
    if (i == 3) keep(file, "e2e-blocking-window-countdown.png");
  }
  daemon_.thaw();
  EXPECT_TRUE(app.stop(30));
  expectFalling(seen, 2, wtrace);
  EXPECT_GE(windowAngles.size(), 2u) << "the spinner did not turn\n" << wtrace;
  ASSERT_TRUE(windowFailureAt) << "the error result never showed\n" << wtrace;
  EXPECT_GE(*windowFailureAt, kTimeout - 0.5) << wtrace;
  std::printf("request timed out after %s ms (headless); error result on screen %.2f s after the click (window); "
              "countdown numbers seen: %zu and %zu\n",
              waited[1].str().c_str(), *windowFailureAt, numbers.size(), seen.size());
}
