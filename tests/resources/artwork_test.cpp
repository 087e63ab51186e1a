// Every artwork file the resource tables name is made by the build, loads by name, has the size
// its role implies, and goes onto one contact sheet (QV_CONTACT_SHEET) for a look by eye.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "QVRes.h"
#include "QVResource.h"
#include "fnd/paths.h"
#include "fnd/runloop.h"
#include "gfx/context.h"
#include "gfx/image.h"
#include "gfx/text.h"

namespace {

// Scans past both ends of the table, skips ids without a file and keeps the first use of each
// name, in id order. Ids 2 and 24 both name ios7_pause.png, which is why the result is one shorter
// than the number of ids.
std::vector<std::string> qvResFiles() {
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (QVImageID id = -5; id < 100; ++id) {
    std::string f = _QVRes::imageFileName(id);
    if (!f.empty() && seen.insert(f).second) files.push_back(f);
  }
  return files;
}

// Looks the words up in the current icon style, so it relies on the reset in SetUp. A word without
// an icon is left out silently; the count of 8 checked below is what reveals it.
std::vector<std::string> styleFiles() {
  std::vector<std::string> files;
  for (const char* w : {"All", "Paused", "Downloading", "Finished", "Seeding", "Verifying", "Waiting", "Refresh"}) {
    auto f = QVResource::getIcon(w);
    if (f) files.push_back(*f);
  }
  return files;
}

const char* const kPatterns[] = {"cellbk_highlight.bmp", "rightbarbk.bmp"};

class ArtworkTest : public ::testing::Test {
 protected:
  // The image cache and the chosen style are global. Clearing both makes each test load its files
  // afresh and start from the initial style, whatever ran before.
  void SetUp() override {
    fnd::RunLoop::main().adoptCurrentThread();
    gfx::Image::clearCache();
    QVResource::reset();
  }
};

TEST_F(ArtworkTest, EveryNamedFileLoadsAtItsSize) {
  auto res = qvResFiles();
  EXPECT_EQ(res.size(), 23u);  // 24 ids, the pause icon twice
  for (const auto& f : res) {
    SCOPED_TRACE(f);
    auto img = gfx::Image::named(f);
    ASSERT_TRUE(img) << "not made by the build: " << fnd::resourcePath(f);
    EXPECT_EQ(img->size(), gfx::Size(30, 30));
  }
  auto style = styleFiles();
  ASSERT_EQ(style.size(), 8u);
  for (const auto& f : style) {
    SCOPED_TRACE(f);
    auto img = gfx::Image::named(f);
    ASSERT_TRUE(img) << "not made by the build: " << fnd::resourcePath(f);
    // The file names carry the pixel size: "..._44_44.png", "..._22_22.png".
    double side = f.find("_22_22") != std::string::npos ? 22 : 44;
    EXPECT_EQ(img->size(), gfx::Size(side, side));
  }
  for (const char* f : kPatterns) {
    SCOPED_TRACE(f);
    auto img = gfx::Image::named(f);
    ASSERT_TRUE(img);
    // Every pixel is checked, because a single translucent one would repeat across the whole tiled
    // area.
    for (int y = 0; y < img->pixelHeight(); ++y)
      for (int x = 0; x < img->pixelWidth(); ++x) ASSERT_DOUBLE_EQ(img->pixel(x, y).a, 1.0) << x << "," << y;
  }
}

TEST_F(ArtworkTest, SelectedFormsAreFilledWithTheAccentColour) {
  for (QVImageID id = 1; id <= 7; ++id) {
    SCOPED_TRACE(id);
    auto plain = QVRes::getImage(id);
    // A selected form has the id of its plain form plus 10: 1 pairs with 11, 7 with 17.
    auto selected = QVRes::getImage(id + 10);
    ASSERT_TRUE(plain && selected);
    // Inside the ring, away from the glyph: empty in the plain form, the accent blue when selected.
    gfx::Color p = plain->pixel(4, 15);
    gfx::Color s = selected->pixel(4, 15);
    EXPECT_LT(p.a, 0.1);
    EXPECT_GT(s.a, 0.9);
    EXPECT_GT(s.b, 0.9);
    EXPECT_LT(s.r + s.g, 0.2);
    // The glyph shows in white inside the disc.
    bool white = false;
    // Searches the middle 14 by 14 pixels of the 30 by 30 image. One nearly white pixel is enough,
    // since the glyphs differ in shape and no single position is covered by all of them.
    for (int y = 8; y < 22; ++y) {
      for (int x = 8; x < 22; ++x) {
        gfx::Color c = selected->pixel(x, y);
        white = white || (c.r > 0.9 && c.g > 0.9 && c.b > 0.9 && c.a > 0.9);
      }
    }
    EXPECT_TRUE(white);
  }
}

// Lays every icon out on one sheet on the common background.
TEST_F(ArtworkTest, ContactSheet) {
  struct Row {
    std::string title;
    std::vector<std::string> files;
  };
  std::vector<std::string> plain, selected, commands;
  for (QVImageID id = 1; id <= 7; ++id) plain.push_back(_QVRes::imageFileName(id));
  for (QVImageID id = 11; id <= 17; ++id) selected.push_back(_QVRes::imageFileName(id));
  // 29 is left out because the table has no image for it; an id without a file name would fail the
  // load check below. These ten ids make the longest row.
  for (QVImageID id : {21, 22, 23, 24, 25, 26, 27, 28, 30, 31}) commands.push_back(_QVRes::imageFileName(id));
  std::vector<Row> rows = {{"status", plain}, {"status, selected", selected}, {"commands and pull bar", commands},
                           {"style \"Ellegant\"", styleFiles()}, {"patterns (tiled)", {kPatterns[0], kPatterns[1]}}};

  const double cellW = 112, cellH = 92, titleH = 22, margin = 12;
  // Ten cells fit the longest row: 24 + 10 * 112 = 1144 wide. Five rows of 22 + 92 give a height
  // of 24 + 570 = 594. A longer row needs a larger factor here, or its last icons fall off the
  // sheet.
  const double width = margin * 2 + cellW * 10;
  const double height = margin * 2 + rows.size() * (titleH + cellH);
  gfx::ImageContext sheet(gfx::Size(width, height), true, 1.0);
  gfx::Context& ctx = sheet.context();
  ctx.setFillColor(QVRes::getColor(32));
  ctx.fillRect(gfx::Rect(0, 0, width, height));

  gfx::TextStyle titleStyle;
  titleStyle.font = gfx::Font::boldSystem(13);
  titleStyle.color = QVRes::getColor(51);
  gfx::TextStyle nameStyle;
  nameStyle.font = gfx::Font::system(9);
  nameStyle.color = QVRes::getColor(51);
  nameStyle.alignment = gfx::TextAlignment::Center;
  nameStyle.lineBreak = gfx::LineBreakMode::CharWrap;
  nameStyle.numberOfLines = 2;

  double y = margin;
  for (const auto& row : rows) {
    gfx::drawText(ctx, row.title, gfx::Rect(margin, y, width - 2 * margin, titleH), titleStyle);
    y += titleH;
    for (size_t i = 0; i < row.files.size(); ++i) {
      const std::string& f = row.files[i];
      double x = margin + i * cellW;
      auto img = gfx::Image::named(f);
      ASSERT_TRUE(img) << f;
      gfx::Rect box(x + 16, y, cellW - 32, 56);
      // The length check comes first because size() is unsigned: for a name shorter than 4
      // characters the subtraction would wrap round and compare() would throw. Patterns fill an
      // outlined box, as their own size says little about how they look when tiled.
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".bmp") == 0) {
        ctx.drawTiledImage(*img, box);
        ctx.setStrokeColor(QVRes::getColor(51));
        ctx.setLineWidth(1);
        ctx.strokeRect(box);
      } else {
        // Icons are drawn at their own size, centred in the upper 56 units of the cell: a 30 by 30
        // icon lands at x + 41, y + 13.
        gfx::Size s = img->size();
        ctx.drawImage(*img, gfx::Rect(x + (cellW - s.width) / 2, y + (56 - s.height) / 2, s.width, s.height));
      }
      // The name takes up to two lines from y + 60 to y + 88, which stays inside the cell height
      // of 92.
      gfx::drawText(ctx, f, gfx::Rect(x + 2, y + 60, cellW - 4, 28), nameStyle);
    }
    y += cellH;
  }
  auto image = sheet.makeImage();
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->writePng(QV_CONTACT_SHEET));
  std::printf("contact sheet: %s\n", QV_CONTACT_SHEET);
}

}  // namespace
