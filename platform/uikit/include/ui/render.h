#pragma once
// Drawing the screen: every visible window, back to front, with the presentation values of the
// running animations. A whole picture (snapshots) comes from drawScreen; a window on the desktop
// keeps one ScreenBuffer and repaints only what changed.
#include <functional>
#include <memory>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gfx {
class Context;
}

namespace ui {

class View;
class Window;

// A rectangle of pixels.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect& a, const PixelRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }
};

// The screen's size in pixels at `scale` pixels per point (at least 1 x 1).
struct PixelSize {
  int width = 1, height = 1;
};
PixelSize screenPixelSize(double scale);

// The whole screen in a new ARGB32 image surface of screenPixelSize(scale), filled with black
// first, with the animations sampled at `time` (on fnd::clock()'s scale). Lays out the visible
// windows first. The caller destroys the surface. Leaves the kept buffer's bookkeeping alone.
cairo_surface_t* drawScreen(double scale, double time);
cairo_surface_t* drawScreen(double scale);  // at fnd::clock() now

// The same into `cr`, whose user space is in pixels.
void renderScreen(cairo_t* cr, double scale);
void renderScreenAt(cairo_t* cr, double scale, double time);
// Lays out and renders one view and its subviews as they would look on screen, into a context
// whose user space is the view's superview coordinates (for a window: screen coordinates).
void renderView(gfx::Context& ctx, View& view);

// The frame buffer a window keeps from frame to frame. Views mark what changed in their
// drawing; each frame compares every visible view's geometry, clipping and alpha (presentation
// values at the frame's time) with what it drew last, and repaints only the union of the
// damaged rectangles: the old and the new area of what changed, moved, appeared or went, and of
// every view whose layer is animating. What lies beneath the frontmost visible window is kept in
// a second buffer, so a change of that window alone (the status overlay fading in or out over
// the screen) repaints it over a copy of what is beneath. The first frame, and the first after
// another window came to the front, repaint everything. One buffer at a time follows the marks:
// a frame of another buffer, or of one that lost track, repaints everything.
class ScreenBuffer {
 public:
  explicit ScreenBuffer(double scale);
  ~ScreenBuffer();
  ScreenBuffer(const ScreenBuffer&) = delete;
  ScreenBuffer& operator=(const ScreenBuffer&) = delete;

  // Brings the buffer up to date with the screen at `time` and returns the pixel rectangles
  // repainted (none when nothing changed). Clears the needs-redraw flag.
  const std::vector<PixelRect>& update(double time);
  // The next update repaints everything.
  void invalidate() { full_ = true; }
  // A new surface (the caller destroys it) with the screen as it looks at `time` for the
  // frontmost window, over what lies beneath it as of the last update: what drawScreen(scale,
  // time) gives while nothing beneath moves, at the cost of the frontmost window alone.
  cairo_surface_t* drawFrontOverBeneath(double time);
  // The same into `into`, an ARGB32 image surface of the screen's size (all of it is painted).
  void drawFrontOverBeneath(double time, cairo_surface_t* into);
  // Pixels the last update repainted beneath the frontmost window, and into the buffer shown
  // (tracing). What it hands over may be more: once the front window went, the whole screen.
  long repaintedBeneath() const { return beneathPixels_; }
  long repaintedShown() const { return shownPixels_; }

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const;  // bytes per row
  // ARGB32 (cairo's layout: native-endian words, premultiplied), height() rows of stride().
  const unsigned char* pixels() const;
  cairo_surface_t* surface() const { return surface_; }

 private:
  void paint(cairo_surface_t* target, const std::vector<PixelRect>& rects,
             const std::vector<std::shared_ptr<Window>>& windows, size_t from, size_t to, double time, bool everything,
             cairo_surface_t* under);
  double scale_;
  int width_ = 0, height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_surface_t* beneath_ = nullptr;  // the windows beneath the frontmost one
  std::weak_ptr<View> top_;             // the frontmost visible window of the last frame
  std::vector<std::weak_ptr<View>> visible_;  // its visible windows, back to front
  long beneathPixels_ = 0, shownPixels_ = 0;
  bool full_ = true;
  std::vector<PixelRect> rects_;
};

// Something visible changed since the last ScreenBuffer update (or an animation is running).
bool screenNeedsRedraw();
// The whole screen is repainted at the next frame.
void setScreenNeedsRedraw();

// A redraw and present right now, before returning (the status overlay needs its show drawn
// before the main thread may block). The backends install the handler; without one this does
// nothing.
void setDisplayNowHandler(std::function<void()> handler);
void displayNow();

}  // namespace ui
