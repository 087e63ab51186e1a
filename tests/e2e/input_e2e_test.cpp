// The real program against a real transmission-daemon, as a desktop user meets it: the detail
// panel, once closed, opens again with a tap on its move button; torrent names in CJK scripts and
// emoji draw as glyphs (headless, a scenario with a snapshot); and in a real window under Xvfb the
// mouse wheel over the list scrolls it (xdotool, read back by screenshots).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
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

constexpr const char* kCjkName = "\u6771\u4eac\u306e\u591c\u666f \ud55c\uad6d\uc5b4 4K";  // 東京の夜景 한국어 4K
// Emoji of the Basic Multilingual Plane: transmission-daemon 3.00 writes a character beyond it
// as "\u" and five hex digits, which any JSON reader takes for another character and a digit.
constexpr const char* kEmojiName = "\u2615 coffee \u2b50\u2728";  // ☕ coffee ⭐✨

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  double maxX() const { return x + w; }
};

// The frame (screen points) of the first visible view with that accessibility id in a dump.
std::optional<Box> frameOf(const boost::json::value& node, const std::string& id) {
  const auto* o = node.if_object();
  if (!o) return std::nullopt;
  if (fnd::json::getString(*o, "id") == id && fnd::json::getBool(*o, "visible")) {
    if (const auto* f = fnd::json::memberArray(*o, "frame"); f && f->size() == 4)
      return Box{(*f)[0].to_number<double>(), (*f)[1].to_number<double>(), (*f)[2].to_number<double>(),
                 (*f)[3].to_number<double>()};
  }
  for (const char* children : {"windows", "subviews"})
    if (const auto* a = fnd::json::memberArray(*o, children))
      for (const auto& c : *a)
        if (auto b = frameOf(c, id)) return b;
  return std::nullopt;
}

size_t countOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class InputEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // No session bus: the keychain answers "unavailable" at once instead of starting a bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  }

  fs::path config(const qvtest::DaemonFixture& d, const std::string& name) {
    fs::path dir = dir_ / name;
    EXPECT_TRUE(qvtest::seedSettings(dir, [&](fnd::Defaults& s) {
      qvtest::setServerEntries(s, d.host(), d.port(), "", "", 10);
    }));
    return dir;
  }

  void keep(const fs::path& file, const std::string& as) {
    if (const char* keepDir = std::getenv("QV_SHOT_DIR"))
      fs::copy_file(file, fs::path(keepDir) / ("e2e-input-" + as), fs::copy_options::overwrite_existing);
  }

  qvtest::TempDir dir_{"qv-e2e-input"};
};

}  // namespace

// Selecting a torrent slides the panel half open; a right swipe closes it; its move button then
// stands as a tab on the screen, clear of the command bar, and a tap on it opens the panel again.
// The snapshot of the open panel shows the CJK and emoji names in the list and the file list.
TEST_F(InputEndToEnd, AClosedPanelOpensAgainWithATapOnItsButtonAndNamesInAnyScriptDraw) {
  qvtest::DaemonFixture d;
  d.addCompleteTorrent(kCjkName, {{std::string("\u5199\u771f/\u591c\u666f-\u2728.jpg"), 40000},
                                  {std::string("\u4e2d\u6587/\u8bf4\u660e.txt"), 3000}},
                       /*paused=*/true);
  d.addCompleteTorrent(kEmojiName, {{"", 20000}}, /*paused=*/true);
  fs::path conf = config(d, "config");
  qvtest::writeFile(dir_ / "panel.txt", std::string("wait-for text:") + kEmojiName + "\nwait-for text:" + kCjkName +
                                            "\nwait-gone class:OVProgressHUD\n"
                                            "tap text:" + kCjkName + "\n"
                                            "wait-for-log QVTorrentInfoViewController setDetailInfo\n"
                                            "wait-tappable id:torrentDetailPanel\n"
                                            "dump half-open.json\n"
                                            "swipe right id:torrentDetailPanel\n"
                                            "wait-for-log moveRight\n"
                                            "wait-tappable id:btnMoveLeft\n"
                                            "dump closed.json\n"
                                            "snapshot closed.png\n"
                                            "tap id:btnMoveLeft\n"
                                            "wait-tappable id:torrentDetailPanel\n"
                                            "dump reopened.json\n"
                                            "snapshot reopened.png\n");
  auto r = qvtest::runProcess({QUORBEL_BIN, "--config-dir", conf.string(), "--headless", "--script", "panel.txt"}, 240,
                              dir_.path());
  for (const char* shot : {"closed.png", "reopened.png"})
    if (fs::exists(dir_ / shot)) keep(dir_ / shot, shot);
  ASSERT_TRUE(r.ok()) << r.output;
  ASSERT_NE(r.output.find("16 steps passed"), std::string::npos) << r.output;

  auto tree = [&](const char* file) {
    auto v = fnd::json::parse(qvtest::readFile(dir_ / file));
    EXPECT_TRUE(v) << file;
    return v ? *v : boost::json::value();
  };
  auto halfOpen = frameOf(tree("half-open.json"), "torrentDetailPanel");
  auto closedButton = frameOf(tree("closed.json"), "btnMoveLeft");
  auto reopened = frameOf(tree("reopened.json"), "torrentDetailPanel");
  auto reopenedButton = frameOf(tree("reopened.json"), "btnMoveLeft");
  ASSERT_TRUE(halfOpen && closedButton && reopened && reopenedButton);
  EXPECT_EQ(halfOpen->x, 580);
  // Closed: the button on the screen, left of the command bar (x 974 to the edge).
  EXPECT_GT(closedButton->x, 900);
  EXPECT_LE(closedButton->maxX(), 974);
  EXPECT_EQ(reopened->x, 580);
  EXPECT_EQ(reopenedButton->x, 584);  // back at the panel's edge
  EXPECT_EQ(countOf(r.output, "moveLeft"), 2u) << r.output;
}

