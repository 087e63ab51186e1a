#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "fnd/paths.h"
#include "gfx/context.h"
#include "gfx/image.h"
#include "temp_dir.h"

using namespace gfx;

namespace {

// Fills the whole surface with one opaque colour. The parent folders are made first, so a name
// with a bundle folder in it works too.
void writePng(const std::filesystem::path& p, int w, int h, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::filesystem::create_directories(p.parent_path());
  cairo_surface_write_to_png(s, p.c_str());
  cairo_surface_destroy(s);
}

// A 24-bit bottom-up BMP: the top row red, the bottom row blue.
void writeBmp(const std::filesystem::path& p, int w, int h) {
  // BMP rows are padded to a multiple of 4 bytes: 2 pixels take 6 bytes and become 8, while 4
  // pixels take 12 and stay 12.
  int rowBytes = (w * 3 + 3) & ~3;
  uint32_t dataSize = uint32_t(rowBytes * h), fileSize = 54 + dataSize;
  std::string f(54, '\0');
  // Copies the number in the machine's own byte order. BMP fields are little-endian, so this
  // helper relies on a little-endian machine.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, fileSize);
  // The pixels start after the 14-byte file header and the 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  // A positive height marks the rows as stored bottom-up, which the loop below depends on.
  put32(22, uint32_t(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, dataSize);
  for (int y = 0; y < h; ++y) {  // bottom row first
    std::string row(size_t(rowBytes), '\0');
    for (int x = 0; x < w; ++x) {
      // The row written last is the top one. With h = 3 the two lower rows are blue and only the
      // third is red.
      bool top = y == h - 1;
      row[size_t(x * 3 + 0)] = char(top ? 0 : 255);  // B
      row[size_t(x * 3 + 2)] = char(top ? 255 : 0);  // R
    }
    f += row;
  }
  // The temporary stream closes at the end of the statement, so the file is complete before a test
  // loads it.
  std::ofstream(p, std::ios::binary) << f;
}

class ImageTest : public ::testing::Test {
 protected:
  // The cache is emptied after the directory changes, so no image loaded from another directory
  // can answer for a name used here.
  void SetUp() override {
    saved_ = fnd::resourceDir();
    fnd::setResourceDir(dir_.path());
    Image::clearCache();
  }
  void TearDown() override {
    Image::clearCache();
    fnd::setResourceDir(saved_);
  }
  // As a member, the folder exists before SetUp() uses its path and is destroyed only after
  // TearDown() has put the old directory back.
  qvtest::TempDir dir_{"qv-gfx-img"};
  std::filesystem::path saved_;
};

}  // namespace

TEST_F(ImageTest, NamedImagesComeFromTheCache) {
  writePng(dir_ / "ios7_star.png", 30, 20, 1, 0, 0);
  writePng(dir_ / "OVProgressHUD.bundle/success.png", 28, 28, 0, 1, 0);
  auto a = Image::named("ios7_star.png");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), Size(30, 20));
  // The variable a keeps the first image alive, so equal addresses really mean one shared object.
  EXPECT_EQ(a.get(), Image::named("ios7_star.png").get());  // the same shared object
  // A name without an extension finds the .png file.
  auto noExt = Image::named("ios7_star");
  ASSERT_TRUE(noExt);
  EXPECT_NEAR(noExt->pixel(3, 3).r, 1.0, 1e-9);
  auto inBundle = Image::named("OVProgressHUD.bundle/success.png");
  ASSERT_TRUE(inBundle);
  EXPECT_NEAR(inBundle->pixel(0, 0).g, 1.0, 1e-9);

  // A missing file gives none and is found once it exists.
  EXPECT_EQ(Image::named("ios7_missing.png"), nullptr);
  EXPECT_EQ(Image::named(""), nullptr);
  writePng(dir_ / "ios7_missing.png", 2, 2, 0, 0, 1);
  EXPECT_NE(Image::named("ios7_missing.png"), nullptr);
}

TEST_F(ImageTest, BmpAndBrokenFiles) {
  writeBmp(dir_ / "rightbarbk.bmp", 4, 3);
  auto bmp = Image::named("rightbarbk.bmp");
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->pixelWidth(), 4);
  EXPECT_EQ(bmp->pixelHeight(), 3);
  // Row 0 is the last row in the file, so these two pixels fail if the decoder does not flip the
  // rows.
  Color top = bmp->pixel(1, 0), bottom = bmp->pixel(1, 2);
  EXPECT_NEAR(top.r, 1, 1e-9);
  EXPECT_NEAR(top.b, 0, 1e-9);
  EXPECT_NEAR(bottom.b, 1, 1e-9);
  // The file has no alpha channel, and its pixels must load as opaque.
  EXPECT_NEAR(bottom.a, 1, 1e-9);

  qvtest::writeFile(dir_ / "broken.png", "not a picture at all");
  // This one has the right first two letters but is too short to hold the headers.
  qvtest::writeFile(dir_ / "broken.bmp", "BM garbage");
  EXPECT_EQ(Image::named("broken.png"), nullptr);
  EXPECT_EQ(Image::named("broken.bmp"), nullptr);
  EXPECT_EQ(Image::named("some_folder"), nullptr);
  // The name gives nothing both while it is absent and once it is a directory.
  std::filesystem::create_directories(dir_ / "some_folder");
  EXPECT_EQ(Image::named("some_folder"), nullptr);
}

