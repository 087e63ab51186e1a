// Pictures of the overlay as the daemon client shows it: connecting (spinner and text) and a
// failed connection (error image and text). Written as PNGs beside the test for a look.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>

#include "hud_env.h"
#include "ui/render.h"

namespace hudtest {
namespace {

std::shared_ptr<gfx::Image> snapshot(const std::string& file) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 568);
  cairo_t* cr = cairo_create(s);
  ui::renderScreen(cr, 1.0);
  cairo_destroy(cr);
  auto img = gfx::Image::fromSurface(s);
  cairo_surface_destroy(s);
  const char* dir = std::getenv("QV_HUD_SNAPSHOT_DIR");
  std::filesystem::path out = dir ? std::filesystem::path(dir) : std::filesystem::current_path();
  std::filesystem::create_directories(out);
  EXPECT_TRUE(img->writePng(out / file));
  return img;
}

// The brightest pixel in a rectangle of the screen.
double brightest(const gfx::Image& img, ui::Rect r) {
  double best = 0;
  for (int y = int(r.minY()); y < int(r.maxY()); ++y)
    for (int x = int(r.minX()); x < int(r.maxX()); ++x) best = std::max(best, img.pixel(x, y).r);
  return best;
}

ui::Rect onScreen(OVProgressHUD& h, const std::shared_ptr<ui::View>& v) { return v->convertRectTo(v->bounds(), nullptr); }

TEST_F(HudTest, SnapshotConnecting) {
  appWindow_->setBackgroundColor(gfx::Color::withWhite(0.93));
  OVProgressHUD::showWithStatus(std::string("Connecting to daemon\nhttp://127.0.0.1:9091"));
  run(0.2);
  auto h = hud();
  auto img = snapshot("hud_connecting.png");

  ui::Rect box = onScreen(*h, h->hudView());
  EXPECT_NEAR(box.midX(), 160, 0.5);
  EXPECT_NEAR(box.midY(), 255, 0.5);
  // The spinner's white spokes and the text's white glyphs show in the dark box.
  EXPECT_GT(brightest(*img, onScreen(*h, h->spinnerView())), 0.6);
  EXPECT_GT(brightest(*img, onScreen(*h, h->stringLabel())), 0.9);
  // Between the spinner and the box's edge: box over the dimmed screen.
  EXPECT_LT(img->pixel(int(box.minX()) + 4, int(box.minY()) + 30).r, 0.25);
}

TEST_F(HudTest, SnapshotErrorResult) {
  appWindow_->setBackgroundColor(gfx::Color::withWhite(0.93));
  OVProgressHUD::showWithStatus(std::string("Connecting to daemon\nhttp://127.0.0.1:9091"));
  run(0.5);
  OVProgressHUD::dismissWithError(std::string("Failed to connecting daemon!\nhttp://127.0.0.1:9091\nError: Timeout"));
  turn();
  run(0.3);
  auto h = hud();
  auto img = snapshot("hud_error.png");

  ASSERT_TRUE(h->imageView()->image()) << "the error image is missing from the resources";
  EXPECT_EQ(h->imageView()->image()->size(), ui::Size(28, 28));
  ui::Rect cross = onScreen(*h, h->imageView());
  // The cross's centre is white, its edge midpoints are not.
  EXPECT_GT(img->pixel(int(cross.midX()), int(cross.midY())).r, 0.9);
  EXPECT_LT(img->pixel(int(cross.midX()), int(cross.minY()) + 1).r, 0.3);
  EXPECT_FALSE(h->spinnerView()->isAnimating());
  EXPECT_GT(brightest(*img, onScreen(*h, h->stringLabel())), 0.9);
}

}  // namespace
}  // namespace hudtest