// In a real window under Xvfb: wheel clicks over the list scroll it, one notch at a time, by the
// same content the list shows further down (the screen read back by screenshots).
TEST_F(InputEndToEnd, WheelClicksOverTheListScrollItInAWindow) {
  qvtest::DaemonOptions o;
  o.preloadTorrents = qvtest::makeTinyTorrents(30, "row");
  qvtest::DaemonFixture d(o);
  x11test::XServer x(dir_.path());
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("QUORBEL_TRACE_INPUT", "1", 1);
  fs::path log = dir_ / "window.log";
  qvtest::ChildProcess app({QUORBEL_BIN, "--config-dir", config(d, "config-window").string()}, log);
  unsetenv("QUORBEL_TRACE_INPUT");
  auto g = x11test::findWindow();
  ASSERT_TRUE(g) << "no window; log:\n" << qvtest::readFile(log);
  ASSERT_TRUE(e2etest::waitForLog(log, "count = 30\n", 30)) << qvtest::readFile(log);

  // Over the list's rows, left of the statistics and above the banner.
  const int px = 300, py = 300;
  const std::regex wheelLine(R"(input: wheel at [0-9.]+,[0-9.]+ by 0\.0,([-0-9.]+) scrolls (nothing|\S+ to 0\.0,([-0-9.]+)))");
  // Turns the wheel one notch down and waits for the program to take it: the offset it reached,
  // or none while a window in front (the connection's result) swallows it.
  auto notch = [&](double* offset) {
    size_t from = e2etest::logSize(log);
    auto click = qvtest::runProcess({"xdotool", "mousemove", std::to_string(g->x + px), std::to_string(g->y + py),
                                     "click", "5"},
                                    10);
    EXPECT_TRUE(click.ok()) << click.output;
    EXPECT_TRUE(e2etest::waitForLog(log, "input: wheel", 10, from));
    std::string text = qvtest::readFile(log).substr(from);
    std::smatch m;
    if (!std::regex_search(text, m, wheelLine) || m[2] == "nothing") return false;
    EXPECT_DOUBLE_EQ(std::stod(m[1].str()), 60.0);  // one notch: three lines of 20 points
    *offset = std::stod(m[3].str());
    return true;
  };
  double offset = 0;
  bool took = false;
  for (int i = 0; i < 300 && !took; ++i) took = notch(&offset);
  ASSERT_TRUE(took) << qvtest::readFile(log);
  ASSERT_EQ(offset, 60.0);

  // A band of the list in a screenshot, once the screen has settled on it.
  auto band = [&](const char* name, int y0, int h, x11test::Shot& out) {
    std::string previous;
    for (int i = 0; i < 100; ++i) {
      fs::path file = dir_ / (std::string(name) + "-" + std::to_string(i) + ".png");
      x11test::Shot shot;
      if (!x11test::grabRoot(file, shot)) continue;
      std::string rows;
      for (int y = y0; y < y0 + h; ++y)
        for (int xx = 60; xx < 500; ++xx) rows += std::to_string(shot.rgb(g->x + xx, g->y + y)) + ",";
      if (rows == previous) {
        keep(file, std::string(name) + ".png");
        out = std::move(shot);
        return true;
      }
      previous = std::move(rows);
    }
    return false;
  };
  x11test::Shot first;
  ASSERT_TRUE(band("after-one-notch", 40, 600, first));

  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(notch(&offset)) << qvtest::readFile(log);
    EXPECT_EQ(offset, 60.0 * (i + 2));
  }
  x11test::Shot later;
  ASSERT_TRUE(band("after-five-notches", 40, 600, later));
  // Four notches later the rows that stood 240 points lower stand here.
  double moved = 0, same = 0;
  int n = 0;
  for (int y = 40; y < 400; ++y)
    for (int xx = 60; xx < 500; ++xx, ++n) {
      uint32_t now = later.rgb(g->x + xx, g->y + y);
      moved += x11test::near(now, first.rgb(g->x + xx, g->y + y + 240), 8) ? 1 : 0;
      same += x11test::near(now, first.rgb(g->x + xx, g->y + y), 8) ? 1 : 0;
    }
  EXPECT_GT(moved / n, 0.995) << "the list did not move by four notches";
  EXPECT_LT(same / n, moved / n);
  EXPECT_TRUE(app.stop(30));
}
