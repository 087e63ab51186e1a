#include "ui/render.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "fnd/clock.h"
#include "gfx/context.h"
#include "internal.h"
#include "ui/application.h"
#include "ui/layer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace ui {

namespace {

std::function<void()>& displayHandler() {
  static std::function<void()> h;
  return h;
}

double areaOf(const gfx::Rect& r) { return r.width() * r.height(); }

std::vector<std::shared_ptr<Window>> laidOutWindows() {
  auto windows = Application::shared().windows();
  for (auto& w : windows)
    if (!w->isHidden()) w->layoutIfNeeded();
  return windows;
}

void paintWindows(cairo_t* cr, double scale, double time, const std::vector<std::shared_ptr<Window>>& windows) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  {
    gfx::Context ctx(cr);
    ctx.scaleCTM(scale, scale);
    for (auto& w : windows)
      if (!w->isHidden()) w->renderInContext(ctx, time);
  }
  cairo_restore(cr);
}

// Pixel rectangles that cover `r` (points) with a pixel to spare for antialiased edges,
// within the buffer.
PixelRect toPixels(const gfx::Rect& r, double scale, int width, int height) {
  int x0 = std::max(0, int(std::floor(r.minX() * scale)) - 1);
  int y0 = std::max(0, int(std::floor(r.minY() * scale)) - 1);
  int x1 = std::min(width, int(std::ceil(r.maxX() * scale)) + 1);
  int y1 = std::min(height, int(std::ceil(r.maxY() * scale)) + 1);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool overlap(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Adds `r`, merged with every rectangle it overlaps, so the list never paints a pixel twice.
void addMerged(std::vector<PixelRect>& list, PixelRect r) {
  if (r.width <= 0 || r.height <= 0) return;
  for (size_t i = 0; i < list.size();) {
    if (overlap(list[i], r)) {
      r = unite(r, list[i]);
      list.erase(list.begin() + long(i));
      i = 0;
    } else {
      ++i;
    }
  }
  list.push_back(r);
}

}  // namespace

namespace detail {

DamageTracker& damage() {
  static DamageTracker t;
  return t;
}

void markDirty() { damage().dirty = true; }

namespace {
void addTo(std::vector<gfx::Rect>& rects, gfx::Rect r) {
  for (size_t i = 0; i < rects.size();) {
    if (rects[i].intersects(r) || rects[i].contains(r)) {
      r = r.unionWith(rects[i]);
      rects.erase(rects.begin() + long(i));
      i = 0;
    } else {
      ++i;
    }
  }
  rects.push_back(r);
  if (rects.size() <= DamageTracker::kMaxRects) return;
  // Fold the two whose union adds the least area.
  size_t bi = 0, bj = 1;
  double best = INFINITY;
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j) {
      double grow = areaOf(rects[i].unionWith(rects[j])) - areaOf(rects[i]) - areaOf(rects[j]);
      if (grow < best) {
        best = grow;
        bi = i;
        bj = j;
      }
    }
  gfx::Rect u = rects[bi].unionWith(rects[bj]);
  rects.erase(rects.begin() + long(bj));
  rects.erase(rects.begin() + long(bi));
  addTo(rects, u);
}
}  // namespace

void DamageTracker::add(const gfx::Rect& r0) {
  dirty = true;
  if (everything) return;
  gfx::Rect r = r0.standardized();
  if (r.isEmpty() || !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
      !std::isfinite(r.size.height))
    return;
  addTo(intoFront ? front : rects, r);
}

}  // namespace detail

bool screenNeedsRedraw() { return detail::damage().dirty || Animator::shared().hasRunningAnimations(); }

void setScreenNeedsRedraw() {
  auto& t = detail::damage();
  t.everything = true;
  t.rects.clear();
  t.front.clear();
  t.dirty = true;
}

PixelSize screenPixelSize(double scale) {
  gfx::Rect b = Screen::main().bounds();
  return {std::max(1, int(std::lround(b.size.width * scale))), std::max(1, int(std::lround(b.size.height * scale)))};
}