TEST_F(ImageTest, PatternColoursTileAndFallBack) {
  writeBmp(dir_ / "cellbk_highlight.bmp", 2, 2);
  Color p = Color::pattern(Image::named("cellbk_highlight.bmp"));
  EXPECT_TRUE(p.isPattern());
  // The missing file gives a null image, and the pattern then becomes the plain fallback colour.
  Color fallback = Color::pattern(Image::named("nothing.bmp"), Color::gray());
  EXPECT_FALSE(fallback.isPattern());
  EXPECT_EQ(fallback, Color::gray());

  // Filling with the pattern repeats the tile: rows alternate red (top) and blue.
  ImageContext ic(Size(6, 6));
  ic.context().setFillColor(p);
  ic.context().fillRect(Rect(0, 0, 6, 6));
  auto img = ic.makeImage();
  EXPECT_NEAR(img->pixel(5, 0).r, 1, 1e-9);
  EXPECT_NEAR(img->pixel(5, 1).b, 1, 1e-9);
  // Row 4 repeats row 0 of the 2-pixel tile, hence red.
  EXPECT_NEAR(img->pixel(3, 4).r, 1, 1e-9);
}

TEST(ImageContextTest, OneByOneDrawnImage) {
  auto img = Image::withColor(Color::withWhite(250 / 255.0));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->size(), Size(1, 1));
  Color c = img->pixel(0, 0);
  EXPECT_NEAR(c.r * 255, 250, 0.5);
  EXPECT_NEAR(c.a, 1, 1e-9);
  // Each call makes a new image.
  EXPECT_NE(img.get(), Image::withColor(Color::withWhite(250 / 255.0)).get());
  // At scale 2 the image has 2 x 2 pixels and still 1 x 1 points.
  auto two = Image::withColor(Color::red(), Size(1, 1), 2.0);
  EXPECT_EQ(two->pixelWidth(), 2);
  EXPECT_EQ(two->size(), Size(1, 1));
}

TEST(ContextTest, RadialGradientAndAlpha) {
  // The overlay's gradient mask: clear in the centre, black at 0.75 at the shorter side's distance.
  ImageContext ic(Size(200, 100));
  Context& ctx = ic.context();
  Gradient g = Gradient::make({Color(0, 0, 0, 0), Color(0, 0, 0, 0.75)}, {0, 1});
  ctx.drawRadialGradient(g, Point(100, 50), 0, Point(100, 50), 100, GradientDrawsAfterEnd);
  auto img = ic.makeImage();
  EXPECT_NEAR(img->pixel(100, 50).a, 0, 0.01);
  // 50 of the 100 points from centre to end circle: half of 0.75.
  EXPECT_NEAR(img->pixel(150, 50).a, 0.375, 0.02);
  EXPECT_NEAR(img->pixel(0, 0).a, 0.75, 0.01);  // beyond the end circle: the end colour

  ImageContext ic2(Size(10, 10));
  ic2.context().drawRadialGradient(g, Point(5, 5), 0, Point(5, 5), 2);  // not extended
  // Without the flag nothing is painted past the radius of 2, and this corner is more than 6
  // points from the centre.
  EXPECT_NEAR(ic2.makeImage()->pixel(0, 0).a, 0, 1e-9);

  ImageContext ic3(Size(10, 10));
  ic3.context().setAlpha(0.5);
  ic3.context().setFillColor(Color::blue());
  ic3.context().fillRect(Rect(0, 0, 10, 10));
  // Alpha is part of the saved state, so restore() brings back 0.5. The fill came earlier and
  // keeps the alpha it was drawn with.
  ic3.context().save();
  ic3.context().setAlpha(1);
  ic3.context().restore();
  EXPECT_NEAR(ic3.context().alpha(), 0.5, 1e-12);
  EXPECT_NEAR(ic3.makeImage()->pixel(2, 2).a, 0.5, 0.01);
}

