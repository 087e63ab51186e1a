#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include "gfx/context.h"
#include "gfx/image.h"
#include "gfx/text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fnd/text.h"

using namespace gfx;

TEST(Text, WrapsWithinTheWidthAndCountsLines) {
  Font f = Font::boldSystem(16);
  double line = f.lineHeight();
  EXPECT_GT(line, 16);
  EXPECT_LT(line, 24);
  std::string longText = "Failed to connecting daemon! http://127.0.0.1:9091 Error: Timeout";
  Size one = measureLine(longText, f);
  EXPECT_GT(one.width, 200);
  EXPECT_NEAR(one.height, line, 0.01);

  Size wrapped = measureText(longText, f, Size(200, 300), LineBreakMode::WordWrap);
  EXPECT_LE(wrapped.width, 200);
  EXPECT_GE(wrapped.height, 2 * line - 0.01);

  struct Case {
    Size constraint;
    int lines;
    int expectLines;
  } cases[] = {
      {{60, 0}, 0, 0},       // unlimited: whatever it takes, more than 2
      {{60, 0}, 2, 2},       // at most two
      {{60, line * 3.5}, 0, 3},  // as many whole lines as fit
      {{60, 1}, 0, 1},       // at least one line
  };
  for (auto& c : cases) {
    Size s = measureText(longText, f, c.constraint, LineBreakMode::WordWrap, c.lines);
    int n = int(s.height / line + 0.5);
    if (c.expectLines == 0)
      EXPECT_GT(n, 3);
    else
      EXPECT_EQ(n, c.expectLines) << c.constraint.toString() << " lines " << c.lines;
  }
  // Truncation keeps one line and the width.
  Size t = measureText(longText, f, Size(100, 0), LineBreakMode::TruncateTail, 1);
  EXPECT_NEAR(t.height, line, 0.01);
  EXPECT_LE(t.width, 100);
  EXPECT_EQ(measureText("", f, Size(100, 100)), Size(0, 0));
}

TEST(Text, PlainTextNeverMarkupAndBadUtf8) {
  Font f = Font::system(14);
  // Markup characters are text: the tags take room.
  EXPECT_GT(measureLine("<b>x</b>", f).width, measureLine("x", f).width * 4);
  EXPECT_GT(measureLine("&amp;", f).width, measureLine("&", f).width * 2);
  std::string bad = "ab\xff\xfe" "cd";
  Size s = measureLine(bad, f);
  EXPECT_GT(s.width, measureLine("abcd", f).width);  // the replacement characters take room
  ImageContext ic(Size(100, 30));
  drawText(ic.context(), bad, Rect(0, 0, 100, 30), TextStyle{});
  drawText(ic.context(), "<span foreground='red'>x</span>", Rect(0, 0, 100, 30), TextStyle{});
}

TEST(Text, DrawsAlignedAndShadowed) {
  auto inkColumns = [](const Image& img) {
    int first = -1, last = -1;
    for (int x = 0; x < img.pixelWidth(); ++x)
      for (int y = 0; y < img.pixelHeight(); ++y)
        if (img.pixel(x, y).a > 0.3) {
          if (first < 0) first = x;
          last = x;
        }
    return std::make_pair(first, last);
  };
  TextStyle st;
  st.font = Font::boldSystem(16);
  for (auto [align, check] : {std::pair{TextAlignment::Left, 0}, {TextAlignment::Center, 1}, {TextAlignment::Right, 2}}) {
    ImageContext ic(Size(200, 24));
    st.alignment = align;
    drawText(ic.context(), "Updated!", Rect(0, 0, 200, 24), st);
    auto [a, b] = inkColumns(*ic.makeImage());
    ASSERT_GE(a, 0);
    if (check == 0) {
      EXPECT_LT(a, 4);
    } else if (check == 1) {
      EXPECT_NEAR((a + b) / 2.0, 100, 4);
    } else {
      EXPECT_GT(b, 195);
    }
  }
  // A shadow colour draws a copy at the offset.
  ImageContext ic(Size(100, 30));
  st.alignment = TextAlignment::Left;
  st.color = Color::white();
  st.shadowColor = Color::red();
  st.shadowOffset = Size(0, 5);
  drawText(ic.context(), "I", Rect(0, 0, 100, 30), st);
  auto img = ic.makeImage();
  bool red = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 20; ++x) {
      Color c = img->pixel(x, y);
      if (c.a > 0.9 && c.r > 0.9 && c.g < 0.1) red = true;
    }
  EXPECT_TRUE(red);
}

