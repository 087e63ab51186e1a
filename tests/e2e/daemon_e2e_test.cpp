// The whole program against a real transmission-daemon: in a real window on a private X server
// (checked by a screenshot and, for where the names are drawn, a headless dump of the same
// state), and headless playing a scenario file.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

constexpr uint32_t kColor32 = 0xF0FAFE;  // the common background, rgb(240, 250, 254)
const char* const kNames[] = {"alpha-movie", "beta-album"};

// A settings folder pointing at the daemon, for a start that is not the first (the settings
// panel stays shut and the list polls from the start).
fs::path seedConfig(const fs::path& dir, const qvtest::DaemonFixture& daemon) {
  EXPECT_TRUE(qvtest::seedSettings(dir, [&](fnd::Defaults& d) {
    qvtest::setServerEntries(d, daemon.host(), daemon.port(), "", "", 10);
  }));
  return dir;
}

class DaemonEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new qvtest::DaemonFixture();
    for (const char* name : kNames) daemon_->addCompleteTorrent(name, {{"", 200000}});
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override {
    // No session bus: the keychain answers "unavailable" at once instead of starting a bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  }

  static qvtest::DaemonFixture* daemon_;
  qvtest::TempDir dir_{"qv-e2e-daemon"};
};
qvtest::DaemonFixture* DaemonEndToEnd::daemon_ = nullptr;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The screen frame of the visible label that shows `text` in a dump, in points.
std::optional<Box> labelFrame(const boost::json::value& node, const std::string& text) {
  if (!node.is_object()) return std::nullopt;
  const auto& o = node.as_object();
  if (const auto* texts = o.if_contains("texts"); texts && texts->is_array())
    for (const auto& t : texts->as_array())
      if (t.is_string() && t.as_string() == text && o.at("visible").as_bool()) {
        const auto& f = o.at("frame").as_array();
        auto num = [&](int i) { return int(f[i].to_number<double>()); };
        return Box{num(0), num(1), num(2), num(3)};
      }
  if (const auto* subs = o.if_contains("subviews"); subs && subs->is_array())
    for (const auto& s : subs->as_array())
      if (auto b = labelFrame(s, text)) return b;
  return std::nullopt;
}

std::optional<Box> labelFrameInDump(const std::string& json, const std::string& text) {
  auto v = fnd::json::parse(json);
  if (!v || !v->is_object()) return std::nullopt;
  for (const auto& w : v->as_object().at("windows").as_array())
    if (auto b = labelFrame(w, text)) return b;
  return std::nullopt;
}

// Pixels of `shot` inside the box (offset by the window's origin) that are dark like text.
int darkPixels(const Shot& shot, int ox, int oy, const Box& b) {
  int n = 0;
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) {
      uint32_t c = shot.rgb(ox + x, oy + y);
      if (((c >> 16) & 255) < 140 && ((c >> 8) & 255) < 140 && (c & 255) < 140) ++n;
    }
  return n;
}


}  // namespace

