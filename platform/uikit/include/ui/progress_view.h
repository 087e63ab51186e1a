/*
 * Holds the state of a horizontal bar and repaints it on demand: the inline style and tint setters
 * store their value and then call setNeedsDisplay, so the change reaches the screen through a
 * later drawRect rather than at once.
 */
#pragma once
// A progress bar: progress from 0 to 1 (clamped; NaN shows as empty).
#include <optional>

#include "ui/view.h"

namespace ui {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
 public:
  explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default, const Rect& frame = Rect());
  // Lets a lone Rect select the default style; frame has no default here, so ProgressView() still
  // resolves to the constructor above without ambiguity.
  explicit ProgressView(const Rect& frame) : ProgressView(ProgressViewStyle::Default, frame) {}

  ProgressViewStyle style() const { return style_; }
  void setStyle(ProgressViewStyle s) { style_ = s; setNeedsDisplay(); }
  float progress() const { return progress_; }
  void setProgress(float p, bool animated = false);
  const std::optional<gfx::Color>& progressTintColor() const { return progressTint_; }
  void setProgressTintColor(const std::optional<gfx::Color>& c) { progressTint_ = c; setNeedsDisplay(); }
  const std::optional<gfx::Color>& trackTintColor() const { return trackTint_; }
  void setTrackTintColor(const std::optional<gfx::Color>& c) { trackTint_ = c; setNeedsDisplay(); }

  Size sizeThatFits(Size size) const override;  // height 2 (default) or 2 (bar), the width kept
  void drawRect(gfx::Context& ctx, const Rect& dirty) override;

 private:
  ProgressViewStyle style_;
  float progress_ = 0;
  // Empty until a tint is set, which keeps "no tint chosen" distinct from any real colour,
  // including a transparent one.
  std::optional<gfx::Color> progressTint_;
  std::optional<gfx::Color> trackTint_;
};

}  // namespace ui
