/*
 * Draws a spinner of twelve fading spokes whose leading spoke is worked out from the clock at draw
 * time, so no phase is stored between frames. Starting and stopping flip one flag and add or
 * remove a repeating layer animation under a single key. The same flag tells the drawing code
 * whether the lead moves, and decides when the hide-when-stopped setting takes effect.
 */
#include "ui/activity_indicator_view.h"

#include <cmath>

#include "fnd/clock.h"
#include "gfx/context.h"

namespace ui {

namespace {
constexpr const char* kSpinKey = "ui.activity.spin";
Size styleSize(ActivityIndicatorStyle s) { return s == ActivityIndicatorStyle::WhiteLarge ? Size(37, 37) : Size(20, 20); }
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : ActivityIndicatorView(Rect(Point(), styleSize(style)), style) {}

ActivityIndicatorView::ActivityIndicatorView(const Rect& frame, ActivityIndicatorStyle style)
    : View(frame), style_(style) {
  setUserInteractionEnabled(false);
  View::setHidden(true);  // stopped and hiding when stopped
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating() {
  // A second start returns here, so the animation is not added again while it runs.
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  // A never-ending animation with no visible key path keeps the screen redrawing; the spokes
  // are drawn from the clock.
  BasicAnimation spin("ui.spinPhase");
  spin.duration = 1.0;
  spin.repeatCount = kRepeatForever;
  layer().addAnimation(spin, kSpinKey);
  setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  layer().removeAnimation(kSpinKey);
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // While the spinner runs the setting is only stored, and stopAnimating applies it later.
  if (!animating_) setHidden(h);
}

Size ActivityIndicatorView::sizeThatFits(Size) const { return styleSize(style_); }

void ActivityIndicatorView::drawRect(gfx::Context& ctx, const Rect&) {
  Rect b = bounds();
  gfx::Color c = color_ ? *color_
                        : (style_ == ActivityIndicatorStyle::Gray ? gfx::Color::gray() : gfx::Color::white());
  double r = std::min(b.size.width, b.size.height) / 2;
  if (r <= 0) return;
  bool large = style_ == ActivityIndicatorStyle::WhiteLarge;
  double inner = r * 0.45, outer = r * 0.95, width = large ? 3.5 : 2.0;
  // The fraction of the current second picks the step: at 3.5 s, 0.5 * 12 gives 6. When stopped,
  // spoke 0 stays brightest.
  int step = animating_ ? int(std::fmod(fnd::clock()->now(), 1.0) * 12) : 0;
  ctx.save();
  ctx.translateCTM(b.midX(), b.midY());
  ctx.setLineWidth(width);
  ctx.setLineCap(gfx::LineCap::Round);
  for (int i = 0; i < 12; ++i) {
    // The brightest spoke leads; the others fade behind it.
    int age = (step - i + 12) % 12;
    // Age 0 gives full alpha and age 11 about 0.22, so no spoke vanishes.
    double alpha = 1.0 - age / 12.0 * 0.85;
    double ang = i * M_PI / 6 - M_PI / 2;
    ctx.setStrokeColor(c.withAlpha(c.a * alpha));
    ctx.beginPath();
    ctx.moveTo(Point(std::cos(ang) * inner, std::sin(ang) * inner));
    ctx.lineTo(Point(std::cos(ang) * outer, std::sin(ang) * outer));
    ctx.strokePath();
  }
  ctx.restore();
}

}  // namespace ui
