#pragma once
// The activity spinner: twelve spokes turning while animating; hidden while stopped when
// hidesWhenStopped (the default).
#include <optional>

#include "ui/view.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
 public:
  // The style's size: 37 x 37 (white large) or 20 x 20, at the origin.
  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
  ActivityIndicatorView(const Rect& frame, ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle s);
  const std::optional<gfx::Color>& color() const { return color_; }
  void setColor(const std::optional<gfx::Color>& c) { color_ = c; setNeedsDisplay(); }

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);

  Size sizeThatFits(Size size) const override;
  void drawRect(gfx::Context& ctx, const Rect& dirty) override;

 private:
  ActivityIndicatorStyle style_;
  std::optional<gfx::Color> color_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace ui
