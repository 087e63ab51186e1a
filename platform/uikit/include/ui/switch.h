#pragma once
// An on/off switch of the platform's own size (51 x 31 points, whatever frame it is made with).
// A tap toggles it (animated) and sends the ValueChanged actions; setOn sends none.
#include "ui/control.h"

namespace ui {

class Switch : public Control {
 public:
  static constexpr double kWidth = 51;
  static constexpr double kHeight = 31;

  explicit Switch(const Rect& frame = Rect());

  bool isOn() const { return on_; }
  void setOn(bool on) { setOn(on, false); }
  void setOn(bool on, bool animated);

  const gfx::Color& onTintColor() const { return onTint_; }
  void setOnTintColor(const gfx::Color& c);

  // The thumb's frame in the switch's bounds (model value).
  Rect thumbFrame() const;

  Size sizeThatFits(Size size) const override { return Size(kWidth, kHeight); }
  void layoutSubviews() override;
  void drawRect(gfx::Context& ctx, const Rect& dirty) override;
  std::string description() const override;  // adds "; on = YES|NO"
  void touchesEnded(const Touches& touches, const Event& event) override;

 private:
  void placeThumb();
  bool on_ = false;
  gfx::Color onTint_ = gfx::Color::rgb255(76, 217, 100);
  std::shared_ptr<View> thumb_;
};

}  // namespace ui
