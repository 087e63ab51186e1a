// Property lists from outside (the defaults file, the settings bundle): parsing never crashes, and
// what parses survives a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fnd/defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = fnd::parsePlist(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v) return 0;
  std::string xml = fnd::writePlistXml(*v);
  auto again = fnd::parsePlist(xml);
  if (!again) __builtin_trap();
  if (fnd::writePlistXml(*again) != xml) __builtin_trap();
  return 0;
}
