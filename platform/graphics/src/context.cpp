/*
 * Draws through a cairo context: paths, the CTM, the clip and line settings go straight to cairo,
 * while the fill colour, stroke colour and alpha sit in a stack of states kept here, because cairo
 * holds one source for everything. The source is therefore set from the top state just before each
 * paint, and saving or restoring has to move both stacks together. Gradients are painted over the
 * whole clip, narrowed first to the part they may cover, and large radial ones go through a cache
 * of pixels. Offscreen drawing uses the same context on an image surface and hands out copies of
 * the bitmap.
 */
#include "gfx/context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "gfx/image.h"

namespace gfx {

Gradient Gradient::make(const std::vector<Color>& colors, const std::vector<double>& locations) {
  Gradient g;
  size_t n = colors.size();
  for (size_t i = 0; i < n; ++i) {
    // The given locations count only when there is one per colour; otherwise three colours land at
    // 0, 0.5 and 1. A single colour goes to 0, which avoids dividing by n - 1 = 0.
    double loc = locations.size() == n ? locations[i] : (n > 1 ? double(i) / double(n - 1) : 0.0);
    g.stops.push_back({loc, colors[i]});
  }
  return g;
}

Context::Context(cairo_t* cr) : cr_(cairo_reference(cr)) {}
Context::Context(cairo_surface_t* surface) : cr_(cairo_create(surface)) {}
// Layers still open are composited first, because cairo sends drawing to the innermost group until
// it is popped, and another owner of the same cairo_t would go on drawing into it.
Context::~Context() {
  while (!layerAlpha_.empty()) endTransparencyLayer();
  cairo_destroy(cr_);
}

void Context::save() {
  cairo_save(cr_);
  state_.push_back(state_.back());
}

void Context::restore() {
  // The first state is the base and is never popped: state_.back() stays valid, and an extra
  // restore does not reach cairo, where it would put the context into a lasting error state.
  if (state_.size() <= 1) return;
  cairo_restore(cr_);
  state_.pop_back();
}

void Context::translateCTM(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void Context::scaleCTM(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void Context::rotateCTM(double r) { cairo_rotate(cr_, r); }
void Context::concatCTM(const AffineTransform& t) {
  cairo_matrix_t m;
  // cairo takes the matrix as xx, yx, xy, yy, x0, y0, which matches a, b, c, d, tx, ty. The new
  // transform applies to points first, then the CTM already in place.
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr_, &m);
}
AffineTransform Context::ctm() const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void Context::setFillColor(const Color& c) { state_.back().fill = c; }
void Context::setStrokeColor(const Color& c) { state_.back().stroke = c; }
void Context::setLineWidth(double w) { cairo_set_line_width(cr_, w); }
void Context::setLineCap(LineCap cap) {
  cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                          : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
}
void Context::setLineJoin(LineJoin j) {
  cairo_set_line_join(cr_, j == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                           : j == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                  : CAIRO_LINE_JOIN_MITER);
}
void Context::setAlpha(double a) { state_.back().alpha = std::clamp(a, 0.0, 1.0); }

// A plain colour carries the alpha in its source: a colour of alpha 0.5 under a context alpha of
// 0.5 is painted at 0.25. An image pattern has no such component, so it is set at full strength
// and paintPath fades it.
void Context::setSource(const Color& c) {
  if (c.patternImage) {
    const Image& img = *c.patternImage;
    cairo_pattern_t* p = cairo_pattern_create_for_surface(img.surface());
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    // A pattern matrix maps user space to image pixels, the reverse of the CTM. With an image of
    // scale 2, 10 points map to pixel 20, so a tile 40 pixels wide repeats every 20 points.
    cairo_matrix_init_scale(&m, img.scale(), img.scale());
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr_, p);
    // The context holds its own reference to the pattern, so the one from its creation is dropped
    // here.
    cairo_pattern_destroy(p);
    return;
  }
  cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a * state_.back().alpha);
}

