#pragma once
// Inputs that reach past what a fuzzer writes by hand: an input that starts with "*" and a count
// stands for a piece repeated that many times (up to 4 MB in all), so that nesting hundreds of
// thousands deep is tried too:
//   "*200000|<array>|</array>|<plist version=\"1.0\">|</plist>"   (count|open|close|before|after)
// gives before, open x count, close x count, after. Any other input stands for itself.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzinput {

constexpr size_t kMaxBuilt = 4u << 20;

inline std::string document(std::string_view in) {
  if (in.empty() || in[0] != '*') return std::string(in);
  std::string_view parts[5];
  size_t n = 0, start = 1;
  for (size_t i = 1; i <= in.size() && n < 5; ++i) {
    if (i == in.size() || in[i] == '|') {
      parts[n++] = in.substr(start, i - start);
      start = i + 1;
    }
  }
  const unsigned long count = std::strtoul(std::string(parts[0]).c_str(), nullptr, 10);
  const size_t unit = parts[1].size() + parts[2].size();
  if (unit == 0) return std::string(in);
  const size_t times = std::min<size_t>(count, kMaxBuilt / unit);
  std::string out(parts[3]);
  out.reserve(parts[3].size() + times * unit + parts[4].size());
  for (size_t i = 0; i < times; ++i) out.append(parts[1]);
  for (size_t i = 0; i < times; ++i) out.append(parts[2]);
  out.append(parts[4]);
  return out;
}

}  // namespace fuzzinput