TEST(Text, ATextDrawnAgainLooksAsItDidAndAnotherTextAsItself) {
  // Texts are laid out once and drawn from the kept layout after that.
  TextStyle st;
  st.font = Font::system(14);
  auto draw = [&](const std::string& text, TextAlignment align) {
    ImageContext ic(Size(160, 24));
    st.alignment = align;
    drawText(ic.context(), text, Rect(0, 0, 160, 24), st);
    auto img = ic.makeImage();
    std::string alphas;
    for (int y = 0; y < img->pixelHeight(); ++y)
      for (int x = 0; x < img->pixelWidth(); ++x) alphas += char(std::lround(img->pixel(x, y).a * 255));
    return alphas;
  };
  const std::string first = draw("Seeding 42%", TextAlignment::Left);
  EXPECT_NE(draw("Seeding 43%", TextAlignment::Left), first);
  EXPECT_NE(draw("Seeding 42%", TextAlignment::Right), first);
  EXPECT_EQ(draw("Seeding 42%", TextAlignment::Left), first);
}

TEST(Text, AMeasuredBoxShowsTheWholeTextInEveryMode) {
  // A label sized from a word-wrapped measurement (as the status overlay does) must show the
  // same lines whatever its own line-break mode, without truncating.
  Font f = Font::boldSystem(16);
  for (std::string t : {"Updated!", "Failed to connecting daemon!\nhttp://127.0.0.1:9091\nError: Unauthorized User",
                        "ERROR\n(null)\nerror code:(null)", "A rather long status text that has to wrap over lines"}) {
    Size s = measureText(t, f, Size(200, 300), LineBreakMode::WordWrap);
    double w0 = std::max(100.0, 2 * std::ceil(s.width / 2));
    for (auto mode : {LineBreakMode::TruncateTail, LineBreakMode::WordWrap, LineBreakMode::Clip}) {
      Size again = measureText(t, f, Size(w0, s.height), mode, 0);
      EXPECT_NEAR(again.height, s.height, 0.01) << t;
      EXPECT_NEAR(again.width, s.width, 0.01) << t;
    }
  }
}

// A text cut to the lines its box holds ends in "…" on the last line shown, also when it has
// several paragraphs (the cut then lies in a later paragraph): the last line of "x\n" + text in
// three lines looks like the last line of the text alone in two.
TEST(Text, TheEllipsisEndsTheLastShownLineWhateverTheParagraphs) {
  TextStyle st;
  st.font = Font::system(14);
  st.lineBreak = LineBreakMode::TruncateTail;
  st.numberOfLines = 0;
  const double lh = st.font.lineHeight();
  const std::string text(200, 'W');
  auto inkColumns = [&](const Image& img, double top) {
    std::vector<int> cols;
    for (int x = 0; x < img.pixelWidth(); ++x)
      for (int y = int(top) + 2; y < int(top + lh) - 2; ++y)
        if (img.pixel(x, y).a > 0.3) {
          cols.push_back(x);
          break;
        }
    return cols;
  };
  ImageContext two(Size(120, std::ceil(2 * lh)));
  drawText(two.context(), text, Rect(0, 0, 120, 2 * lh), st);
  ImageContext three(Size(120, std::ceil(3 * lh)));
  drawText(three.context(), "x\n" + text, Rect(0, 0, 120, 3 * lh), st);
  auto alone = inkColumns(*two.makeImage(), lh);
  auto after = inkColumns(*three.makeImage(), 2 * lh);
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(after, alone);
  // The cut line is shorter than a full line of W: the ellipsis takes less room.
  ImageContext full(Size(120, std::ceil(lh)));
  st.lineBreak = LineBreakMode::Clip;
  drawText(full.context(), text, Rect(0, 0, 120, lh), st);
  EXPECT_NE(inkColumns(*full.makeImage(), 0), alone);
}