TEST_F(DaemonEndToEnd, WindowShowsTheDaemonsTorrents) {
  fs::path config = seedConfig(dir_ / "config", *daemon_);
  XServer x(dir_.path());
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  fs::path log = dir_ / "quorbel.log";
  qvtest::ChildProcess app({QUORBEL_BIN, "--config-dir", config.string()}, log);
  auto g = findWindow();
  ASSERT_TRUE(g) << "no window; log:\n" << qvtest::readFile(log);
  ASSERT_EQ(g->width, 1024);
  ASSERT_EQ(g->height, 768);

  // Connected at 3 s; the list then shows the daemon's two torrents at its next poll.
  ASSERT_TRUE(e2etest::waitForLog(log, "count = 2\n", 30)) << qvtest::readFile(log);
  // The connection's result stays on the overlay (the screen dimmed) for 2 s: screenshots until
  // it has faded out.
  fs::path shotFile = dir_ / "window.png";
  Shot shot;
  std::string out;
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    shot = Shot();
    ASSERT_TRUE(grabRoot(shotFile, shot, &out)) << out;
    if (near(shot.rgb(g->x + 5, g->y + 5), kColor32, 2) && near(shot.rgb(g->x + 700, g->y + 400), kColor32, 2)) break;
  }
  if (const char* keep = std::getenv("QV_SHOT_DIR"))
    fs::copy_file(shotFile, fs::path(keep) / "e2e-daemon-window.png", fs::copy_options::overwrite_existing);
  EXPECT_TRUE(app.stop(5));
  ASSERT_TRUE(app.waitStatus());
  EXPECT_TRUE(WIFEXITED(*app.waitStatus()) && WEXITSTATUS(*app.waitStatus()) == 0) << qvtest::readFile(log);

  // The colours where the layout puts them: the top strip (colour 32) across the top, the
  // half transparent banner at the bottom, the X root's black outside the window.
  EXPECT_TRUE(near(shot.rgb(g->x + 5, g->y + 5), kColor32, 2)) << std::hex << shot.rgb(g->x + 5, g->y + 5);
  EXPECT_TRUE(near(shot.rgb(g->x + 700, g->y + 10), kColor32, 2));
  EXPECT_TRUE(near(shot.rgb(g->x + 526, g->y + 720), 0xE5EAEC, 8)) << std::hex << shot.rgb(g->x + 526, g->y + 720);
  if (g->x > 2) {
    EXPECT_EQ(shot.rgb(g->x - 2, g->y + 5), 0u);
  }

  // A second run, headless on the same settings, tells where the names are drawn; the
  // screenshot has text there, and the rows below the two torrents are empty.
  qvtest::writeFile(dir_ / "where.txt",
                    "wait-for text:alpha-movie\n"
                    "wait-for text:beta-album\n"
                    "wait-gone class:OVProgressHUD\n"
                    "snapshot headless.png\n"
                    "dump tree.json\n");
  auto r = qvtest::runProcess({QUORBEL_BIN, "--config-dir", config.string(), "--headless", "--script", "where.txt"},
                              60, dir_.path());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string tree = qvtest::readFile(dir_ / "tree.json");
  int lowest = 0, left = 0;
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    auto box = labelFrameInDump(tree, name);
    ASSERT_TRUE(box) << tree;
    EXPECT_GT(box->x, 50);  // in the list, right of the filter bar's icons
    EXPECT_GT(darkPixels(shot, g->x, g->y, *box), 40);
    lowest = std::max(lowest, box->y + box->h);
    left = box->x;
  }
  Box empty{left, lowest + 60, 300, 20};
  EXPECT_EQ(darkPixels(shot, g->x, g->y, empty), 0);
}

TEST_F(DaemonEndToEnd, HeadlessScenarioSeesTheTorrentNames) {
  fs::path config = seedConfig(dir_ / "config", *daemon_);
  // The list fills at its first poll after the connection; the connection's overlay takes the
  // touches while it shows.
  qvtest::writeFile(dir_ / "list.txt",
                    "expect-log Quorbel Start\n"
                    "wait-for text:alpha-movie\n"
                    "wait-tappable text:beta-album\n"
                    "snapshot list.png\n"
                    "expect-log count = 2\n"
                    "expect alpha-movie\n"
                    "expect beta-album\n"
                    "tap text:beta-album\n"
                    "wait-for-log didSelectRowAtIndexPath:1\n"
                    "wait-still text:beta-album\n"
                    "snapshot selected.png\n"
                    "expect beta-album\n");
  for (const char* device : {"pad", "phone"}) {
    SCOPED_TRACE(device);
    auto r = qvtest::runProcess(
        {QUORBEL_BIN, "--device", device, "--config-dir", config.string(), "--headless", "--script", "list.txt"}, 90,
        dir_.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("scenario list.txt: 12 steps passed"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("didSelectRowAtIndexPath:1\n"), std::string::npos) << r.output;
    if (const char* keep = std::getenv("QV_SHOT_DIR"))
      for (const char* f : {"list.png", "selected.png"})
        fs::copy_file(dir_ / f, fs::path(keep) / (std::string("e2e-headless-") + device + "-" + f),
                      fs::copy_options::overwrite_existing);
  }
}