namespace {
// Fills (or strokes) the current path with the source; a pattern source takes the alpha.
void paintPath(cairo_t* cr, bool stroke, bool pattern, double alpha, bool evenOdd = false) {
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  if (pattern && alpha < 1.0) {
    // The path and source set before the push still hold inside the group. The shape is drawn
    // there at full strength and then composited once with the alpha.
    cairo_push_group(cr);
    if (stroke)
      cairo_stroke(cr);
    else
      cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
    return;
  }
  if (stroke)
    cairo_stroke(cr);
  else
    cairo_fill(cr);
}
}  // namespace

void Context::fillRect(const Rect& r) {
  // Cairo has one current path, so this drops any path the caller was building; the same goes for
  // the other calls that start a new path.
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  setSource(fillColor());
  paintPath(cr_, false, fillColor().isPattern(), alpha());
}

void Context::strokeRect(const Rect& r) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  setSource(strokeColor());
  paintPath(cr_, true, strokeColor().isPattern(), alpha());
}

void Context::clearRect(const Rect& r) {
  // The save confines the CLEAR operator to this fill; left in place, it would make later drawing
  // erase as well.
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Context::fillEllipse(const Rect& r) {
  beginPath();
  addEllipse(r);
  fillPath();
}
void Context::strokeEllipse(const Rect& r) {
  beginPath();
  addEllipse(r);
  strokePath();
}
void Context::fillRoundedRect(const Rect& r, double radius) {
  beginPath();
  addRoundedRect(r, radius);
  fillPath();
}
void Context::strokeRoundedRect(const Rect& r, double radius) {
  beginPath();
  addRoundedRect(r, radius);
  strokePath();
}

void Context::beginPath() { cairo_new_path(cr_); }
void Context::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
void Context::lineTo(Point p) {
  if (!cairo_has_current_point(cr_))
    cairo_move_to(cr_, p.x, p.y);
  else
    cairo_line_to(cr_, p.x, p.y);
}
void Context::curveTo(Point c1, Point c2, Point e) { cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, e.x, e.y); }
// Cairo's angles grow from x towards y, which is clockwise with y down. From 0 to pi/2, clockwise
// draws a quarter circle and the other direction the remaining three quarters. If the path has a
// current point, a line joins it to the start of the arc.
void Context::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
  if (clockwise)
    cairo_arc(cr_, c.x, c.y, radius, a0, a1);
  else
    cairo_arc_negative(cr_, c.x, c.y, radius, a0, a1);
}
void Context::addRect(const Rect& r) { cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height); }
void Context::addRoundedRect(const Rect& rr, double radius) {
  Rect r = rr.standardized();
  // The radius is held to half the shorter side so that corners cannot overlap: a 100 x 20
  // rectangle with radius 30 gets 10, a pill shape.
  double rad = std::min({radius, r.width() / 2, r.height() / 2});
  if (rad <= 0) {
    addRect(r);
    return;
  }
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  // A new sub-path keeps the first arc from being joined to an earlier point. The arcs run
  // clockwise from the top right corner, and cairo adds the straight sides between them.
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr_, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
  cairo_arc(cr_, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr_, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr_);
}
void Context::addEllipse(const Rect& rr) {
  Rect r = rr.standardized();
  if (r.width() <= 0 || r.height() <= 0) return;
  // A unit circle is stretched to the rectangle. Path points are transformed as they are added, so
  // the ellipse survives the restore, while a later stroke keeps an even line width because the
  // stretched CTM is gone.
  cairo_save(cr_);
  cairo_translate(cr_, r.midX(), r.midY());
  cairo_scale(cr_, r.width() / 2, r.height() / 2);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr_);
  cairo_restore(cr_);
}
void Context::closePath() { cairo_close_path(cr_); }
void Context::fillPath(bool evenOdd) {
  setSource(fillColor());
  paintPath(cr_, false, fillColor().isPattern(), alpha(), evenOdd);
}
void Context::strokePath() {
  setSource(strokeColor());
  paintPath(cr_, true, strokeColor().isPattern(), alpha());
}
// A clip can only shrink; the larger one comes back through restore(), so save() has to come first
// if it is needed again.
void Context::clip(bool evenOdd) {
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
}
void Context::clipToRect(const Rect& r) {
  cairo_new_path(cr_);
  addRect(r);
  cairo_clip(cr_);
}
Rect Context::clipBoundingBox() const {
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

namespace {
// Only the components of a stop's colour are used; the image of a pattern colour plays no part in
// a gradient.
void addStops(cairo_pattern_t* p, const Gradient& g, double alpha) {
  for (const auto& s : g.stops)
    cairo_pattern_add_color_stop_rgba(p, std::clamp(s.location, 0.0, 1.0), s.color.r, s.color.g, s.color.b,
                                      s.color.a * alpha);
}
}  // namespace

void Context::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options) {
  if (g.stops.empty()) return;
  cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  addStops(p, g, alpha());
  bool before = options & GradientDrawsBeforeStart, after = options & GradientDrawsAfterEnd;
  cairo_save(cr_);
  if (before && after) {
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  } else {
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    // Clip to the band between the start and end lines (extended on the allowed sides).
    double dx = end.x - start.x, dy = end.y - start.y;
    double len = std::hypot(dx, dy);
    // With start and end at the same point there is no direction to divide by, so no band is
    // clipped.
    if (len > 0) {
      double ux = dx / len, uy = dy / len, big = 1e6;
      // The band runs along the unit vector (ux, uy) and reaches far out on both sides of it. From
      // (0, 0) to (0, 100) without options it covers y from 0 to 100; with GradientDrawsAfterEnd
      // it goes on to y = 1000100.
      double from = before ? -big : 0, to = after ? len + big : len;
      double nx = -uy * big, ny = ux * big;
      cairo_new_path(cr_);
      cairo_move_to(cr_, start.x + ux * from + nx, start.y + uy * from + ny);
      cairo_line_to(cr_, start.x + ux * to + nx, start.y + uy * to + ny);
      cairo_line_to(cr_, start.x + ux * to - nx, start.y + uy * to - ny);
      cairo_line_to(cr_, start.x + ux * from - nx, start.y + uy * from - ny);
      cairo_close_path(cr_);
      cairo_clip(cr_);
    }
  }
  cairo_set_source(cr_, p);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_pattern_destroy(p);
}

