// Property lists from outside (the defaults file, the settings bundle): parsing never crashes, and
// what parses survives a write and a second read unchanged.
//
// Inputs reach past what a fuzzer writes by hand: an input that starts with "*" and a count is a
// piece repeated that many times (up to 4 MB), so that nesting hundreds of thousands
// deep, which the plist library cannot free without overflowing the stack, is tried too:
//   "*200000|<array>|</array>|<plist version=\"1.0\">|</plist>"  (count|open|close|before|after)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fnd/defaults.h"

namespace {

constexpr size_t kMaxBuilt = 4u << 20;

// The document an input stands for: the input itself, or the repetition it describes.
std::string document(std::string_view in) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string doc = document(std::string_view(reinterpret_cast<const char*>(data), size));
  auto v = fnd::parsePlist(doc);
  if (!v) return 0;
  std::string xml = fnd::writePlistXml(*v);
  auto again = fnd::parsePlist(xml);
  if (!again) __builtin_trap();
  if (fnd::writePlistXml(*again) != xml) __builtin_trap();
  return 0;
}
