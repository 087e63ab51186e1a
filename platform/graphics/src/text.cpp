#include "gfx/text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <cstdio>
#include <tuple>
#include <unordered_map>

#include "fnd/text.h"
#include "gfx/context.h"

namespace gfx {

namespace {

// One pango context for measuring and laying out, without hinting, so that a text measures the
// same as it draws at every scale.
PangoContext* sharedContext() {
  // Created on the first call and kept for the rest of the process, so layouts share one font
  // setup.
  static PangoContext* ctx = [] {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* c = pango_font_map_create_context(map);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, opts);
    cairo_font_options_destroy(opts);
    // At 72 dots per inch one point equals one unit of user space.
    pango_cairo_context_set_resolution(c, 72.0);
    return c;
  }();
  return ctx;
}

// The caller owns the description and frees it.
PangoFontDescription* describe(const Font& f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.family.empty() ? kSystemFontFamily : f.family.c_str());
  // Pango counts in 1/1024 units, so size 12 becomes 12288. An absolute size bypasses the
  // resolution, and the floor of 0.5 keeps zero or negative sizes usable.
  pango_font_description_set_absolute_size(d, std::max(f.size, 0.5) * PANGO_SCALE);
  pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

bool isWrapMode(LineBreakMode m) { return m == LineBreakMode::WordWrap || m == LineBreakMode::CharWrap; }
bool isTruncation(LineBreakMode m) {
  return m == LineBreakMode::TruncateHead || m == LineBreakMode::TruncateTail || m == LineBreakMode::TruncateMiddle;
}

// Owns its PangoLayout and drops the reference when it goes out of scope; pass it by reference,
// since a copy would release the same layout twice.
struct Layout {
  PangoLayout* layout = nullptr;
  bool widthSet = false;
  int maxLines = 0;  // lines to keep (0: all)
  ~Layout() {
    if (layout) g_object_unref(layout);
  }
};

// Lays out the text for the constraint as measureText describes. `shown` is the text as
// fnd::displayText gives it: valid UTF-8 and never longer than a screen can show.
void makeLayout(Layout& out, const std::string& shown, const Font& font, Size constraint, LineBreakMode mode,
                int lines, TextAlignment align) {
  PangoLayout* l = pango_layout_new(sharedContext());
  out.layout = l;
  pango_layout_set_text(l, shown.data(), int(shown.size()));
  PangoFontDescription* d = describe(font);
  pango_layout_set_font_description(l, d);
  // The layout keeps its own copy of the description, so this one can go at once.
  pango_font_description_free(d);
  // Wrapping breaks lines without inserting hyphens.
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);