cairo_surface_t* drawScreen(double scale, double time) {
  PixelSize px = screenPixelSize(scale);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px.width, px.height);
  cairo_t* cr = cairo_create(s);
  renderScreenAt(cr, scale, time);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

cairo_surface_t* drawScreen(double scale) { return drawScreen(scale, fnd::clock()->now()); }

void renderScreen(cairo_t* cr, double scale) { renderScreenAt(cr, scale, fnd::clock()->now()); }

void renderScreenAt(cairo_t* cr, double scale, double time) { paintWindows(cr, scale, time, laidOutWindows()); }

void renderView(gfx::Context& ctx, View& view) {
  view.layoutIfNeeded();
  view.renderInContext(ctx, fnd::clock()->now());
}

// ---- the kept frame buffer ----

ScreenBuffer::ScreenBuffer(double scale) : scale_(scale) {}

ScreenBuffer::~ScreenBuffer() {
  auto& t = detail::damage();
  if (t.owner == this) t.owner = nullptr;
  if (surface_) cairo_surface_destroy(surface_);
  if (beneath_) cairo_surface_destroy(beneath_);
}

int ScreenBuffer::stride() const { return surface_ ? cairo_image_surface_get_stride(surface_) : 0; }

const unsigned char* ScreenBuffer::pixels() const {
  return surface_ ? cairo_image_surface_get_data(surface_) : nullptr;
}

const std::vector<PixelRect>& ScreenBuffer::update(double time) {
  PixelSize px = screenPixelSize(scale_);
  if (!surface_ || px.width != width_ || px.height != height_) {
    if (surface_) cairo_surface_destroy(surface_);
    if (beneath_) cairo_surface_destroy(beneath_);
    width_ = px.width;
    height_ = px.height;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    beneath_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    full_ = true;
  }
  auto& t = detail::damage();
  // Marks made by layout belong to this frame.
  auto windows = laidOutWindows();
  std::vector<std::shared_ptr<Window>> visible;
  for (auto& w : windows)
    if (!w->isHidden()) visible.push_back(w);
  std::shared_ptr<View> top = visible.empty() ? nullptr : visible.back();
  std::shared_ptr<View> oldTop = top_.lock();
  bool everything = full_ || t.everything || t.owner != this;
  // Another window in front: when it came over the others, what was on screen is what lies
  // beneath it; when the front one went, what lay beneath it is what is on screen.
  enum class Front { Same, Came, Went, Other } front = Front::Same;
  if (top != oldTop) {
    std::vector<std::shared_ptr<View>> before;
    for (auto& w : visible_) before.push_back(w.lock());
    auto same = [&](size_t n) {
      for (size_t i = 0; i < n; ++i)
        if (before[i] != visible[i]) return false;
      return true;
    };
    // The one that went may be destroyed already: then its place in the list is empty, as is oldTop.
    if (before.size() + 1 == visible.size() && same(before.size())) front = Front::Came;
    else if (before.size() == visible.size() + 1 && before.back() == oldTop && same(visible.size()))
      front = Front::Went;
    else front = Front::Other;
  }
  if (front == Front::Other) everything = true;
  if (!everything && (front == Front::Came || front == Front::Went)) std::swap(surface_, beneath_);
  // The last frame's front window, alive or not (the marks of its views went with it).
  const View* gone = front == Front::Went ? t.top : nullptr;
  top_ = top;
  visible_.assign(visible.begin(), visible.end());
  t.owner = this;
  ++t.frame;
  detail::DamageWalk::measure(windows, time, Screen::main().bounds(), static_cast<const Window*>(top.get()), gone);

  std::vector<PixelRect> beneath;
  rects_.clear();
  const PixelRect whole{0, 0, width_, height_};
  if (everything) {
    beneath.push_back(whole);
    rects_ = beneath;
  } else {
    if (front == Front::Went) beneath.push_back(whole);
    for (const gfx::Rect& r : t.rects) addMerged(beneath, toPixels(r, scale_, width_, height_));
    if (front == Front::Came) rects_.push_back(whole);
    for (const PixelRect& r : beneath) addMerged(rects_, r);
    for (const gfx::Rect& r : t.front) addMerged(rects_, toPixels(r, scale_, width_, height_));
    // What lay beneath the window that went is on screen already; only this frame's changes
    // beneath it are painted over it (the marks of the front, its views removed with it, went
    // with it).
    if (front == Front::Went) {
      rects_.clear();
      for (const gfx::Rect& r : t.rects) addMerged(rects_, toPixels(r, scale_, width_, height_));
    }
  }
  beneathPixels_ = shownPixels_ = 0;
  for (const PixelRect& r : beneath) beneathPixels_ += long(r.width) * r.height;
  for (const PixelRect& r : rects_) shownPixels_ += long(r.width) * r.height;
  t.rects.clear();
  t.front.clear();
  t.everything = false;
  full_ = false;
  const size_t frontmost = visible.size() - (top ? 1 : 0);
  paint(beneath_, beneath, visible, 0, frontmost, time, everything, nullptr);
  paint(surface_, rects_, visible, frontmost, visible.size(), time, everything, beneath_);
  // The buffer now shows what lay beneath: all of it changed for the window.
  if (front == Front::Went && !everything) rects_.assign(1, whole);
  t.dirty = false;
  return rects_;
}

