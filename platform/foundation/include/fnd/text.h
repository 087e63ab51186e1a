#pragma once
// Small text helpers shared by the platform.
#include <cstdint>
#include <string>
#include <string_view>

namespace fnd {

// The integer value of a text: leading white space skipped, an optional sign, then digits;
// 0 when no digits follow. Saturates at the 64-bit range.
int64_t textIntegerValue(std::string_view s);
// The floating-point value of a text's leading number (strtod rules), 0 when there is none.
double textDoubleValue(std::string_view s);

// Valid UTF-8 or not.
bool isValidUtf8(std::string_view s);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string cleanUtf8(std::string_view s);

}  // namespace fnd
