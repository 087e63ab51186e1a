// Texts from the daemon (names, failure reasons) through the label and text layout, in every
// line-break mode: nothing crashes, and layout is never handed more than a screen can show, even
// for megabytes. An input that starts with "*" and a count repeats the rest that many times (up
// to 4 MB): "*1000000|lorem ipsum ".
//
// Font lookups fill fontconfig's and pango's caches for good the first time a script or a
// character shows up; those are the libraries' caches, not leaks of ours.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fnd/log.h"
#include "fnd/text.h"
#include "gfx/context.h"
#include "gfx/text.h"
#include "ui/label.h"

namespace {

constexpr size_t kMaxBuilt = 4u << 20;

std::string document(std::string_view in) {
  if (in.empty() || in[0] != '*') return std::string(in);
  const size_t bar = in.find('|');
  if (bar == std::string_view::npos || bar + 1 >= in.size()) return std::string(in);
  const unsigned long count = std::strtoul(std::string(in.substr(1, bar - 1)).c_str(), nullptr, 10);
  const std::string_view unit = in.substr(bar + 1);
  const size_t times = std::min<size_t>(count, kMaxBuilt / unit.size());
  std::string out;
  out.reserve(times * unit.size());
  for (size_t i = 0; i < times; ++i) out.append(unit);
  return out;
}

size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libpango\nleak:libpangoft2\nleak:libpangocairo\nleak:libharfbuzz\n"
         "leak:libcairo\nleak:libglib\nleak:libgobject\nleak:libfreetype\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    fnd::setLogSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  const std::string text = document(std::string_view(reinterpret_cast<const char*>(data), size));

  const std::string shown = fnd::displayText(text);
  if (!fnd::isValidUtf8(shown) || codePoints(shown) > fnd::kMaxDisplayCharacters) __builtin_trap();

  static gfx::ImageContext canvas(gfx::Size(320, 120));
  const gfx::LineBreakMode modes[] = {gfx::LineBreakMode::WordWrap, gfx::LineBreakMode::CharWrap,
                                      gfx::LineBreakMode::TruncateTail, gfx::LineBreakMode::TruncateMiddle};
  const gfx::LineBreakMode mode = modes[size % 4];
  auto label = std::make_shared<ui::Label>(gfx::Rect(0, 0, 300, 100));
  label->setNumberOfLines(size % 3 == 0 ? 0 : 1);
  label->setLineBreakMode(mode);
  label->setAdjustsFontSizeToFitWidth(size % 5 == 0);
  label->setText(text);
  if (label->text() != shown) __builtin_trap();
  (void)label->sizeThatFits(gfx::Size(300, 0));
  label->drawRect(canvas.context(), label->bounds());
  (void)gfx::measureText(text, gfx::Font::system(14), gfx::Size(250, 0), mode, 0);
  (void)fnd::logValue(text);
  return 0;
}
