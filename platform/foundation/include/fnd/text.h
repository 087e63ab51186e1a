#pragma once
// Small text helpers shared by the platform.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fnd {

// The integer value of a text: leading white space skipped, an optional sign, then digits;
// 0 when no digits follow. Saturates at the 64-bit range.
int64_t textIntegerValue(std::string_view s);
// The floating-point value of a text's leading number (strtod rules), 0 when there is none.
double textDoubleValue(std::string_view s);

// Length of the valid UTF-8 sequence at s[i] (1 to 4), or 0 when none starts there (a stray
// byte, a cut, overlong or surrogate sequence, a code point past U+10FFFF); its code point goes
// to *codePoint when given.
size_t utf8SequenceAt(std::string_view s, size_t i, uint32_t* codePoint = nullptr);

// Valid UTF-8 or not.
bool isValidUtf8(std::string_view s);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string cleanUtf8(std::string_view s);

// Texts from outside (the daemon, a file, the pasteboard) may be megabytes long; a screen shows a
// few thousand characters at most. This many characters are the most that text layout is given.
inline constexpr size_t kMaxDisplayCharacters = 4096;
// The text as a screen shows it: cleaned like cleanUtf8 and, when it holds more than maxChars
// characters (code points; an invalid byte counts as one), cut at a character boundary to
// maxChars - 1 characters followed by "\u2026" (so maxChars in all). Costs O(maxChars), whatever the
// text's length.
std::string displayText(std::string_view s, size_t maxChars = kMaxDisplayCharacters);
// Whether displayText would cut the text.
bool exceedsDisplayLength(std::string_view s, size_t maxChars = kMaxDisplayCharacters);

}  // namespace fnd
