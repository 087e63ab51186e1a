// Renders a sample view tree headless and compares it with the reference picture
// data/sample_tree.png. QV_UPDATE_REFERENCE=1 rewrites the reference.
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>

#include "gfx/context.h"
#include "ui/scroll_view.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"
#include "ui_fixture.h"

using namespace ui;

namespace {

class GradientMask : public View {
 public:
  using View::View;
  // Black that grows from clear at the centre to 0.75 opaque at a radius equal to the shorter
  // side. On a 120 by 120 view the middle of an edge is 60 from the centre, half the radius, and
  // so gets 0.375. Drawing past the end fills the far parts of long, narrow views, whose corners
  // lie beyond the radius.
  void drawRect(gfx::Context& ctx, const Rect&) override {
    Rect b = bounds();
    gfx::Gradient g = gfx::Gradient::make({gfx::Color(0, 0, 0, 0), gfx::Color(0, 0, 0, 0.75)}, {0, 1});
    ctx.drawRadialGradient(g, b.mid(), 0, b.mid(), std::min(b.size.width, b.size.height), gfx::GradientDrawsAfterEnd);
  }
  // True because drawRect makes a single gradient call. Where no pixel is painted twice, fading
  // each paint equals fading the finished picture; add an overlapping shape to drawRect and this
  // must return false.
  bool drawRectPaintsEachPixelOnce() const override { return true; }
};

// Rows of text, every other one shaded; cells reused by identifier.
class Rows : public TableViewDataSource {
 public:
  std::vector<std::string> texts;
  int numberOfSectionsInTableView(TableView&) override { return 1; }
  int numberOfRowsInSection(TableView&, int) override { return int(texts.size()); }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Row");
    // A reused cell still carries the look of its former row, so style, text and colour are all
    // set on each request, not just on new cells.
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->textLabel()->setText(texts[size_t(p.row)]);
    cell->setBackgroundColor(p.row % 2 ? gfx::Color::white() : gfx::Color::rgb255(230, 236, 240));
    return cell;
  }
};

std::shared_ptr<gfx::Image> checker() {
  gfx::ImageContext ic(Size(32, 32));
  auto& c = ic.context();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      c.setFillColor((x + y) % 2 ? gfx::Color::orange() : gfx::Color::purple());
      c.fillRect(Rect(x * 8, y * 8, 8, 8));
    }
  return ic.makeImage();
}

