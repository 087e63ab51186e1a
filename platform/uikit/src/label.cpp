/*
 * Shows text that is shortened for display when it is set, then measured, centred vertically and
 * drawn. The setters store a value and ask for a redraw; nothing measured is cached, so font
 * fitting and layout are worked out afresh at each draw. An empty text and no text look the same
 * on screen but are told apart by a flag.
 */
#include "ui/label.h"

#include <cmath>

#include "fnd/text.h"
#include "gfx/context.h"

namespace ui {

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setContentMode(ContentMode::Redraw);
}

void Label::setText(const std::string& t) {
  // A label shows at most what a screen can; the full value stays with whoever set it.
  std::string shown = fnd::displayText(t);
  // The comparison uses the shortened form, so two long values that display alike cause no redraw.
  // hasText_ is tested too, so that setting an empty string on a label without text is still
  // recorded.
  if (hasText_ && shown == text_) return;  // the same text draws the same
  text_ = std::move(shown);
  hasText_ = true;
  setNeedsDisplay();
}

void Label::setText(const char* t) {
  // A std::string cannot be built from a null pointer, so null takes the path that clears the
  // text.
  if (!t)
    setText(std::optional<std::string>());
  else
    setText(std::string(t));
}

void Label::setText(const std::optional<std::string>& t) {
  if (t) {
    setText(*t);
    return;
  }
  if (!hasText_ && text_.empty()) return;
  text_.clear();
  hasText_ = false;
  setNeedsDisplay();
}

void Label::setFont(const Font& f) {
  font_ = f;
  setNeedsDisplay();
}
void Label::setTextColor(const gfx::Color& c) {
  if (textColor_ == c) return;
  textColor_ = c;
  setNeedsDisplay();
}
void Label::setHighlightedTextColor(const std::optional<gfx::Color>& c) {
  highlightedTextColor_ = c;
  setNeedsDisplay();
}
void Label::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  setNeedsDisplay();
}
void Label::setEnabled(bool e) {
  enabled_ = e;
  setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}
void Label::setLineBreakMode(LineBreakMode m) {
  lineBreak_ = m;
  setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
  lines_ = n < 0 ? 0 : n;
  setNeedsDisplay();
}
void Label::setShadowColor(const std::optional<gfx::Color>& c) {
  shadowColor_ = c;
  setNeedsDisplay();
}
void Label::setShadowOffset(Size s) {
  shadowOffset_ = s;
  setNeedsDisplay();
}
void Label::setAdjustsFontSizeToFitWidth(bool a) {
  adjustsFont_ = a;
  setNeedsDisplay();
}

// Returns a smaller font only for a one-line label with adjustment on whose text is too wide;
// otherwise the font as set. Drawing and textRectForBounds both call this, so they agree on the
// size.
Font Label::effectiveFont() const {
  if (!adjustsFont_ || lines_ != 1 || text_.empty()) return font_;
  double w = bounds().size.width;
  if (w <= 0) return font_;
  Size s = gfx::measureLine(text_, font_);
  if (s.width <= w) return font_;
  // Without a minimum of its own the label stops at 4 points, or at the font's size if that is
  // smaller.
  double minSize = minFontSize_ > 0 ? minFontSize_ : std::min(font_.size, 4.0);
  // A first estimate, rounded down to a tenth of a point: a 17-point text 200 wide in a width of
  // 150 gives 12.75, so 12.7.
  double size = std::max(minSize, std::floor(font_.size * w / s.width * 10) / 10);
  // Step down until it fits (the width does not scale exactly with the size).
  Font f = font_.withSize(size);
  while (f.size > minSize && gfx::measureLine(text_, f).width > w) f.size = std::max(minSize, f.size - 0.5);
  // At the minimum size the text may still be too wide, and then the line break mode applies when
  // drawing.
  return f;
}

Rect Label::textRectForBounds(const Rect& b, int lines) const {
  if (text_.empty()) return Rect(b.origin, Size(b.size.width, 0));
  Font f = effectiveFont();
  Size s = gfx::measureText(text_, f, Size(b.size.width, b.size.height), lineBreak_, lines);
  // Limiting the height to the bounds keeps the centring offset from going negative. Text 17 high
  // in bounds 40 high starts at floor(11.5) = 11.
  double h = std::min(s.height, b.size.height);
  return Rect(b.origin.x, b.origin.y + std::floor((b.size.height - h) / 2), b.size.width, h);
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return Size(0, 0);
  if (lines_ == 1) {
    // One line ignores the proposed width and uses the full-size font, so the result is the size
    // at which no shrinking is needed.
    Size s = gfx::measureLine(text_, font_);
    return Size(std::ceil(s.width), std::ceil(s.height));
  }
  Size s = gfx::measureText(text_, font_, Size(size.width > 0 ? size.width : 0, 0), lineBreak_, lines_);
  return Size(std::ceil(s.width), std::ceil(s.height));
}

void Label::drawTextInRect(gfx::Context& ctx, const Rect& rect) {
  gfx::TextStyle st;
  st.font = effectiveFont();
  st.color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
  // Comes after the colour is chosen, so it dims the highlighted colour as well: alpha 0.8 becomes
  // 0.4.
  if (!enabled_) st.color = st.color.withAlpha(st.color.a * 0.5);
  st.alignment = alignment_;
  st.lineBreak = lineBreak_;
  st.numberOfLines = lines_;
  st.shadowColor = shadowColor_;
  st.shadowOffset = shadowOffset_;
  // The text rectangle is as tall as the lines that fit; a shadow below may spill a little.
  Rect r = rect;
  gfx::drawText(ctx, text_, Rect(r.origin.x, r.origin.y, r.size.width, r.size.height + 1), st);
}

void Label::drawRect(gfx::Context& ctx, const Rect&) {
  if (text_.empty()) return;
  drawTextInRect(ctx, textRectForBounds(bounds(), lines_));
}

std::string Label::description() const {
  std::string d = View::description();
  d.pop_back();
  return d + "; text = '" + text_ + "'>";
}

}  // namespace ui
