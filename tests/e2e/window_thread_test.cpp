// The SDL window thread on its own: it keeps the window painted and answers the window system
// while nobody else does anything (the program's main thread may be blocked in a request).
#include <gtest/gtest.h>

#include <cstring>

#include "sdl_window.h"
#include "temp_dir.h"
#include "x11_support.h"

using namespace x11test;
using backend::sdl::Frame;
using backend::sdl::WindowThread;

namespace {

std::shared_ptr<Frame> solid(int w, int h, uint32_t argb) {
  auto f = std::make_shared<Frame>();
  f->width = w;
  f->height = h;
  f->stride = w * 4;
  f->pixels.resize(static_cast<size_t>(f->stride) * h);
  for (int i = 0; i < w * h; ++i) std::memcpy(&f->pixels[i * 4], &argb, 4);
  return f;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace

TEST(WindowThread, RepaintsTheLastFrameAndServesTheClipboardOnItsOwn) {
  qvtest::TempDir dir("qv-wthread");
  XServer x(dir.path());
  ASSERT_FALSE(x.display().empty());
  setenv("DISPLAY", x.display().c_str(), 1);

  std::atomic<int> downs{0}, ups{0};
  backend::sdl::WindowCallbacks cb;
  cb.pointer = [&](backend::sdl::PointerPhase p, double, double) {
    if (p == backend::sdl::PointerPhase::Down) ++downs;
    if (p == backend::sdl::PointerPhase::Up) ++ups;
  };
  WindowThread w;
  std::string error;
  ASSERT_TRUE(w.start("Quorbel", 300, 200, cb, &error)) << error;
  w.present(solid(300, 200, 0xFF00C000));
  ASSERT_TRUE(waitFor([&] { return w.framesPresented() == 1; }, 5));
  auto g = findWindow();
  ASSERT_TRUE(g);

  // Unmapping and mapping the window throws its contents away; the window thread repaints
  // the last frame by itself, with no new frame handed over.
  auto r = qvtest::runProcess({"xdotool", "search", "--name", "^Quorbel$", "windowunmap", "--sync"}, 10);
  ASSERT_TRUE(r.ok()) << r.output;
  r = qvtest::runProcess({"xdotool", "search", "--name", "^Quorbel$", "windowmap", "--sync"}, 10);
  ASSERT_TRUE(r.ok()) << r.output;
  Shot shot;
  std::string out;
  for (int i = 0; i < 25; ++i) {
    shot = Shot();
    ASSERT_TRUE(grabRoot(dir / "root.png", shot, &out)) << out;
    if (near(shot.rgb(g->x + 150, g->y + 100), 0x00C000, 2)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(near(shot.rgb(g->x + 150, g->y + 100), 0x00C000, 2)) << std::hex << shot.rgb(g->x + 150, g->y + 100);
  EXPECT_EQ(w.framesPresented(), 1u);

  // A click is reported once down and once up; motion without a button is not a touch.
  r = qvtest::runProcess({"xdotool", "mousemove", std::to_string(g->x + 10), std::to_string(g->y + 10), "mousemove",
                          std::to_string(g->x + 50), std::to_string(g->y + 50), "click", "1"},
                         10);
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_TRUE(waitFor([&] { return ups.load() == 1; }, 5));
  EXPECT_EQ(downs.load(), 1);

  // The clipboard is asked on the window thread.
  w.setClipboardText("magnet:?xt=urn:btih:42");
  EXPECT_EQ(w.clipboardText(), "magnet:?xt=urn:btih:42");

  // The newest frame wins.
  w.present(solid(300, 200, 0xFF0000C0));
  ASSERT_TRUE(waitFor([&] { return w.framesPresented() == 2; }, 5));

  // An update uploads only its rectangles: the rest of the window keeps the last picture.
  uint64_t before = w.pixelsUploaded();
  auto red = solid(300, 200, 0xFFC00000);
  w.update(red->pixels.data(), 300, 200, red->stride, {{0, 0, 100, 50}});
  ASSERT_TRUE(waitFor([&] { return w.framesPresented() == 3; }, 5));
  EXPECT_EQ(w.pixelsUploaded() - before, 100u * 50u);
  bool both = false;
  for (int i = 0; i < 25 && !both; ++i) {
    shot = Shot();
    ASSERT_TRUE(grabRoot(dir / "root.png", shot, &out)) << out;
    both = near(shot.rgb(g->x + 50, g->y + 25), 0xC00000, 2) && near(shot.rgb(g->x + 150, g->y + 100), 0x0000C0, 2);
    if (!both) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(both) << std::hex << shot.rgb(g->x + 50, g->y + 25) << " " << shot.rgb(g->x + 150, g->y + 100);
  w.stop();
  EXPECT_FALSE(w.clipboardText());  // a closed window has no clipboard to ask
}
