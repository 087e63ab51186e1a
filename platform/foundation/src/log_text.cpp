// What the log does to the texts it is given: control characters escaped, long texts cut.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "fnd/log.h"
#include "fnd/text.h"

namespace fnd {
namespace {

// Characters a terminal acts on rather than shows: C0 and C1 controls, DEL, the line and
// paragraph separators and the bidirectional overrides and isolates.
bool isControl(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void appendEscape(std::string& out, uint32_t cp) {
  char buf[16];
  switch (cp) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (cp < 0x100) {
    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
  } else {
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
  }
  out += buf;
}

// Escapes as described for logValue, keeping line feeds and tabs when asked to.
// Stops once `limit` output bytes are written; `consumed` tells how much input was used.
std::string escape(std::string_view s, bool keepLineBreaks, size_t limit, size_t& consumed) {
  std::string out;
  out.reserve(std::min(s.size(), limit) + 16);
  size_t i = 0;
  while (i < s.size() && out.size() < limit) {
    uint32_t cp = 0;
    size_t n = utf8SequenceAt(s, i, &cp);
    if (n == 0) {
      appendEscape(out, static_cast<unsigned char>(s[i]));  // a byte that is not UTF-8
      i += 1;
      continue;
    }
    if (isControl(cp) && !(keepLineBreaks && (cp == '\n' || cp == '\t'))) {
      appendEscape(out, cp);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  consumed = i;
  return out;
}

std::string cutNote(size_t total) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "... (%llu bytes)", static_cast<unsigned long long>(total));
  return buf;
}

}  // namespace

std::string logValue(std::string_view value, size_t maxBytes, bool keepLineBreaks) {
  // Only the start of a long value is shown, so only the start is masked (an escape is at most
  // four bytes long: the escaping stops within maxBytes + 4 bytes of it).
  const std::string masked = maskSecretsOfStart(value, maxBytes + 4);
  size_t used = 0;
  std::string out = escape(masked, keepLineBreaks, maxBytes, used);
  if (used < masked.size()) out += cutNote(value.size());
  return out;
}

std::string logLineText(std::string_view line) {
  size_t used = 0;
  std::string out = escape(line, true, kMaxLogLine, used);
  if (used < line.size()) {
    bool lineFeed = !line.empty() && line.back() == '\n';
    out += cutNote(line.size());
    if (lineFeed) out += '\n';
  }
  return out;
}

}  // namespace fnd
