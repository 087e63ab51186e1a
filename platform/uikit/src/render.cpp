#include "ui/render.h"

#include <cairo.h>

#include "fnd/clock.h"
#include "gfx/context.h"
#include "internal.h"
#include "ui/application.h"
#include "ui/layer.h"
#include "ui/window.h"

namespace ui {

namespace {
bool dirty = true;
std::function<void()>& displayHandler() {
  static std::function<void()> h;
  return h;
}
}  // namespace

namespace detail {
void markDirty() { dirty = true; }
}  // namespace detail

bool screenNeedsRedraw() { return dirty || Animator::shared().hasRunningAnimations(); }
void setScreenNeedsRedraw() { dirty = true; }

void renderScreen(cairo_t* cr, double scale) { renderScreenAt(cr, scale, fnd::clock()->now()); }

void renderScreenAt(cairo_t* cr, double scale, double now) {
  auto windows = Application::shared().windows();
  for (auto& w : windows)
    if (!w->isHidden()) w->layoutIfNeeded();
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  {
    gfx::Context ctx(cr);
    ctx.scaleCTM(scale, scale);
    for (auto& w : windows)
      if (!w->isHidden()) w->renderInContext(ctx, now);
  }
  cairo_restore(cr);
  dirty = false;
}

void renderView(gfx::Context& ctx, View& view) {
  view.layoutIfNeeded();
  view.renderInContext(ctx, fnd::clock()->now());
}

void setDisplayNowHandler(std::function<void()> handler) { displayHandler() = std::move(handler); }

void displayNow() {
  if (displayHandler()) displayHandler()();
}

}  // namespace ui