namespace {

// The radial gradient as drawn by drawRadialGradient, on `cr` in its current user space.
void paintRadial(cairo_t* cr, const Gradient& g, double alpha, Point c0, double r0, Point c1, double r1,
                 unsigned options) {
  cairo_pattern_t* p = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
  addStops(p, g, alpha);
  bool before = options & GradientDrawsBeforeStart, after = options & GradientDrawsAfterEnd;
  // Padding would colour everything on both sides of the circles, so the clips below cut away what
  // the options do not allow. With radii 10 and 50 around one centre and no options, only the ring
  // between them is painted.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_save(cr);
  if (!after) {
    // Nothing outside the end circle.
    cairo_new_path(cr);
    cairo_arc(cr, c1.x, c1.y, std::max(r1, 0.0), 0, 2 * M_PI);
    cairo_clip(cr);
  }
  if (!before && r0 > 0) {
    // Nothing inside the start circle.
    cairo_new_path(cr);
    cairo_rectangle(cr, -1e6, -1e6, 2e6, 2e6);
    // By the even-odd rule the circle inside the huge rectangle counts as a hole, which leaves
    // everything but the start circle.
    cairo_arc_negative(cr, c0.x, c0.y, r0, 2 * M_PI, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(p);
}

// A large radial gradient costs a square root and a division per pixel, and the status overlay's
// mask covers the screen in every frame of its fades: the last large one drawn is kept as
// pixels (opaque, without the context's alpha) and painted again, with the alpha, while nothing
// about it changes (stops, geometry, the device transform) and it covers the device rectangle
// the paint can reach. A gradient of black alone (the overlay's mask) is kept as its coverage,
// one byte a pixel, and painted as black through it: the same pixels for a quarter of the reads.
struct RadialCache {
  // Options, geometry and device transform, then five numbers for each stop, all compared exactly.
  std::vector<double> key;
  cairo_surface_t* pixels = nullptr;  // ARGB32, or A8 when `coverage`
  bool coverage = false;
  // The device rectangle the pixels cover; their top left pixel belongs at (x0, y0).
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ~RadialCache() {
    if (pixels) cairo_surface_destroy(pixels);
  }
};
constexpr double kCachedRadialPixels = 256.0 * 256.0;

// Paints the pattern source with `alpha` as a transparency group of it would: the source's own
// pixels, then faded.
void paintSourceWithAlpha(cairo_t* cr, double alpha) {
  if (alpha >= 1.0) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, alpha);
}

}  // namespace

void Context::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1, unsigned options) {
  if (g.stops.empty()) return;
  // The device rectangle the paint can reach: the clip's extents in device space.
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  double x0, y0, x1, y1;
  cairo_save(cr_);
  // Under the identity matrix the clip extents come out in device pixels. The real CTM was read
  // into m beforehand, for the key and for the drawing into the cache.
  cairo_identity_matrix(cr_);
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  cairo_restore(cr_);
  // Rounding outwards keeps partly covered edge pixels: 10.3 to 20.2 becomes 10 to 21.
  int ix0 = int(std::floor(x0)), iy0 = int(std::floor(y0)), ix1 = int(std::ceil(x1)), iy1 = int(std::ceil(y1));
  const double area = double(ix1 - ix0) * double(iy1 - iy0);
  // The context's alpha is left out of the key on purpose, so a fade reuses the same pixels in
  // each frame.
  std::vector<double> key{double(options), c0.x, c0.y, r0, c1.x, c1.y, r1, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  for (const auto& st : g.stops) key.insert(key.end(), {st.location, st.color.r, st.color.g, st.color.b, st.color.a});
  // One entry per thread, shared by every context drawing on it; two large gradients drawn in turn
  // replace each other each time.
  thread_local RadialCache cache;
  // Containment is enough, so a smaller clip inside the cached rectangle is still served from it.
  const bool kept = cache.pixels && cache.key == key && cache.x0 <= ix0 && cache.y0 <= iy0 && ix1 <= cache.x1 &&
                    iy1 <= cache.y1;
  // Without a usable entry, areas under 65536 pixels or above 64 million are painted directly: 300
  // x 200 is, 300 x 300 is cached. This leaves the existing entry untouched.
  if (!kept && (!(area >= kCachedRadialPixels) || area > 64e6)) {
    if (alpha() >= 1.0) {
      paintRadial(cr_, g, 1.0, c0, r0, c1, r1, options);
    } else {
      cairo_push_group(cr_);
      paintRadial(cr_, g, 1.0, c0, r0, c1, r1, options);
      cairo_pop_group_to_source(cr_);
      cairo_paint_with_alpha(cr_, alpha());
    }
    return;
  }
  if (!kept) {
    if (cache.pixels) cairo_surface_destroy(cache.pixels);
    cache.pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ix1 - ix0, iy1 - iy0);
    cache.x0 = ix0;
    cache.y0 = iy0;
    cache.x1 = ix1;
    cache.y1 = iy1;
    cache.key = std::move(key);
    cairo_t* c = cairo_create(cache.pixels);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    // The shift is set before the CTM, so points go through m to device space first and then move
    // by the rectangle's corner to pixel (0, 0).
    cairo_translate(c, -ix0, -iy0);
    cairo_transform(c, &m);
    paintRadial(c, g, 1.0, c0, r0, c1, r1, options);
    cairo_destroy(c);
    cairo_surface_flush(cache.pixels);
    cache.coverage = std::all_of(g.stops.begin(), g.stops.end(),
                                 [](const Gradient::Stop& st) { return st.color.r == 0 && st.color.g == 0 && st.color.b == 0; });
    if (cache.coverage) {
      // Premultiplied black: the colour bytes are zero, the alpha byte is all there is.
      cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, ix1 - ix0, iy1 - iy0);
      cairo_t* ac = cairo_create(a8);
      cairo_set_operator(ac, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(ac, cache.pixels, 0, 0);
      cairo_paint(ac);
      cairo_destroy(ac);
      cairo_surface_flush(a8);
      cairo_surface_destroy(cache.pixels);
      cache.pixels = a8;
    }
  }
  cairo_save(cr_);
  // The pixels are already in device space, so the CTM must not apply to them again; the clip
  // still does.
  cairo_identity_matrix(cr_);
  if (cache.coverage) {
    // The mask multiplies this alpha by the stored coverage: 0.4 through a coverage of 0.5 gives
    // 0.2.
    cairo_set_source_rgba(cr_, 0, 0, 0, std::min(alpha(), 1.0));
    cairo_mask_surface(cr_, cache.pixels, cache.x0, cache.y0);
  } else {
    cairo_set_source_surface(cr_, cache.pixels, cache.x0, cache.y0);
    paintSourceWithAlpha(cr_, alpha());
  }
  cairo_restore(cr_);
}

