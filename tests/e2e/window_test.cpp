// The program opens its window on a private X server and shows the start screen there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "fnd/defaults.h"
#include "fnd/json.h"
#include "settings_entries.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "x11_support.h"

namespace fs = std::filesystem;

using namespace x11test;

namespace {

constexpr uint32_t kBackground = 0xF0FAFE;  // the top strip's colour 32, rgb(240, 250, 254)
constexpr uint32_t kAdOverList = 0xE5EAEC;  // the half transparent banner over the list

// A settings folder for a start that is not the first: the settings panel stays shut, so the
// start screen stays as it is while the test looks at it.
void seedSettings(const fs::path& configDir) {
  ASSERT_TRUE(qvtest::seedSettings(configDir));
}

// A point inside the ad container clear of its placeholder text, in window points.
struct AdProbe {
  double x, y;
};

void checkWindow(const std::vector<std::string>& args, int wantWidth, int wantHeight, double scale, AdProbe ad) {
  qvtest::TempDir dir("qv-window");
  XServer x(dir.path());
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("QUORBEL_TRACE_INPUT", "1", 1);

  seedSettings(dir / "config");
  std::vector<std::string> argv{QUORBEL_BIN, "--config-dir", (dir / "config").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  qvtest::ChildProcess app(argv, dir / "quorbel.log");
  auto g = findWindow();
  ASSERT_TRUE(g) << "no window; log:\n" << qvtest::readFile(dir / "quorbel.log");
  EXPECT_EQ(g->width, wantWidth);
  EXPECT_EQ(g->height, wantHeight);
  // Screenshots until the first frame shows (a slow machine may take a moment).
  auto shotFile = dir / "root.png";
  Shot shot;
  std::string out;
  for (int i = 0; i < 50; ++i) {
    shot = Shot();
    ASSERT_TRUE(grabRoot(shotFile, shot, &out)) << out;
    if (near(shot.rgb(g->x + 5, g->y + 5), kBackground, 2)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (const char* keep = std::getenv("QV_SHOT_DIR"))
    fs::copy_file(shotFile, fs::path(keep) / ("window-" + std::to_string(wantWidth) + ".png"),
                  fs::copy_options::overwrite_existing);
  ASSERT_LE(g->x + g->width, cairo_image_surface_get_width(shot.s));
  ASSERT_LE(g->y + g->height, cairo_image_surface_get_height(shot.s));

  // The top strip at the window's corner, the X root's black outside it.
  EXPECT_TRUE(near(shot.rgb(g->x + 5, g->y + 5), kBackground, 2)) << std::hex << shot.rgb(g->x + 5, g->y + 5);
  EXPECT_TRUE(near(shot.rgb(g->x + g->width - 6, g->y + 5), kBackground, 2));
  if (g->x > 2) {
    EXPECT_FALSE(near(shot.rgb(g->x - 2, g->y + 5), kBackground, 2));
  }
  // The banner, half transparent, at the bottom.
  int ax = g->x + int(ad.x * scale), ay = g->y + int(ad.y * scale);
  EXPECT_TRUE(near(shot.rgb(ax, ay), kAdOverList, 8)) << std::hex << shot.rgb(ax, ay);

  // The mouse becomes touches in screen points; typing reaches the program.
  int px = 150, py = 90;
  auto r = qvtest::runProcess({"xdotool", "mousemove", std::to_string(g->x + px), std::to_string(g->y + py), "click", "1"}, 10);
  EXPECT_TRUE(r.ok()) << r.output;
  r = qvtest::runProcess({"xdotool", "search", "--name", "^Quorbel$", "windowfocus", "--sync", "type", "--delay", "20", "qz"}, 10);
  EXPECT_TRUE(r.ok()) << r.output;
  char began[64], ended[64];
  std::snprintf(began, sizeof began, "input: touch began at %.1f,%.1f", px / scale, py / scale);
  std::snprintf(ended, sizeof ended, "input: touch ended at %.1f,%.1f", px / scale, py / scale);
  std::string log;
  for (int i = 0; i < 50; ++i) {
    log = qvtest::readFile(dir / "quorbel.log");
    if (log.find(ended) != std::string::npos && log.find("input: text") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(log.find(began), std::string::npos) << log;
  EXPECT_NE(log.find(ended), std::string::npos) << log;
  EXPECT_NE(log.find("input: text of 1 bytes"), std::string::npos) << log;
  EXPECT_EQ(log.find("qz"), std::string::npos);  // typed text is never logged

  // SIGTERM closes the window and ends the program normally.
  EXPECT_TRUE(app.stop(5));
  ASSERT_TRUE(app.waitStatus());
  EXPECT_TRUE(WIFEXITED(*app.waitStatus()) && WEXITSTATUS(*app.waitStatus()) == 0)
      << qvtest::readFile(dir / "quorbel.log");
}

}  // namespace

TEST(WindowUnderXvfb, TabletWindowShowsTheStartScreen) { checkWindow({}, 1024, 768, 1.0, {526, 720}); }

TEST(WindowUnderXvfb, PhoneWindowAtScaleOneAndAHalf) {
  checkWindow({"--device", "phone", "--scale", "1.5"}, 480, 852, 1.5, {20, 530});
}