  // A request for anything but one line wraps even in a clipping or truncating mode; 0 lines means
  // no limit and therefore wraps too.
  bool wrap = isWrapMode(mode) || lines != 1;
  bool trunc = isTruncation(mode);
  double w = constraint.width, h = constraint.height;
  if ((wrap || trunc) && w > 0) {
    pango_layout_set_width(l, int(std::floor(w * PANGO_SCALE)));
    out.widthSet = true;
  }
  pango_layout_set_wrap(l, mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  double lineH = font.lineHeight();
  int fit = 0;
  // Counts whole lines that fit, but at least one: with a line height of 15, a height of 40 keeps
  // 2 and a height of 10 keeps 1. The small addend stops rounding from losing a line when the
  // height is an exact multiple.
  if (h > 0 && lineH > 0) fit = std::max(1, int(std::floor(h / lineH + 1e-6)));
  int keep = lines > 0 ? lines : 0;
  // The stricter limit wins: 3 requested lines in room for 2 keep 2. With neither limit, 0 stands
  // for all lines.
  if (fit > 0) keep = keep > 0 ? std::min(keep, fit) : fit;
  out.maxLines = keep;
  // An ellipsis needs a width to cut at, and wrapped text without a line limit has nothing to cut.
  // The half unit added to the height leaves room for the last kept line: two lines of 15 ask for
  // 30.5.
  if (trunc && out.widthSet && (keep > 0 || !wrap)) {
    pango_layout_set_ellipsize(l, mode == LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
                                  : mode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                          : PANGO_ELLIPSIZE_END);
    // A line count given to pango counts per paragraph: a text of several paragraphs would get
    // its ellipsis on a line past the kept ones. A height in points counts for the whole text.
    pango_layout_set_height(l, keep > 0 ? int(std::floor((keep * lineH + 0.5) * PANGO_SCALE)) : -1);
  }
  // Pango aligns within the layout width; without one, drawText() shifts the text itself.
  if (out.widthSet) {
    pango_layout_set_alignment(l, align == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                  : align == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                  : PANGO_ALIGN_LEFT);
  }
}

// Width and height of the kept lines.
Size keptSize(const Layout& L) {
  int count = pango_layout_get_line_count(L.layout);
  int keep = L.maxLines > 0 ? std::min(count, L.maxLines) : count;
  PangoLayoutIter* it = pango_layout_get_iter(L.layout);
  double maxW = 0, bottom = 0;
  int i = 0;
  do {
    if (i >= keep) break;
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    int y0, y1;
    pango_layout_iter_get_line_yrange(it, &y0, &y1);
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    PangoRectangle lr;
    pango_layout_line_get_extents(line, nullptr, &lr);
    maxW = std::max(maxW, double(lr.width) / PANGO_SCALE);
    // y1 is measured from the top of the layout, so the last kept line's value is already the
    // total height, and nothing is summed.
    bottom = double(y1) / PANGO_SCALE;
    ++i;
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return {maxW, bottom};
}

struct Metrics {
  double lineHeight, ascent;
};

// Lays out a short sample once per family, size, bold and italic, then answers from the map.
const Metrics& metricsFor(const Font& f) {
  static std::map<std::tuple<std::string, double, bool, bool>, Metrics> cache;
  auto key = std::make_tuple(f.family, f.size, f.bold, f.italic);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  PangoLayout* l = pango_layout_new(sharedContext());
  PangoFontDescription* d = describe(f);
  pango_layout_set_font_description(l, d);
  pango_font_description_free(d);
  pango_layout_set_text(l, "Xg", 2);
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  // Logical extents come from the font's ascent and descent, not the ink of these letters. The
  // baseline's distance from the top is the ascent.
  Metrics m{double(logical.height) / PANGO_SCALE, double(pango_layout_get_baseline(l)) / PANGO_SCALE};
  g_object_unref(l);
  // Map entries do not move on later insertions, so the returned reference stays valid.
  return cache.emplace(key, m).first->second;
}

// The key of a text laid out for a font, a constraint, a line break mode, a line count and an
// alignment.
std::string layoutKey(const std::string& shown, const Font& font, Size constraint, LineBreakMode mode, int lines,
                      TextAlignment align) {
  std::string key;
  key.reserve(shown.size() + font.family.size() + 64);
  char buf[112];
  std::snprintf(buf, sizeof buf, "%a|%d%d|%a|%a|%d|%d|%d|", font.size, int(font.bold), int(font.italic),
                constraint.width, constraint.height, int(mode), lines, int(align));
  key.append(buf).append(font.family).append("|").append(shown);
  return key;
}

// Laid-out texts kept from draw to draw: a label draws the same text frame after frame, and
// laying it out again (shaping it) costs more than drawing it. A layout is drawn as it was made,
// whatever the context's transformation (the shared context does no hinting).
struct KeptLayout {
  PangoLayout* layout = nullptr;
  bool widthSet = false;
  Size kept;  // keptSize, for a layout without a width
};

KeptLayout& keptLayout(const std::string& shown, const Font& font, Size constraint, LineBreakMode mode, int lines,
                       TextAlignment align) {
  static std::unordered_map<std::string, KeptLayout> kept;
  std::string key = layoutKey(shown, font, constraint, mode, lines, align);
  if (auto it = kept.find(key); it != kept.end()) return it->second;
  if (kept.size() >= 512) {
    for (auto& [k, v] : kept) g_object_unref(v.layout);
    kept.clear();
  }
  Layout L;
  makeLayout(L, shown, font, constraint, mode, lines, align);
  KeptLayout k;
  k.widthSet = L.widthSet;
  if (!L.widthSet) k.kept = keptSize(L);
  k.layout = L.layout;
  L.layout = nullptr;
  return kept.emplace(std::move(key), k).first->second;
}

}  // namespace

double Font::lineHeight() const { return metricsFor(*this).lineHeight; }
double Font::ascent() const { return metricsFor(*this).ascent; }

Size measureText(std::string_view text, const Font& font, Size constraint, LineBreakMode mode, int numberOfLines) {
  if (text.empty()) return {0, 0};
  // Layout (and the cache below) never sees more than a screen can show.
  const std::string shown = fnd::displayText(text);
  // Labels measure the same texts frame after frame; remember recent answers.
  static std::unordered_map<std::string, Size> cache;
  std::string key = layoutKey(shown, font, constraint, mode, numberOfLines, TextAlignment::Left);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  Layout L;
  makeLayout(L, shown, font, constraint, mode, numberOfLines, TextAlignment::Left);
  Size s = keptSize(L);
  if (constraint.width > 0) s.width = std::min(s.width, constraint.width);
  if (cache.size() > 4096) cache.clear();
  cache.emplace(std::move(key), s);
  return s;
}

// Zero width and height mean no constraint. Text with line breaks reports its first line only,
// because one line is kept.
Size measureLine(std::string_view text, const Font& font) {
  return measureText(text, font, {0, 0}, LineBreakMode::Clip, 1);
}

void drawText(Context& ctx, std::string_view text, const Rect& rect, const TextStyle& st) {
  if (text.empty() || rect.width() <= 0 || rect.height() <= 0) return;
  const KeptLayout& L = keptLayout(fnd::displayText(text), st.font, rect.standardized().size, st.lineBreak,
                                   st.numberOfLines, st.alignment);
  Rect r = rect.standardized();
  double x = r.minX(), y = r.minY();
  if (!L.widthSet) {
    const Size s = L.kept;
    if (st.alignment == TextAlignment::Center)
      x += (r.width() - s.width) / 2;
    else if (st.alignment == TextAlignment::Right)
      x += r.width() - s.width;
  }
  cairo_t* cr = ctx.cairo();
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
  cairo_clip(cr);
  auto show = [&](const Color& c, double dx, double dy) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * ctx.alpha());
    cairo_move_to(cr, x + dx, y + dy);
    pango_cairo_show_layout(cr, L.layout);
  };
  if (st.shadowColor && !st.shadowColor->isClear())
    show(*st.shadowColor, st.shadowOffset.width, st.shadowOffset.height);
  show(st.color, 0, 0);
  cairo_restore(cr);
}

}  // namespace gfx