void Context::drawImage(const Image& img, const Rect& rr) {
  Rect r = rr.standardized();
  if (r.width() <= 0 || r.height() <= 0 || img.pixelWidth() <= 0 || img.pixelHeight() <= 0) return;
  cairo_save(cr_);
  cairo_translate(cr_, r.minX(), r.minY());
  // From here one unit is one image pixel: 40 pixels across 20 points give a factor of 0.5. The
  // image's own scale does not matter, since the rectangle alone sets the size.
  cairo_scale(cr_, r.width() / img.pixelWidth(), r.height() / img.pixelHeight());
  cairo_set_source_surface(cr_, img.surface(), 0, 0);
  // Padding repeats the border pixels, so smoothing at the edges does not mix in transparency from
  // outside the image.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, 0, 0, img.pixelWidth(), img.pixelHeight());
  cairo_clip(cr_);
  cairo_paint_with_alpha(cr_, alpha());
  cairo_restore(cr_);
}

void Context::drawTiledImage(const Image& img, const Rect& r) {
  // This shared_ptr points at the image without owning it, so nothing is deleted when it goes.
  // That holds only because the colour stays local to this call and never enters state_.
  Color c = Color::pattern(std::shared_ptr<const Image>(std::shared_ptr<const Image>{}, &img));
  cairo_save(cr_);
  cairo_new_path(cr_);
  addRect(r);
  setSource(c);
  paintPath(cr_, false, true, alpha());
  cairo_restore(cr_);
}