TEST(ContextTest, LargeRadialGradientsDrawnAgainFromKeptPixelsMatchDirectOnes) {
  // A gradient over a large area is kept as pixels and painted again while nothing about it
  // changes; the same gradient painted quadrant by quadrant (small areas are drawn directly) must
  // look the same, also over a background, turned, and after the alpha changed.
  Gradient g = Gradient::make({Color(0, 0, 0, 0), Color(0.2, 0, 0.4, 0.75)}, {0, 1});
  auto draw = [&](bool quadrants, double alpha, double turn) {
    ImageContext ic(Size(400, 300));
    Context& c = ic.context();
    c.setFillColor(Color::rgb255(240, 250, 254));
    c.fillRect(Rect(0, 0, 400, 300));
    c.setAlpha(alpha);
    std::vector<Rect> parts = quadrants ? std::vector<Rect>{Rect(0, 0, 200, 150), Rect(200, 0, 200, 150),
                                                            Rect(0, 150, 200, 150), Rect(200, 150, 200, 150)}
                                        : std::vector<Rect>{Rect(0, 0, 400, 300)};
    for (const Rect& r : parts) {
      c.save();
      c.clipToRect(r);
      c.translateCTM(200, 150);
      c.rotateCTM(turn);
      c.scaleCTM(1.2, 0.9);
      c.translateCTM(-200, -150);
      c.drawRadialGradient(g, Point(200, 150), 0, Point(200, 150), 150, GradientDrawsAfterEnd);
      c.restore();
    }
    return ic.makeImage();
  };
  for (double alpha : {1.0, 0.5})
    for (double turn : {0.0, 0.3})
      for (int again = 0; again < 2; ++again) {
        auto kept = draw(false, alpha, turn), direct = draw(true, alpha, turn);
        double worst = 0;
        for (int y = 0; y < 300; ++y)
          for (int x = 0; x < 400; ++x) {
            Color p = kept->pixel(x, y), q = direct->pixel(x, y);
            worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b), std::fabs(p.a - q.a)});
          }
        EXPECT_LE(worst, 2.5 / 255) << "alpha " << alpha << ", turn " << turn << ", drawn " << again + 1 << " times";
      }
}

TEST(ContextTest, LargeBlackRadialGradientsKeptAsCoverageMatchOnesKeptAsColourPixels) {
  // A large gradient of black alone (the overlay's mask) is kept one byte a pixel; over a
  // background, at any alpha, it must give the very bytes of the gradient kept as colour pixels
  // and painted with the alpha.
  Gradient g({{0.0, Color(0, 0, 0, 0)}, {1.0, Color(0, 0, 0, 0.75)}});
  const int w = 400, h = 300;
  auto background = [&](Context& c) {
    c.drawLinearGradient(Gradient::make({Color::rgb255(240, 250, 254), Color::rgb255(20, 90, 200)}), Point(0, 0),
                         Point(w, h), GradientDrawsBeforeStart | GradientDrawsAfterEnd);
  };
  for (double alpha : {1.0, 0.73, 0.5, 0.11})
    for (int again = 0; again < 2; ++again) {
      ImageContext kept(Size(w, h)), reference(Size(w, h));
      background(kept.context());
      kept.context().setAlpha(alpha);
      kept.context().drawRadialGradient(g, Point(200, 150), 0, Point(200, 150), 300, GradientDrawsAfterEnd);

      background(reference.context());
      cairo_surface_t* colour = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* cc = cairo_create(colour);
      cairo_pattern_t* p = cairo_pattern_create_radial(200, 150, 0, 200, 150, 300);
      cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0);
      cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.75);
      cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
      cairo_set_operator(cc, CAIRO_OPERATOR_SOURCE);
      cairo_set_source(cc, p);
      cairo_paint(cc);
      cairo_pattern_destroy(p);
      cairo_destroy(cc);
      cairo_t* cr = reference.context().cairo();
      cairo_set_source_surface(cr, colour, 0, 0);
      if (alpha >= 1.0) cairo_paint(cr);
      else cairo_paint_with_alpha(cr, alpha);
      cairo_surface_destroy(colour);

      cairo_surface_flush(kept.surface());
      cairo_surface_flush(reference.surface());
      const int stride = cairo_image_surface_get_stride(kept.surface());
      ASSERT_EQ(stride, cairo_image_surface_get_stride(reference.surface()));
      EXPECT_EQ(0, std::memcmp(cairo_image_surface_get_data(kept.surface()),
                               cairo_image_surface_get_data(reference.surface()), size_t(stride) * h))
          << "alpha " << alpha << ", drawn " << again + 1 << " times";
    }
}

TEST(ContextTest, LinearGradientClipAndCtm) {
  ImageContext ic(Size(100, 10));
  Context& ctx = ic.context();
  ctx.save();
  ctx.clipToRect(Rect(0, 0, 50, 10));
  ctx.drawLinearGradient(Gradient::make({Color::red(), Color::blue()}), Point(0, 0), Point(100, 0),
                         GradientDrawsBeforeStart | GradientDrawsAfterEnd);
  // Drops the clip. If it stayed, the green shape at x = 60 to 80 would lie wholly outside it and
  // not appear.
  ctx.restore();
  ctx.translateCTM(60, 0);
  ctx.setFillColor(Color::green());
  ctx.fillRoundedRect(Rect(0, 0, 20, 10), 3);
  auto img = ic.makeImage();
  EXPECT_GT(img->pixel(1, 5).r, 0.95);
  // With no locations given the colours spread evenly from start to end, so a quarter of the way
  // along red is down to 0.75.
  EXPECT_NEAR(img->pixel(25, 5).r, 0.75, 0.02);
  // x = 55 lies between the clip's edge at 50 and the green shape's start at 60.
  EXPECT_NEAR(img->pixel(55, 5).a, 0, 1e-9);  // clipped
  EXPECT_NEAR(img->pixel(70, 5).g, 1, 1e-9);
  EXPECT_LT(img->pixel(60, 0).a, 0.5);  // the rounded corner
}
