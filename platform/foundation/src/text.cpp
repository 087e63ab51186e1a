/*
 * Reads numbers leniently from text and checks, repairs and shortens UTF-8. utf8SequenceAt is the
 * decoder behind validation, cleaning and character counting, so these agree on what is malformed:
 * such a byte counts as one character and becomes one U+FFFD.
 */
#include "fnd/text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fnd {

// Skips white space, takes one sign and stops at the first non-digit: " -12ab" gives -12, and no
// digits give 0. Values out of range stick at the nearest limit.
int64_t textIntegerValue(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t v = 0;
  bool saturated = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int d = s[i] - '0';
    if (!saturated) {
      // Tests before multiplying, as signed overflow is undefined. With v = 922337203685477580 a 7
      // still fits and an 8 saturates.
      if (v > (std::numeric_limits<int64_t>::max() - d) / 10) {
        saturated = true;
      } else {
        v = v * 10 + d;
      }
    }
  }
  if (saturated) return neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return neg ? -v : v;
}

double textDoubleValue(std::string_view s) {
  // strtod needs a terminator, which a string_view does not promise.
  std::string copy(s);
  char* end = nullptr;
  double d = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str()) return 0.0;
  return d;
}

// Needs i < s.size(). Returns the sequence length, or 0 if malformed or cut off. For C3 A9 the
// lead byte gives 3, and (3 << 6) | 0x29 is 0xE9.
size_t utf8SequenceAt(std::string_view s, size_t i, uint32_t* codePoint) {
  unsigned char c = s[i];
  if (c < 0x80) {
    if (codePoint) *codePoint = c;
    return 1;
  }
  size_t n;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;  // overlong
  // Surrogate halves are not characters in UTF-8.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (codePoint) *codePoint = cp;
  return n;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Runs of ASCII (most of a daemon's answer) eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // ASCII bytes have the top bit clear, so one set bit in the word sends it to the decoder.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    size_t n = utf8SequenceAt(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string cleanUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8SequenceAt(s, i);
    if (!n) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {
// The byte offset after the first `chars` characters, or npos when the text holds no more than
// that many.
size_t offsetAfterCharacters(std::string_view s, size_t chars) {
  if (s.size() <= chars) return std::string_view::npos;  // every character takes a byte at least
  size_t i = 0;
  for (size_t n = 0; n < chars; ++n) {
    if (i >= s.size()) return std::string_view::npos;
    size_t len = utf8SequenceAt(s, i);
    // A malformed byte counts as one character, matching its replacement in cleanUtf8.
    i += len ? len : 1;
  }
  return i < s.size() ? i : std::string_view::npos;
}
}  // namespace

bool exceedsDisplayLength(std::string_view s, size_t maxChars) {
  return offsetAfterCharacters(s, maxChars) != std::string_view::npos;
}

std::string displayText(std::string_view s, size_t maxChars) {
  if (!exceedsDisplayLength(s, maxChars)) return cleanUtf8(s);
  if (maxChars == 0) return std::string();
  // One character is given up for the ellipsis: "abcdef" with maxChars 4 becomes "abc" and the
  // ellipsis.
  size_t cut = offsetAfterCharacters(s, maxChars - 1);
  std::string out = cleanUtf8(s.substr(0, cut));
  out += "\xE2\x80\xA6";  // "\u2026"
  return out;
}

}  // namespace fnd