// The returned window owns the whole tree through its subviews; the local pointers may go. Sizes
// and places here are part of the reference picture, so changing one calls for a new reference.
std::shared_ptr<Window> sampleTree() {
  auto w = std::make_shared<Window>(Rect(0, 0, 400, 300));
  w->setBackgroundColor(gfx::Color::rgb255(240, 250, 254));

  auto title = std::make_shared<Label>(Rect(10, 10, 380, 24));
  title->setText("Quorbel <b>plain</b> text");
  title->setFont(gfx::Font::boldSystem(18));
  title->setTextAlignment(TextAlignment::Center);
  title->setShadowColor(gfx::Color::white());
  title->setShadowOffset(Size(1, 1));
  w->addSubview(title);

  auto right = std::make_shared<Label>(Rect(10, 40, 180, 20));
  right->setText("right aligned and truncated at the tail");
  right->setFont(gfx::Font::system(13));
  right->setTextAlignment(TextAlignment::Right);
  right->setTextColor(gfx::Color::blue());
  right->setBackgroundColor(gfx::Color::withWhite(0.9));
  w->addSubview(right);

  auto wrapped = std::make_shared<Label>(Rect(200, 40, 190, 60));
  wrapped->setText("peers:0   seeds:0     Download:1024B/sec, Upload:0B/sec");
  wrapped->setFont(gfx::Font::system(12));
  wrapped->setNumberOfLines(0);
  wrapped->setLineBreakMode(LineBreakMode::WordWrap);
  w->addSubview(wrapped);

  auto img = std::make_shared<ImageView>(Rect(10, 70, 64, 32));
  img->setImage(checker());
  img->setContentMode(ContentMode::ScaleToFill);
  w->addSubview(img);
  // The 32-point picture keeps its size in this 48-point frame, leaving 8 points of grey on each
  // side, whereas the view before it stretches the same picture to double width.
  auto centred = std::make_shared<ImageView>(Rect(84, 70, 48, 48));
  centred->setImage(checker());
  centred->setContentMode(ContentMode::Center);
  centred->setBackgroundColor(gfx::Color::lightGray());
  w->addSubview(centred);

  // A box turned and moved about its centre, with rounded corners and a half-transparent child.
  auto box = std::make_shared<View>(Rect(150, 130, 100, 60));
  // The transparency is in the background colour only, so the label inside stays fully opaque;
  // setAlpha, used on the dot below, fades a whole view.
  box->setBackgroundColor(gfx::Color(0, 0, 0, 0.8));
  box->layer().setCornerRadius(10);
  box->setTransform(AffineTransform::translation(40, 10).rotated(M_PI / 8));
  auto inner = std::make_shared<Label>(Rect(0, 20, 100, 20));
  inner->setText("Updated!");
  inner->setTextColor(gfx::Color::white());
  inner->setFont(gfx::Font::boldSystem(16));
  inner->setTextAlignment(TextAlignment::Center);
  box->addSubview(inner);
  auto dot = std::make_shared<View>(Rect(80, 5, 15, 15));
  dot->setBackgroundColor(gfx::Color::red());
  dot->setAlpha(0.5f);
  box->addSubview(dot);
  w->addSubview(box);

  auto mask = std::make_shared<GradientMask>(Rect(10, 130, 120, 120));
  w->addSubview(mask);

  auto progress = std::make_shared<ProgressView>(Rect(10, 270, 380, 9));
  progress->setProgress(0.4f);
  w->addSubview(progress);

  auto clipped = std::make_shared<View>(Rect(300, 120, 60, 60));
  clipped->setClipsToBounds(true);
  clipped->layer().setBorderWidth(2);
  clipped->layer().setBorderColor(gfx::Color::green());
  // Starts at 30,30 in a 60-point parent that clips, so only its top left 30 by 30 points may
  // show.
  auto big = std::make_shared<View>(Rect(30, 30, 100, 100));
  big->setBackgroundColor(gfx::Color::blue());
  clipped->addSubview(big);
  // Covers the whole window in red and is added last, so drawing it by mistake would spoil the
  // entire picture.
  auto hiddenView = std::make_shared<View>(Rect(0, 0, 400, 300));
  hiddenView->setBackgroundColor(gfx::Color::red());
  hiddenView->setHidden(true);
  w->addSubview(clipped);
  w->addSubview(hiddenView);
  return w;
}

struct Diff {
  long bad = 0;
  double worst = 0;
};

// Walks the size of a, so b must be at least as large; the caller checks that both sizes agree
// first. Values run from 0 to 1: opaque white against half-opaque white differs by 0.5. The worst
// difference is kept even when it is within the tolerance, while bad counts only pixels beyond it.
Diff compare(const gfx::Image& a, const gfx::Image& b, double tolerance) {
  Diff d;
  for (int y = 0; y < a.pixelHeight(); ++y)
    for (int x = 0; x < a.pixelWidth(); ++x) {
      gfx::Color p = a.pixel(x, y), q = b.pixel(x, y);
      // Compare premultiplied values so that transparent pixels of any colour agree.
      double m = std::max({std::fabs(p.r * p.a - q.r * q.a), std::fabs(p.g * p.a - q.g * q.a),
                           std::fabs(p.b * p.a - q.b * q.a), std::fabs(p.a - q.a)});
      d.worst = std::max(d.worst, m);
      if (m > tolerance) ++d.bad;
    }
  return d;
}

}  // namespace

using RenderTest = UiTest;

TEST_F(RenderTest, SampleTreeMatchesTheReference) {
  auto w = sampleTree();
  w->makeKeyAndVisible();
  gfx::ImageContext ic(w->bounds().size);
  renderView(ic.context(), *w);
  auto actual = ic.makeImage();

  std::filesystem::path ref = std::filesystem::path(QV_UIKIT_TEST_DATA) / "sample_tree.png";
  // After rewriting the reference the test carries on and compares the picture with the file just
  // written, so an update run also checks the trip through PNG.
  if (const char* u = std::getenv("QV_UPDATE_REFERENCE"); u && std::string(u) == "1") {
    ASSERT_TRUE(actual->writePng(ref));
  }
  auto expected = gfx::Image::fromFile(ref);
  ASSERT_TRUE(expected) << "missing reference " << ref;
  ASSERT_EQ(expected->pixelWidth(), actual->pixelWidth());
  ASSERT_EQ(expected->pixelHeight(), actual->pixelHeight());
  // A channel may be off by 0.1, and one pixel in 500 by more. At one pixel to the point, 400 by
  // 300 makes 120000 pixels, of which 240 may differ.
  Diff d = compare(*actual, *expected, 0.1);
  long total = long(actual->pixelWidth()) * actual->pixelHeight();
  if (d.bad > total / 500) actual->writePng("sample_tree_actual.png");
  EXPECT_LE(d.bad, total / 500) << "worst " << d.worst << "; wrote sample_tree_actual.png";
}

