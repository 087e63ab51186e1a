// Artwork on a screen of scale 2: the command bar's and the filter bar's icons are drawn from
// their 2x files, as sharp as their SVG drawn at that size, not a 1x file blown up.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app_env.h"
#include "backend/viewtree.h"
#include "gfx/image.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "ui/button.h"
#include "ui/image_view.h"
#include "ui/render.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Mean difference per channel over a pixel box of two screenshots.
double difference(const gfx::Image& a, const gfx::Image& b, int x0, int y0, int w, int h) {
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      gfx::Color p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return sum * 255 / (3.0 * w * h);
}

// How steep the edges are: the mean brightness step between neighbouring pixels.
double edges(const gfx::Image& a, int x0, int y0, int w, int h) {
  auto lum = [&](int x, int y) {
    gfx::Color c = a.pixel(x, y);
    return (c.r + c.g + c.b) * 255 / 3;
  };
  double sum = 0;
  for (int y = y0; y < y0 + h - 1; ++y)
    for (int x = x0; x < x0 + w - 1; ++x) sum += std::abs(lum(x + 1, y) - lum(x, y)) + std::abs(lum(x, y + 1) - lum(x, y));
  return sum / (w * h);
}

void showImage(ui::View* v, std::shared_ptr<const gfx::Image> img) {
  if (auto* iv = dynamic_cast<ui::ImageView*>(v)) iv->setImage(std::move(img));
  else if (auto* b = dynamic_cast<ui::Button*>(v)) b->setImage(std::move(img));
}

std::shared_ptr<const gfx::Image> shownImage(ui::View* v) {
  if (auto* iv = dynamic_cast<ui::ImageView*>(v)) return iv->image();
  if (auto* b = dynamic_cast<ui::Button*>(v)) return b->currentImage();
  return nullptr;
}

}  // namespace

TEST_F(AppTest, IconsAtScaleTwoAreAsSharpAsTheirDrawings) {
  launch(backend::DeviceKind::Pad, "7.0", {}, {}, 2.0);
  ASSERT_TRUE(launched());
  h().runFor(1.5);  // the command bar has scrolled its rows to the middle
  ui::displayNow();
  if (const char* dir = std::getenv("QV_SHOT_DIR")) h().snapshot(fs::path(dir) / "app-scale2.png");
  qvtest::TempDir tmp("qv-art2x");

  struct Icon {
    const char* name;  // as the screens name it
    const char* svg;   // its drawing, under resources/artwork
    bool selected;     // drawn with the selected style sheet
  };
  const Icon icons[] = {
      {"ios7_refresh.png", "icons/ios7_refresh.svg", false},         // command bar
      {"ios7_setting.png", "icons/ios7_setting.svg", false},         // command bar
      {"ios7_star_selected.png", "status/ios7_star.svg", true},      // filter bar, selected
      {"ios7_download.png", "status/ios7_download.svg", false},      // filter bar
  };
  const fs::path art = fs::path(QV_SOURCE_DIR) / "resources" / "artwork";
  for (const auto& icon : icons) {
    SCOPED_TRACE(icon.name);
    ui::View* v = h().findView(std::string("image:") + icon.name);
    ASSERT_NE(v, nullptr) << h().lastError();
    auto loaded = shownImage(v);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->scale(), 2.0) << "the 1x file was loaded";

    // The drawing at twice its size, made now.
    fs::path ref = tmp / (std::string(icon.name) + ".ref.png");
    std::vector<std::string> cmd{"rsvg-convert", "--zoom", "2", "--format", "png", "--output", ref.string()};
    if (icon.selected) {
      cmd.push_back("--stylesheet");
      cmd.push_back((art / "selected.css").string());
    }
    cmd.push_back((art / icon.svg).string());
    auto r = qvtest::runProcess(cmd, 30);
    ASSERT_TRUE(r.ok()) << r.output;
    auto drawing = gfx::Image::fromFile(ref);
    ASSERT_TRUE(drawing);
    cairo_surface_t* s = drawing->surface();
    auto drawing2x = gfx::Image::fromSurface(s, 2.0);
    auto plain = gfx::Image::fromFile(fs::path(fnd::resourceDir()) / icon.name);  // the 1x file
    ASSERT_TRUE(plain);

    auto shot = h().screenshot();
    showImage(v, drawing2x);
    auto wanted = h().screenshot();
    showImage(v, plain);
    auto blown = h().screenshot();
    showImage(v, loaded);

    gfx::Rect f = backend::screenFrame(*v);
    int x0 = int(f.minX() * 2), y0 = int(f.minY() * 2), w = int(f.width() * 2), hgt = int(f.height() * 2);
    ASSERT_GT(w, 8);
    double got = difference(*shot, *wanted, x0, y0, w, hgt);
    double soft = difference(*blown, *wanted, x0, y0, w, hgt);
    double e = edges(*shot, x0, y0, w, hgt), eWanted = edges(*wanted, x0, y0, w, hgt),
           eSoft = edges(*blown, x0, y0, w, hgt);
    std::printf("%s: difference to the drawing %.2f (1x blown up: %.2f); edges %.2f, drawing %.2f, 1x blown up %.2f\n",
                icon.name, got, soft, e, eWanted, eSoft);
    EXPECT_LT(got, 0.5);
    EXPECT_GT(soft, got + 1.0);
    EXPECT_GE(e, eWanted * 0.98);
    EXPECT_LT(eSoft, eWanted);
  }
}