// Later drawing goes to a group, so overlapping shapes fade as one picture instead of showing
// through each other. Cairo saves its state here and restores it at the end, but state_ is not
// touched: a line width set inside the layer is undone, a fill colour stays. Each save() made
// inside must be restored before the layer ends.
void Context::beginTransparencyLayer(double a) {
  cairo_push_group(cr_);
  layerAlpha_.push_back(std::clamp(a, 0.0, 1.0));
}

void Context::endTransparencyLayer() {
  if (layerAlpha_.empty()) return;
  double a = layerAlpha_.back();
  layerAlpha_.pop_back();
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, a);
}

// ---- ImageContext ----

ImageContext::ImageContext(Size size, bool opaque, double scale) : scale_(scale > 0 ? scale : 1.0) {
  // Rounding up keeps a partial last pixel: 10.2 points at scale 2 make 21 pixels. An empty size
  // still gives a 1 x 1 bitmap.
  int w = std::max(1, int(std::ceil(size.width * scale_)));
  int h = std::max(1, int(std::ceil(size.height * scale_)));
  surface_ = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
  ctx_ = std::make_unique<Context>(surface_);
  if (opaque) {
    cairo_set_source_rgb(ctx_->cairo(), 0, 0, 0);
    cairo_paint(ctx_->cairo());
  }
  // Callers draw in points from here on. The scale belongs to the base state, so no restore() can
  // undo it, and ctm() includes it.
  ctx_->scaleCTM(scale_, scale_);
}

ImageContext::~ImageContext() {
  // The context goes first, since its destructor may still composite open layers onto the surface.
  ctx_.reset();
  cairo_surface_destroy(surface_);
}

// Copying means that later drawing does not alter the image, and an opaque bitmap also comes out
// as ARGB32. Drawing inside a layer that is still open has not reached the bitmap and is not in
// the copy.
std::shared_ptr<Image> ImageContext::makeImage() const {
  cairo_surface_flush(surface_);
  int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto img = Image::fromSurface(copy, scale_);
  // The image took its own reference, so this releases only the local one.
  cairo_surface_destroy(copy);
  return img;
}

}  // namespace gfx