TEST_F(RenderTest, ScreenRenderingHonoursWindowsAndAnimations) {
  // The whole screen at scale 2: windows back to front, a running animation at its
  // presentation value, hidden windows left out.
  auto back = std::make_shared<Window>(Screen::main().bounds());
  back->setBackgroundColor(gfx::Color::white());
  auto mover = std::make_shared<View>(Rect(0, 0, 100, 100));
  mover->setBackgroundColor(gfx::Color::blue());
  back->addSubview(mover);
  back->makeKeyAndVisible();
  auto front = std::make_shared<Window>(Rect(500, 0, 100, 100));
  front->setBackgroundColor(gfx::Color::red());
  front->makeKeyAndVisible();
  // Never shown, and a new window starts hidden. Being green and as large as the screen, it would
  // upset the samples below if it were drawn.
  auto hidden = std::make_shared<Window>(Screen::main().bounds());
  hidden->setBackgroundColor(gfx::Color::green());

  // The linear curve makes half the time half the way: the centre goes from 50 to 250 and stands
  // at 150 after 0.5 s. An eased curve would tie the samples to its shape.
  View::animate(1.0, 0, AnimationOptionCurveLinear, [&] { mover->setCenter(Point(250, 50)); });
  run(0.5);  // half way: the box spans x 100..200
  EXPECT_TRUE(screenNeedsRedraw());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2048, 1536);
  cairo_t* cr = cairo_create(s);
  renderScreen(cr, 2.0);
  cairo_destroy(cr);
  auto shot = gfx::Image::fromSurface(s, 2.0);
  cairo_surface_destroy(s);
  EXPECT_NEAR(shot->pixel(2 * 150, 2 * 50).b, 1, 1e-9);
  EXPECT_NEAR(shot->pixel(2 * 50, 2 * 50).r, 1, 1e-9);  // white: the box has moved on
  EXPECT_NEAR(shot->pixel(2 * 50, 2 * 50).g, 1, 1e-9);
  EXPECT_NEAR(shot->pixel(2 * 550, 2 * 50).r, 1, 1e-9);
  EXPECT_NEAR(shot->pixel(2 * 550, 2 * 50).g, 0, 1e-9);
  run(0.5);
  EXPECT_FALSE(Animator::shared().hasRunningAnimations());
}

namespace {

// Pixels that differ between what a window shows (the kept buffer's rectangles copied as each
// update returned them) and a whole picture of the same screen by more than
// the few units of rounding that cairo's compositing of a clipped group may differ by.
long differingPixels(const std::vector<unsigned char>& shown, const ScreenBuffer& kept, cairo_surface_t* whole) {
  const unsigned char* a = shown.data();
  const unsigned char* b = cairo_image_surface_get_data(whole);
  // The two pictures may pad their rows differently, so each is walked with its own stride. The
  // whole picture must be at least as large as the kept buffer, whose size sets the loops.
  int strideB = cairo_image_surface_get_stride(whole);
  long bad = 0;
  for (int y = 0; y < kept.height(); ++y)
    for (int x = 0; x < kept.width(); ++x) {
      const unsigned char* p = a + y * kept.stride() + x * 4;
      const unsigned char* q = b + y * strideB + x * 4;
      int worst = 0;
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(p[c]) - int(q[c])));
      // Applies to the worst of the pixel's four bytes: 200 against 203 still passes, 200 against
      // 204 counts as different.
      if (worst <= 3) continue;
      // Only the first difference is reported, so a frame that is wrong all over gives one
      // message; the count still covers every pixel.
      if (bad == 0) ADD_FAILURE() << "first difference at pixel " << x << "," << y << ", by " << worst;
      ++bad;
    }
  return bad;
}

