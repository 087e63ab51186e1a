/*
 * Draws an on/off control whose track is painted by drawRect() and whose thumb is a subview. All
 * placement comes from on_ through thumbFrame(), so on_ has to change before placeThumb() runs. A
 * touch released on the control goes through setOn() and then reports the change; calling setOn()
 * from code reports nothing.
 */
#include "ui/switch.h"

#include "gfx/context.h"

namespace ui {

namespace {
constexpr double kThumbInset = 2;
}

Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, Size(kWidth, kHeight))) {
  thumb_ = std::make_shared<View>(Rect(0, 0, kHeight - 2 * kThumbInset, kHeight - 2 * kThumbInset));
  thumb_->setBackgroundColor(gfx::Color::white());
  thumb_->layer().setCornerRadius((kHeight - 2 * kThumbInset) / 2);
  thumb_->layer().setBorderWidth(0.5);
  thumb_->layer().setBorderColor(gfx::Color::withWhite(0.8));
  thumb_->setUserInteractionEnabled(false);
  addSubview(thumb_);
  placeThumb();
}

// The gap to the edge is the same on both sides: at width 50 and d 26, x is 2 when off and 22 when
// on.
Rect Switch::thumbFrame() const {
  double d = kHeight - 2 * kThumbInset;
  double x = on_ ? bounds().width() - kThumbInset - d : kThumbInset;
  return Rect(x, kThumbInset, d, d);
}

void Switch::placeThumb() { thumb_->setFrame(thumbFrame()); }

void Switch::setOn(bool on, bool animated) {
  if (on == on_) return;
  on_ = on;
  setNeedsDisplay();
  if (animated) View::animate(0.2, 0, AnimationOptionAllowUserInteraction, [this] { placeThumb(); });
  else View::performWithoutAnimation([this] { placeThumb(); });
}

void Switch::setOnTintColor(const gfx::Color& c) {
  onTint_ = c;
  setNeedsDisplay();
}

void Switch::layoutSubviews() {
  if (!(thumb_->frame() == thumbFrame())) placeThumb();
}

void Switch::drawRect(gfx::Context& ctx, const Rect& dirty) {
  Rect b = bounds();
  double r = b.height() / 2;
  if (on_) {
    ctx.setFillColor(isEnabled() ? onTint_ : onTint_.withAlpha(0.5));
    ctx.fillRoundedRect(b, r);
  } else {
    ctx.setFillColor(gfx::Color::white());
    ctx.fillRoundedRect(b, r);
    ctx.setStrokeColor(gfx::Color::withWhite(0.85));
    ctx.setLineWidth(1.5);
    // Insetting by half the 1.5 line width keeps the whole stroke within the bounds.
    ctx.strokeRoundedRect(b.inset(0.75, 0.75), r - 0.75);
  }
}

std::string Switch::description() const {
  std::string d = Control::description();
  std::string extra = on_ ? "; on = YES" : "; on = NO";
  // The state goes inside a closing bracket: "<A>" becomes "<A; on = YES>".
  if (!d.empty() && d.back() == '>') d.insert(d.size() - 1, extra);
  else d += extra;
  return d;
}

void Switch::touchesEnded(const Touches& touches, const Event& event) {
  // The negative inset accepts a release up to 20 points outside the bounds.
  bool inside = !touches.empty() && bounds().inset(-20, -20).contains(touches.front()->locationInView(this));
  Control::touchesEnded(touches, event);
  if (!inside || !isEnabled()) return;
  setOn(!on_, true);
  sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace ui
