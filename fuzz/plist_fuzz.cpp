// Property lists from outside (the defaults file, the settings bundle): parsing never crashes, and
// what parses survives a write and a second read unchanged.
// Inputs may describe repetitions (repeated_input.h), so that nesting hundreds of thousands deep,
// which the plist library cannot free without overflowing the stack, is tried too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fnd/defaults.h"
#include "repeated_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string doc = fuzzinput::document(std::string_view(reinterpret_cast<const char*>(data), size));
  auto v = fnd::parsePlist(doc);
  if (!v) return 0;
  std::string xml = fnd::writePlistXml(*v);
  auto again = fnd::parsePlist(xml);
  if (!again) __builtin_trap();
  if (fnd::writePlistXml(*again) != xml) __builtin_trap();
  return 0;
}