// Adds up the areas as they stand; a pixel lying in two rectangles is counted twice.
long pixelsIn(const std::vector<PixelRect>& rects) {
  long n = 0;
  for (const auto& r : rects) n += long(r.width) * r.height;
  return n;
}

}  // namespace

TEST_F(RenderTest, KeptBufferRepaintsOnlyWhatChangedAndMatchesAWholeRedraw) {
  // A scripted run of changes; after each one the kept buffer, which repaints only its damaged
  // rectangles, and a copy that takes only the rectangles it hands over (what a window shows)
  // must equal a whole redraw of the screen, pixel for pixel.
  const double scale = 2;
  auto back = std::make_shared<Window>(Screen::main().bounds());
  back->setBackgroundColor(gfx::Color::rgb255(240, 250, 254));
  auto label = std::make_shared<Label>(Rect(20, 20, 300, 24));
  label->setText("Downloaded: 512.0KB");
  back->addSubview(label);
  auto box = std::make_shared<View>(Rect(400, 100, 120, 80));
  box->setBackgroundColor(gfx::Color::rgb255(200, 40, 40));
  box->layer().setCornerRadius(8);
  // The shadow, like the child, reaches beyond the box's frame. The child ends at 160,120 in a box
  // of 120 by 80, so repainting the frame alone would leave traces when the box moves.
  box->layer().shadowOpacity = 0.5f;
  auto child = std::make_shared<View>(Rect(100, 60, 60, 60));  // sticks out of the box
  child->setBackgroundColor(gfx::Color::blue());
  box->addSubview(child);
  back->addSubview(box);
  auto scroller = std::make_shared<ScrollView>(Rect(20, 300, 300, 200));
  scroller->setClipsToBounds(true);
  scroller->setContentSize(Size(300, 2000));
  // Rows lie 44 points apart in a view 200 high. After the later scroll to 130, row 4 at 176 sits
  // 46 points below the top edge, so removing it changes what is visible.
  for (int i = 0; i < 40; ++i) {
    auto row = std::make_shared<Label>(Rect(0, i * 44, 300, 43));
    row->setText("torrent-" + std::to_string(i) + ".iso");
    row->setBackgroundColor(i % 2 ? gfx::Color::white() : gfx::Color::lightGray());
    scroller->addSubview(row);
  }
  back->addSubview(scroller);
  Rows rows;
  for (int i = 0; i < 30; ++i) rows.texts.push_back("row " + std::to_string(i));
  auto table = std::make_shared<TableView>(Rect(560, 420, 300, 300));
  table->setDataSource(&rows);
  back->addSubview(table);
  back->makeKeyAndVisible();

  // The overlay: a full-screen window with a gradient mask, a dimmed box, a spinner and a countdown.
  auto overlay = std::make_shared<Window>(Screen::main().bounds());
  overlay->setWindowLevel(kWindowLevelAlert);
  auto mask = std::make_shared<GradientMask>(Screen::main().bounds());
  overlay->addSubview(mask);
  auto hud = std::make_shared<View>(Rect(450, 300, 124, 99));
  hud->setBackgroundColor(gfx::Color(0, 0, 0, 0.8));
  hud->layer().setCornerRadius(10);
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
  spinner->setCenter(Point(62.5, 40.5));
  hud->addSubview(spinner);
  auto countdown = std::make_shared<Label>(Rect(0, 66, 124, 19));
  countdown->setTextColor(gfx::Color::white());
  countdown->setTextAlignment(TextAlignment::Center);
  hud->addSubview(countdown);
  // The box is a child of the mask, not of the window, so fading or removing the mask takes the
  // box, spinner and countdown with it.
  mask->addSubview(hud);
  overlay->makeKeyAndVisible();
  spinner->startAnimating();

  ScreenBuffer kept(scale);
  // Must live on from step to step. The resize in the loop fills it with zeros only the first
  // time; later, pixels that are not handed over keep what an earlier frame left there, so a
  // change missing from the rectangles shows up as a stale patch.
  std::vector<unsigned char> shown;
  const long screenPixels = long(1024 * scale) * long(768 * scale);
  struct Step {
    const char* what;
    std::function<void()> change;
    double advance;
    long mostPixels;  // the repainted pixels may not exceed this (0: no limit)
    // Here zero is a real limit, meaning that nothing may be painted, unlike in mostPixels, where
    // zero switches the check off.
    long mostPainted = -1;  // nor the pixels painted into the buffer shown (-1: no limit)
  };
  std::shared_ptr<View> added;
  // The steps build on each other, so their order matters. Limits count pixels at scale 2, four to
  // a square point: the turning spinner may repaint 80 * 80 * 4 = 25600 and the countdown 49600,
  // out of 3145728 on the screen. The spinner runs until its own step stops it, so steps that
  // advance the clock before then include its turning.
  const std::vector<Step> steps = {
      {"the first frame", [] {}, 0, 0},
      {"the spinner turns", [] {}, 0.1, 80 * 80 * 4},
      {"the countdown changes", [&] { countdown->setText("7"); }, 0.1, 124 * 100 * 4},
      {"a label's text", [&] { label->setText("Downloaded: 1024.0KB"); }, 0, 0},
      {"a move with a child sticking out", [&] { box->setCenter(Point(600, 200)); }, 0, 0},
      {"an animated move, a third", [&] { View::animate(0.3, [&] { box->setCenter(Point(300, 500)); }); }, 0.1, 0},
      {"an animated move, two thirds", [] {}, 0.1, 0},
      {"an animated move, done", [] {}, 0.2, 0},
      {"a turn and a scale", [&] { box->setTransform(AffineTransform::rotation(0.5).scaled(1.3, 1.3)); }, 0, 0},
      {"a parent's alpha", [&] { box->setAlpha(0.4f); }, 0, 0},
      {"a fade of the box", [&] { hud->setAlpha(1); View::animate(0.2, [&] { hud->setAlpha(0.2f); }); }, 0.07, 0},
      {"a fade, later", [] {}, 0.2, 0},
      {"hidden", [&] { box->setHidden(true); }, 0, 0},
      {"shown again", [&] { box->setHidden(false); }, 0, 0},
      {"a scroll", [&] { scroller->setContentOffset(Point(0, 130)); }, 0, 0},
      {"a row leaves", [&] { scroller->subviews()[4]->removeFromSuperview(); }, 0, 0},
      {"a view brought to the front", [&] { back->bringSubviewToFront(label.get()); }, 0, 0},
      {"a colour, a border, a corner", [&] {
         label->setBackgroundColor(gfx::Color::green());
         box->layer().setBorderWidth(3);
         box->layer().setCornerRadius(20);
       }, 0, 0},
      {"clipping turned on", [&] { box->setClipsToBounds(true); }, 0, 0},
      {"a view added", [&] {
         added = std::make_shared<View>(Rect(700, 600, 50, 50));
         added->setBackgroundColor(gfx::Color::orange());
         back->addSubview(added);
       }, 0, 0},
      // A fading mask groups only where its box lies over it.
      {"the mask and its box fade", [&] {
         // The three steps advance 0.1, 0.1 and 0.2 s, so this 0.3 s animation is checked at a
         // third, at two thirds and after its end.
         View::animate(0.3, [&] {
           mask->setAlpha(0.3f);
           hud->setTransform(AffineTransform::scale(1.3, 1.3));
         });
       }, 0.1, 0},
      {"the mask's fade, later", [] {}, 0.1, 0},
      {"the mask's fade, done", [] {}, 0.2, 0},
      {"the mask shown again", [&] {
         mask->setAlpha(1);
         hud->setTransform(AffineTransform());
       }, 0, 0},
      // Once the overlay has gone, the screen beneath it is shown as kept: nothing is painted.
      {"the overlay hidden", [&] { overlay->setHidden(true); }, 0, 0, 0},
      {"the overlay shown again", [&] { overlay->makeKeyAndVisible(); }, 0, 0},
      {"the mask removed as the overlay is hidden", [&] {
         mask->removeFromSuperview();
         overlay->setHidden(true);
       }, 0, 0},
      {"the overlay shown again, its mask back", [&] {
         overlay->addSubview(mask);
         overlay->makeKeyAndVisible();
       }, 0, 0},
      {"the overlay below the main window", [&] { overlay->setWindowLevel(kWindowLevelNormal - 1); }, 0, 0},
      {"the overlay back on top", [&] { overlay->setWindowLevel(kWindowLevelAlert); }, 0, 0},
      {"the spinner stops", [&] { spinner->stopAnimating(); }, 0, 0},
      // A reload hands each row its own cell back where it was: only what changed is painted.
      {"a table reloaded with its rows as they were", [&] { table->reloadData(); }, 0, 0, 0},
      {"a table reloaded with a row's text changed", [&] {
         // The limit is one row with a little margin: 302 by 46 points, or 604 * 92 = 55568
         // pixels. Repainting a second row would exceed it.
         rows.texts[2] = "row 2, changed";
         table->reloadData();
       }, 0, 0, long(302 * scale) * long(46 * scale)},
      {"a table reloaded with its rows shifted", [&] {
         // Shading goes by row number, so the stripes stay where they are while each text moves up
         // one row.
         rows.texts.erase(rows.texts.begin());
         table->reloadData();
       }, 0, 0},
      {"a table reloaded with fewer rows than it shows", [&] {
         rows.texts.resize(3);
         table->reloadData();
       }, 0, 0},
      {"the added view destroyed", [&] {
         // The view no longer exists when the buffer updates, so the area to repaint must be known
         // from earlier, not asked of the view.
         added->removeFromSuperview();
         added.reset();
       }, 0, 0},
      {"the overlay window destroyed", [&] {
         // The test still holds the mask, and the mask holds the box with its spinner and
         // countdown, so these three resets destroy none of them. What ends is the window, with
         // the last line, and that alone must take the overlay off the screen without any
         // painting.
         hud.reset();
         spinner.reset();
         countdown.reset();
         overlay.reset();
       }, 0, 0, 0},
      {"nothing changed", [] {}, 0.1, 0},
  };
  for (const Step& s : steps) {
    s.change();
    if (s.advance > 0) run(s.advance);
    // Comes after the change and the clock's advance. The whole redraw below is made at the same
    // now(), so both pictures show a running animation at the same instant.
    const auto& rects = kept.update(now());
    long repainted = pixelsIn(rects);
    // What a window shows: only the rectangles handed over are copied.
    shown.resize(size_t(kept.stride()) * kept.height());
    for (const PixelRect& r : rects)
      for (int y = r.y; y < r.y + r.height; ++y)
        std::memcpy(&shown[size_t(y) * kept.stride() + r.x * 4], kept.pixels() + size_t(y) * kept.stride() + r.x * 4,
                    size_t(r.width) * 4);
    if (s.mostPixels > 0) {
      EXPECT_LE(repainted, s.mostPixels) << s.what;
    }
    // Pixels handed over and pixels painted are separate counts: uncovering a kept screen hands
    // over many while painting none.
    if (s.mostPainted >= 0) {
      EXPECT_LE(kept.repaintedShown(), s.mostPainted) << s.what;
    }
    // Found by its text, since a zero in mostPixels means no limit. Rename the step and this check
    // is silently skipped.
    if (std::string(s.what) == "nothing changed") {
      EXPECT_EQ(repainted, 0);
    }
    cairo_surface_t* whole = drawScreen(scale, now());
    long bad = differingPixels(shown, kept, whole);
    if (bad > 0) {
      // Wraps the bytes of shown without copying them, so it must be destroyed before the vector
      // changes. The file names are the same for each step, so the pictures left behind are those
      // of the last failing one.
      cairo_surface_t* seen = cairo_image_surface_create_for_data(shown.data(), CAIRO_FORMAT_ARGB32, kept.width(),
                                                                  kept.height(), kept.stride());
      cairo_surface_write_to_png(seen, "kept_buffer_actual.png");
      cairo_surface_destroy(seen);
      cairo_surface_write_to_png(whole, "kept_buffer_expected.png");
    }
    // The frame shown while the main thread blocks: the front window over the kept beneath.
    cairo_surface_t* front = kept.drawFrontOverBeneath(now());
    // Copied out because differingPixels takes a vector. The length uses the kept buffer's stride,
    // so the front picture must have the same stride and height.
    std::vector<unsigned char> frontPixels(cairo_image_surface_get_data(front),
                                           cairo_image_surface_get_data(front) + size_t(kept.stride()) * kept.height());
    EXPECT_EQ(differingPixels(frontPixels, kept, whole), 0) << s.what << " (drawFrontOverBeneath)";
    cairo_surface_destroy(front);
    cairo_surface_destroy(whole);
    EXPECT_EQ(bad, 0) << s.what << " (" << repainted << " of " << screenPixels
                      << " pixels repainted; wrote kept_buffer_actual.png and kept_buffer_expected.png)";
  }
}