cairo_surface_t* ScreenBuffer::drawFrontOverBeneath(double time) {
  PixelSize px = screenPixelSize(scale_);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px.width, px.height);
  drawFrontOverBeneath(time, s);
  return s;
}

void ScreenBuffer::drawFrontOverBeneath(double time, cairo_surface_t* s) {
  auto windows = laidOutWindows();
  std::vector<std::shared_ptr<Window>> visible;
  for (auto& w : windows)
    if (!w->isHidden()) visible.push_back(w);
  // Only while the buffer follows the screen, with the same windows as its last update.
  bool current = surface_ && !full_ && detail::damage().owner == this && visible.size() == visible_.size() &&
                 screenPixelSize(scale_).width == width_ && screenPixelSize(scale_).height == height_;
  for (size_t i = 0; current && i < visible.size(); ++i) current = visible_[i].lock() == visible[i];
  cairo_t* cr = cairo_create(s);
  if (!current || visible.size() < 2) {
    paintWindows(cr, scale_, time, windows);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return;
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, beneath_, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  {
    gfx::Context ctx(cr);
    ctx.scaleCTM(scale_, scale_);
    visible.back()->drawSelf(ctx, time, nullptr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
}

// Repaints `rects` of `target`: over black (or a copy of `under`), the windows [from, to) of
// `windows`, skipping what lies outside the rectangles.
void ScreenBuffer::paint(cairo_surface_t* target, const std::vector<PixelRect>& rects,
                         const std::vector<std::shared_ptr<Window>>& windows, size_t from, size_t to, double time,
                         bool everything, cairo_surface_t* under) {
  if (rects.empty()) return;
  cairo_t* cr = cairo_create(target);
  std::vector<gfx::Rect> only;
  for (const PixelRect& r : rects) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    only.emplace_back(r.x / scale_, r.y / scale_, r.width / scale_, r.height / scale_);
  }
  cairo_clip(cr);
  if (under) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, under, 0, 0);
  } else {
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  {
    gfx::Context ctx(cr);
    ctx.scaleCTM(scale_, scale_);
    for (size_t i = from; i < to; ++i) windows[i]->drawSelf(ctx, time, everything ? nullptr : &only);
  }
  cairo_destroy(cr);
  cairo_surface_flush(target);
}

void setDisplayNowHandler(std::function<void()> handler) { displayHandler() = std::move(handler); }

// Does nothing until a handler is set.
void displayNow() {
  if (displayHandler()) displayHandler()();
}

}  // namespace ui
