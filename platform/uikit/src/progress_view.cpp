/*
 * Draws a track with a filled part whose width follows a progress value kept between 0 and 1.
 */
#include "ui/progress_view.h"

#include <algorithm>
#include <cmath>

#include "gfx/context.h"

namespace ui {

ProgressView::ProgressView(ProgressViewStyle style, const Rect& frame) : View(frame), style_(style) {}

void ProgressView::setProgress(float p, bool) {
  // Replaced before the clamp, which does not turn NaN into a number in range.
  if (std::isnan(p)) p = 0;
  p = std::clamp(p, 0.0f, 1.0f);
  if (p == progress_) return;
  progress_ = p;
  setNeedsDisplay();
}

Size ProgressView::sizeThatFits(Size size) const {
  return Size(size.width > 0 ? size.width : bounds().size.width, style_ == ProgressViewStyle::Bar ? 2.5 : 2);
}

void ProgressView::drawRect(gfx::Context& ctx, const Rect&) {
  Rect b = bounds();
  double radius = style_ == ProgressViewStyle::Bar ? 0 : std::min(b.size.height / 2, 4.0);
  ctx.setFillColor(trackTint_ ? *trackTint_ : gfx::Color(0.72, 0.72, 0.72, 1));
  ctx.fillRoundedRect(b, radius);
  // Rounded to half points: a width of 101 at 0.33 is 33.33 and is drawn as 33.5.
  double w = std::round(b.size.width * progress_ * 2) / 2;
  if (w <= 0) return;
  ctx.setFillColor(progressTint_ ? *progressTint_ : gfx::Color(0, 0.478, 1, 1));
  ctx.fillRoundedRect(Rect(b.origin.x, b.origin.y, w, b.size.height), radius);
}

}  // namespace ui
