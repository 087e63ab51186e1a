#pragma once
// Plain-text layout and drawing on pango. Texts are never read as markup; before layout, invalid
// UTF-8 is replaced and a text longer than a screen can show is shortened (fnd::displayText), so
// that layout never sees megabytes. Main thread only (measurements are cached).
#include <optional>
#include <string>
#include <string_view>

#include "gfx/color.h"
#include "gfx/geometry.h"

namespace gfx {

class Context;

// The system font family.
inline constexpr const char* kSystemFontFamily = "DejaVu Sans";

struct Font {
  std::string family = kSystemFontFamily;
  double size = 17.0;  // points
  bool bold = false;
  bool italic = false;

  Font() = default;
  Font(std::string f, double s, bool b = false) : family(std::move(f)), size(s), bold(b) {}
  static Font system(double size) { return Font(kSystemFontFamily, size, false); }
  static Font boldSystem(double size) { return Font(kSystemFontFamily, size, true); }
  Font withSize(double s) const { Font f = *this; f.size = s; return f; }
  // The height of one line of text in this font (ascent + descent), in points.
  double lineHeight() const;
  double ascent() const;

  friend bool operator==(const Font& a, const Font& b) {
    return a.family == b.family && a.size == b.size && a.bold == b.bold && a.italic == b.italic;
  }
};

enum class TextAlignment { Left, Center, Right };

enum class LineBreakMode {
  WordWrap,        // wrap at word boundaries
  CharWrap,        // wrap at characters
  Clip,            // lines end at the edge
  TruncateHead,    // "...end"
  TruncateTail,    // "start..."
  TruncateMiddle,  // "sta...end"
};

struct TextStyle {
  Font font;
  Color color = Color::black();
  TextAlignment alignment = TextAlignment::Left;
  LineBreakMode lineBreak = LineBreakMode::TruncateTail;
  int numberOfLines = 1;  // 0: as many as needed
  std::optional<Color> shadowColor;
  Size shadowOffset{0, -1};
};

// The size the text takes in `font`, laid out within `constraint` (a width or height of 0 or
// less means unlimited): wrapped by words or characters for the wrap modes (as many whole lines
// as fit in the height, at least one), on one line for the clip and truncation modes, at most
// `numberOfLines` lines (0: unlimited). The width is no more than the constraint's.
Size measureText(std::string_view text, const Font& font, Size constraint,
                 LineBreakMode mode = LineBreakMode::WordWrap, int numberOfLines = 0);
// The size of the text on a single line, unconstrained.
Size measureLine(std::string_view text, const Font& font);

// Draws the text in `rect`: lines laid out as the style says, at the top of the rectangle,
// aligned horizontally within it, and clipped to it.
void drawText(Context& ctx, std::string_view text, const Rect& rect, const TextStyle& style);

}  // namespace gfx
