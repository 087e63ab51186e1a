// One frame of a full tablet screen (1024 x 768 points): a window with 30 labels and 10 image
// views, rendered by ui::renderScreen into an offscreen surface, at scale 1 and 2. Then the same
// screen under the status overlay (a dimming full-screen window with a box, a turning spinner
// and a countdown) in the kept frame buffer: a whole frame, and a frame in which only the
// overlay's spinner moved, which repaints only its box.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <string>

#include "fnd/clock.h"
#include "gfx/context.h"
#include "ui/uikit.h"

namespace {

// Draws the icon once into its own offscreen context. The ten image views later share the one
// returned image, so this drawing happens during set-up and not in the timed loop.
std::shared_ptr<gfx::Image> icon() {
  gfx::ImageContext ic(gfx::Size(32, 32));
  auto& c = ic.context();
  c.setFillColor(gfx::Color::rgb255(0, 122, 255));
  c.fillRoundedRect(gfx::Rect(2, 2, 28, 28), 6);
  c.setFillColor(gfx::Color::white());
  c.fillEllipse(gfx::Rect(10, 10, 12, 12));
  return ic.makeImage();
}

// Builds the whole view tree before timing starts. The device is configured first because the
// window takes its size from the main screen's bounds.
std::shared_ptr<ui::Window> screen() {
  ui::configureDevice(ui::DeviceConfig{});
  auto w = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  w->setBackgroundColor(gfx::Color::rgb255(240, 250, 254));
  auto img = icon();
  for (int i = 0; i < 30; ++i) {
    // Even i goes in the left column and odd i in the right, with a new row every second label: i
    // = 29 gives x = 540, y = 692, so its bottom edge at 732 still fits in 768 points.
    auto l = std::make_shared<ui::Label>(gfx::Rect(60 + (i % 2) * 480, 20 + (i / 2) * 48, 440, 40));
    l->setText("(" + std::to_string(i * 3) + "%)   Downloaded:512.0KB/1024.0KB   Uploaded:0B  torrent-" +
               std::to_string(i) + ".iso");
    l->setFont(i % 3 == 0 ? gfx::Font::boldSystem(15) : gfx::Font::system(13));
    // Six of the 30 labels (0, 5, ... 25) wrap over two lines and the others truncate, so a frame
    // covers both layout paths.
    l->setNumberOfLines(i % 5 == 0 ? 2 : 1);
    l->setLineBreakMode(i % 5 == 0 ? gfx::LineBreakMode::WordWrap : gfx::LineBreakMode::TruncateTail);
    w->addSubview(l);
  }
  for (int i = 0; i < 10; ++i) {
    auto v = std::make_shared<ui::ImageView>(gfx::Rect(10, 20 + i * 72, 40, 40));
    v->setImage(img);
    v->setContentMode(ui::ContentMode::ScaleAspectFit);
    w->addSubview(v);
  }
  w->makeKeyAndVisible();
  return w;
}

void BM_TabletFrame(benchmark::State& state) {
  double scale = double(state.range(0));
  auto w = screen();
  // The surface is sized in pixels, so scale 2 needs 2048 x 1536 for the same points.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(1024 * scale), int(768 * scale));
  cairo_t* cr = cairo_create(s);
  for (auto _ : state) {
    ui::renderScreen(cr, scale);
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  state.SetLabel("30 labels + 10 images, scale " + std::to_string(int(scale)));
}
BENCHMARK(BM_TabletFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The overlay's dimming: a radial gradient from clear to black at 0.75 over the whole screen.
class Dimming : public ui::View {
 public:
  using ui::View::View;
  void drawRect(gfx::Context& ctx, const gfx::Rect&) override {
    gfx::Rect b = bounds();
    gfx::Gradient g = gfx::Gradient::make({gfx::Color(0, 0, 0, 0), gfx::Color(0, 0, 0, 0.75)}, {0, 1});
    ctx.drawRadialGradient(g, b.mid(), 0, b.mid(), std::min(b.size.width, b.size.height), gfx::GradientDrawsAfterEnd);
  }
};

struct OverlayScreen {
  std::shared_ptr<ui::Window> main = screen();
  std::shared_ptr<ui::Window> overlay;
  std::shared_ptr<ui::ActivityIndicatorView> spinner;
  OverlayScreen() {
    overlay = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    overlay->setWindowLevel(ui::kWindowLevelAlert);
    auto dim = std::make_shared<Dimming>(ui::Screen::main().bounds());
    auto box = std::make_shared<ui::View>(gfx::Rect(450, 300, 124, 99));
    box->setBackgroundColor(gfx::Color(0, 0, 0, 0.8));
    box->layer().setCornerRadius(10);
    auto text = std::make_shared<ui::Label>(gfx::Rect(0, 66, 124, 19));
    text->setText("Updating...");
    text->setTextColor(gfx::Color::white());
    text->setFont(gfx::Font::boldSystem(16));
    text->setTextAlignment(ui::TextAlignment::Center);
    box->addSubview(text);
    spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    spinner->setCenter(gfx::Point(62.5, 40.5));
    box->addSubview(spinner);
    dim->addSubview(box);
    overlay->addSubview(dim);
    overlay->makeKeyAndVisible();
    spinner->startAnimating();
  }
};

double repaintedShare(const std::vector<ui::PixelRect>& rects, const ui::ScreenBuffer& b) {
  double n = 0;
  for (const auto& r : rects) n += double(r.width) * r.height;
  return n / (double(b.width()) * b.height());
}

// A whole frame of the screen under the overlay, in the kept buffer.
void BM_OverlayScreenWholeFrame(benchmark::State& state) {
  double scale = double(state.range(0));
  OverlayScreen s;
  ui::ScreenBuffer buffer(scale);
  double share = 0;
  for (auto _ : state) {
    buffer.invalidate();
    share = repaintedShare(buffer.update(fnd::clock()->now()), buffer);
    benchmark::DoNotOptimize(buffer.pixels());
  }
  state.counters["repainted"] = share;
  state.SetLabel("whole screen under the overlay, scale " + std::to_string(int(scale)));
}
BENCHMARK(BM_OverlayScreenWholeFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A frame in which only the overlay's spinner turned.
void BM_OverlayOnlyFrame(benchmark::State& state) {
  double scale = double(state.range(0));
  OverlayScreen s;
  ui::ScreenBuffer buffer(scale);
  buffer.update(fnd::clock()->now());
  double share = 0;
  for (auto _ : state) {
    share = repaintedShare(buffer.update(fnd::clock()->now()), buffer);
    benchmark::DoNotOptimize(buffer.pixels());
  }
  state.counters["repainted"] = share;
  state.SetLabel("only the overlay's spinner changed, scale " + std::to_string(int(scale)));
}
BENCHMARK(BM_OverlayOnlyFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