TEST(Text, AHugeTextIsLaidOutAsTheShortenedTextAScreenShows) {
  // Megabytes from the daemon are never handed to layout: measuring and drawing give what the
  // shortened text gives, whatever the mode.
  std::string words;
  while (words.size() < (12u << 20)) words += "lorem ipsum dolor ";
  const std::string unbroken(12u << 20, 'w');
  Font f = Font::system(14);
  for (const std::string* huge : {static_cast<const std::string*>(&words), &unbroken}) {
    const std::string shown = fnd::displayText(*huge);
    ASSERT_LT(shown.size(), 4u * fnd::kMaxDisplayCharacters);
    for (auto mode : {LineBreakMode::WordWrap, LineBreakMode::CharWrap, LineBreakMode::TruncateTail}) {
      EXPECT_EQ(measureText(*huge, f, Size(250, 0), mode, 0), measureText(shown, f, Size(250, 0), mode, 0));
    }
    EXPECT_EQ(measureLine(*huge, f), measureLine(shown, f));
    ImageContext a(Size(300, 200)), b(Size(300, 200));
    TextStyle st;
    st.lineBreak = LineBreakMode::WordWrap;
    st.numberOfLines = 0;
    drawText(a.context(), *huge, Rect(0, 0, 300, 200), st);
    drawText(b.context(), shown, Rect(0, 0, 300, 200), st);
    auto ia = a.makeImage(), ib = b.makeImage();
    bool same = true;
    int ink = 0;
    for (int y = 0; y < ia->pixelHeight(); ++y)
      for (int x = 0; x < ia->pixelWidth(); ++x) {
        same = same && ia->pixel(x, y) == ib->pixel(x, y);
        ink += ia->pixel(x, y).a > 0.5;
      }
    EXPECT_TRUE(same);
    EXPECT_GT(ink, 1000);
  }
}

// Names in any script draw as glyphs, never as boxes: the fonts fall back to the installed CJK
// and colour-emoji fonts (scripts/packages.txt), and emoji keep their colours.
TEST(Text, NamesInAnyScriptFallBackToInstalledFontsAndEmojiDrawInColour) {
  const char* samples[] = {"\u6771\u4eac\u306e\u591c\u666f", "\u4e2d\u6587\u540d\u5b57", "\ud55c\uad6d\uc5b4",
                           "\U0001F389\U0001F680", "\u2615\u2b50\u2728", "Ab\u00e9 \u65e5\u672c \U0001F600"};
  PangoContext* pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
  for (const char* family : {kSystemFontFamily, "Courier"}) {
    for (const char* text : samples) {
      SCOPED_TRACE(std::string(family) + ": " + text);
      PangoLayout* layout = pango_layout_new(pc);
      PangoFontDescription* d = pango_font_description_from_string((std::string(family) + " 16").c_str());
      pango_layout_set_font_description(layout, d);
      pango_layout_set_text(layout, text, -1);
      EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
      pango_font_description_free(d);
      g_object_unref(layout);
    }
  }
  g_object_unref(pc);

  // Drawn in black, an emoji still shows its own colours; a CJK name stays black ink.
  auto colourful = [](const char* text) {
    ImageContext ic(Size(80, 30));
    TextStyle st;
    st.font = Font::system(20);
    drawText(ic.context(), text, Rect(0, 0, 80, 30), st);
    auto img = ic.makeImage();
    int coloured = 0, ink = 0;
    for (int y = 0; y < img->pixelHeight(); ++y)
      for (int x = 0; x < img->pixelWidth(); ++x) {
        Color c = img->pixel(x, y);
        if (c.a < 0.5) continue;
        ++ink;
        if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 0.3) ++coloured;
      }
    return std::make_pair(ink, coloured);
  };
  for (const char* emoji : {"\U0001F389", "\u2b50"}) {
    SCOPED_TRACE(emoji);
    auto [emojiInk, emojiColour] = colourful(emoji);
    EXPECT_GT(emojiInk, 100);
    EXPECT_GT(emojiColour, emojiInk / 4);
  }
  auto [cjkInk, cjkColour] = colourful("\u6771\u4eac");
  EXPECT_GT(cjkInk, 50);
  EXPECT_EQ(cjkColour, 0);
}
