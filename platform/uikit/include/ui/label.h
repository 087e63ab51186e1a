#pragma once
// A label: plain text (never markup; invalid UTF-8 is replaced; a text longer than a screen can
// show is kept shortened, see fnd::displayText), one font, one colour, drawn vertically centred in
// its bounds. Takes no touches by default.
#include <optional>
#include <string>

#include "gfx/text.h"
#include "ui/view.h"

namespace ui {

using gfx::Font;
using gfx::LineBreakMode;
using gfx::TextAlignment;

enum class BaselineAdjustment { AlignBaselines, AlignCenters, None };

class Label : public View {
 public:
  explicit Label(const Rect& frame = Rect());

  // The text as shown; a nil text reads as "" (hasText false).
  const std::string& text() const { return text_; }
  void setText(const std::string& t);
  void setText(const char* t);  // null: nil
  void setText(const std::optional<std::string>& t);
  bool hasText() const { return hasText_; }

  const Font& font() const { return font_; }
  void setFont(const Font& f);
  const gfx::Color& textColor() const { return textColor_; }
  void setTextColor(const gfx::Color& c);
  const std::optional<gfx::Color>& highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(const std::optional<gfx::Color>& c);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);

  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode m);
  // 1 by default; 0 = as many lines as needed.
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int n);

  const std::optional<gfx::Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(const std::optional<gfx::Color>& c);
  Size shadowOffset() const { return shadowOffset_; }  // (0, -1) by default
  void setShadowOffset(Size s);

  // Shrinks the font (down to minimumFontSize) so that a one-line text fits the width.
  bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
  void setAdjustsFontSizeToFitWidth(bool a);
  double minimumFontSize() const { return minFontSize_; }
  void setMinimumFontSize(double s) { minFontSize_ = s; setNeedsDisplay(); }
  BaselineAdjustment baselineAdjustment() const { return baseline_; }
  void setBaselineAdjustment(BaselineAdjustment b) { baseline_ = b; }

  // The rectangle the text is drawn in within `bounds` (vertically centred), and the font
  // after adjustment.
  Rect textRectForBounds(const Rect& bounds, int lines) const;
  Font effectiveFont() const;

  Size sizeThatFits(Size size) const override;
  void drawRect(gfx::Context& ctx, const Rect& dirty) override;
  std::string description() const override;  // adds "; text = '...'"

 protected:
  virtual void drawTextInRect(gfx::Context& ctx, const Rect& rect);

 private:
  std::string text_;
  bool hasText_ = false;
  Font font_ = Font::system(17);
  gfx::Color textColor_ = gfx::Color::black();
  std::optional<gfx::Color> highlightedTextColor_;
  bool highlighted_ = false;
  bool enabled_ = true;
  TextAlignment alignment_ = TextAlignment::Left;
  LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
  int lines_ = 1;
  std::optional<gfx::Color> shadowColor_;
  Size shadowOffset_{0, -1};
  bool adjustsFont_ = false;
  double minFontSize_ = 0;
  BaselineAdjustment baseline_ = BaselineAdjustment::AlignBaselines;
};

}  // namespace ui
