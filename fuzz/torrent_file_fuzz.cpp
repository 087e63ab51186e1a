// Files handed over to be added: the torrent check takes any bytes without crashing, in time
// linear in their length, and what it takes is a dictionary (so the daemon is sent nothing else).
// An input that starts with "*" and a count repeats its piece (as in plist_fuzz.cpp), for
// nesting and lengths far past what a fuzzer writes by hand:  "*100000|l|e|d4:info|e".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QVBencode.h"

namespace {

constexpr size_t kMaxBuilt = 4u << 20;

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
  for (size_t i = 0; i < times; ++i) out.append(parts[1]);
  for (size_t i = 0; i < times; ++i) out.append(parts[2]);
  out.append(parts[4]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string doc = document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (qvbencode::isTorrentFile(doc)) {
    if (doc.empty() || doc[0] != 'd') __builtin_trap();
    if (doc.size() > (64u << 10)) return 0;  // the checks below copy the input
    // A torrent stays one when white space follows it, and stops being one when cut short.
    if (!qvbencode::isTorrentFile(doc + "\n")) __builtin_trap();
    if (qvbencode::isTorrentFile(std::string_view(doc).substr(0, doc.find_last_not_of(" \t\r\n")))) __builtin_trap();
  }
  return 0;
}
