// Files handed over to be added: the torrent check takes any bytes without crashing, in time
// linear in their length, and what it takes is a dictionary (so the daemon is sent nothing else).
// Inputs may describe repetitions (repeated_input.h), for nesting and lengths far past what a
// fuzzer writes by hand:  "*100000|l|e|d4:info|e".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QVBencode.h"
#include "repeated_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string doc = fuzzinput::document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (qvbencode::isTorrentFile(doc)) {
    if (doc.empty() || doc[0] != 'd') __builtin_trap();
    if (doc.size() > (64u << 10)) return 0;  // the checks below copy the input
    // A torrent stays one when white space follows it, and stops being one when cut short.
    if (!qvbencode::isTorrentFile(doc + "\n")) __builtin_trap();
    if (qvbencode::isTorrentFile(std::string_view(doc).substr(0, doc.find_last_not_of(" \t\r\n")))) __builtin_trap();
  }
  return 0;
}
