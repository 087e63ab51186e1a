#pragma once
// Drawing the screen: the backends render the visible windows, back to front, into a cairo
// context, with the presentation values of the running animations.
#include <functional>

typedef struct _cairo cairo_t;

namespace gfx {
class Context;
}

namespace ui {

class View;

// Lays out (layoutIfNeeded) and renders every visible window back to front into `cr`, whose
// user space is in pixels; `scale` pixels per point. The screen is first filled with black.
// Animations are sampled at fnd::clock() now. Clears the needs-redraw flag.
void renderScreen(cairo_t* cr, double scale);
// The same with the animations sampled at `time` (on fnd::clock()'s scale).
void renderScreenAt(cairo_t* cr, double scale, double time);
// Lays out and renders one view and its subviews as they would look on screen, into a context
// whose user space is the view's superview coordinates (for a window: screen coordinates).
void renderView(gfx::Context& ctx, View& view);

// Something visible changed since the last renderScreen (or an animation is running).
bool screenNeedsRedraw();
void setScreenNeedsRedraw();

// A redraw and present right now, before returning (the status overlay needs its show drawn
// before the main thread may block). The backends install the handler; without one this does
// nothing.
void setDisplayNowHandler(std::function<void()> handler);
void displayNow();

}  // namespace ui
