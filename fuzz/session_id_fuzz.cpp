// Session-id extraction from arbitrary 409 bodies: never crashes, and what it takes is always a
// token fit for a header (visible ASCII, no blanks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "QVTranmission.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  auto id = _QVTrans::getSessionID(body);
  if (id) {
    if (id->empty()) std::abort();
    for (char c : *id) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x21 || u > 0x7E) std::abort();
    }
    if (body.find("<code>") == std::string::npos) std::abort();
  }
  return 0;
}
