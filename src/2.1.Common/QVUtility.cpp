#include "QVUtility.h"

#include "QVMessage.h"
#include "fnd/format.h"
#include "fnd/log.h"

namespace {

// Decodes one UTF-8 sequence at `i` (no validation beyond what the lengths need); 0xFFFD on garbage.
char32_t decodeAt(std::string_view s, size_t i, size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { len = 1; return c; }
  size_t n = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
  // A stray continuation byte or a sequence cut off by the end of the text counts as one byte, so
  // a caller stepping by len still moves on.
  if (n == 1 || i + n > s.size()) { len = 1; return 0xFFFD; }
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E3 80 80
  // gives 3, then 0xC0, then 0x3000, the ideographic space.
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) { len = 1; return 0xFFFD; }
    cp = (cp << 6) | (cc & 0x3F);
  }
  len = n;
  return cp;
}

// The white-space-and-newline set: Unicode separators (Zs, Zl, Zp) and the controls U+0009-U+000D, U+0085.
bool isWhiteOrNewline(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Start of the UTF-8 sequence that ends right before `end`.
size_t previousStart(std::string_view s, size_t end) {
  // Needs end > 0, or the subtraction wraps. In malformed text the start found may be wrong, so
  // the caller checks it.
  size_t i = end - 1;
  size_t steps = 0;
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++steps;
  }
  return i;
}

}  // namespace

int32_t QVUtility::changeTransStatus(int32_t status, int32_t rpc_version) {
  if (rpc_version > 13) return status;
  // The old numbers are single bits: 8 becomes 6 and 16 becomes 0. Anything not listed, 0
  // included, is logged and reported as stopped.
  switch (status) {
    case 1: return QVTorrentStatusCheckPending;
    case 2: return QVTorrentStatusChecking;
    case 4: return QVTorrentStatusDownloading;
    case 8: return QVTorrentStatusSeeding;
    case 16: return QVTorrentStatusStopped;
    default:
      fnd::log("Error: unknown status\n");
      return QVTorrentStatusStopped;
  }
}

void QVUtility::showMessage(const QVText& text) { QVMessage::showMessage(text); }
void QVUtility::showMessageThread() { QVMessage::showMessageThread(); }
void QVUtility::dismissMessage() { QVMessage::dismissMessage(); }

std::string QVUtility::changeSizeFormat(int64_t b) {
  constexpr int64_t KB = 1024;
  constexpr int64_t MB = KB * 1024;
  constexpr int64_t GB = MB * 1024;
  constexpr int64_t TB = GB * 1024;
  constexpr int64_t PB = TB * 1024;
  constexpr double invMB = 1.0 / static_cast<double>(MB);
  // Whole GB are counted first, then divided by 1024 * 1024: 3 PB is 3145728 GB and prints as
  // 3.0PB. The comparisons are strict, so exactly 1024 bytes stays "1024B"; negative counts also
  // print in bytes.
  if (b > PB) return fnd::format("%.1fPB", static_cast<double>(b / GB) * invMB);
  if (b > TB) return fnd::format("%.1fTB", static_cast<double>(b / MB) * invMB);
  if (b > GB) return fnd::format("%.1fGB", static_cast<double>(b) * (1.0 / static_cast<double>(GB)));
  if (b > MB) return fnd::format("%.1fMB", static_cast<double>(b) * invMB);
  if (b > KB) return fnd::format("%.1fKB", static_cast<double>(b) * (1.0 / static_cast<double>(KB)));
  return fnd::format("%lldB", static_cast<long long>(b));
}

std::string QVUtility::changeETAFormat(int32_t s) {
  std::string text;
  if (s >= 86401) {
    text = fnd::format("%1.fd", s / 86400.0);
  } else if (s >= 3601) {
    text = fnd::format("%1.fh", s / 3600.0);
  } else if (s >= 61) {
    text = fnd::format("%1.fm", s / 60.0);
  } else {
    text = fnd::format("%1.lds", static_cast<long>(s));
  }
  fnd::logf("strSize = %@\n", text);
  return text;
}

std::string QVUtility::changeCumTimeFormat(int64_t s) {
  // Days are not capped; the other parts are remainders. 90061 gives 1 day, 25 % 24 = 1 hour, 1501
  // % 60 = 1 minute and 1 second.
  long long days = s / 86400;
  int hours = static_cast<int>((s / 3600) % 24);
  int minutes = static_cast<int>((s / 60) % 60);
  int seconds = static_cast<int>(s % 60);
  return fnd::format("%lldday %ldhour %ldmin %ldsec", days, hours, minutes, seconds);
}

void QVUtility::dumpDictionary(const fnd::json::Object& dict) {
  fnd::log("========== Dump Dict ===========");
  for (const auto& kv : dict) fnd::log(fnd::format("%@ : %@", fnd::logValue(kv.key()), fnd::logValue(fnd::describe(kv.value()))));
  fnd::log("================================");
}

void QVUtility::dumpFrame(const gfx::Rect& frame) {
  fnd::log(fnd::format("frame.org.x = %2.f", frame.origin.x));
  fnd::log(fnd::format("frame.org.y = %2.f", frame.origin.y));
  fnd::log(fnd::format("frame.size.width  = %2.f", frame.size.width));
  fnd::log(fnd::format("frame.size.height = %2.f", frame.size.height));
}

namespace {
// The quotient narrowed to single precision. The narrowing goes through a volatile: GCC 12's
// vectoriser otherwise drops it when it handles two components at once.
double component(int32_t v) {
  volatile float narrowed = static_cast<float>(v / 255.0);
  return static_cast<double>(narrowed);
}
}  // namespace

gfx::Color QVUtility::colorWithRed(int32_t red, int32_t green, int32_t blue) {
  return gfx::Color(component(red), component(green), component(blue), 1.0);
}

gfx::Color QVUtility::colorWithGray(int32_t gray) {
  double g = component(gray);
  return gfx::Color(g, g, g, 1.0);
}

std::string QVUtility::trimString(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = 1;
    char32_t c = decodeAt(s, begin, len);
    if (!isWhiteOrNewline(c)) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = previousStart(s, end);
    // The backward step sees the whole text and may land in the part already trimmed in front;
    // stopping here keeps end from falling below begin.
    if (start < begin) break;
    size_t len = 1;
    char32_t c = decodeAt(s, start, len);
    // The character must end exactly at end; a malformed tail fails this and is kept.
    if (start + len != end || !isWhiteOrNewline(c)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

QVText QVUtility::trimString(const QVText& text) {
  if (!text) return std::nullopt;
  return trimString(std::string_view(*text));
}

std::string QVUtility::Data2Base64(std::string_view data) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  // Goes through unsigned char, because a negative char would sign-extend and spill into the
  // neighbouring bits.
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(data[k])); };
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  size_t rest = data.size() - i;
  // One byte left gives two letters and two pads ("M" becomes "TQ=="); two bytes give three
  // letters and one pad ("Ma" becomes "TWE=").
  if (rest == 1) {
    uint32_t v = byte(i) << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string QVUtility::Data2Base64(const std::optional<std::string>& data) {
  return data ? Data2Base64(std::string_view(*data)) : std::string();
}

std::optional<fnd::json::Value> QVSOAPResult::getResponseDict() const {
  if (!response_) return std::nullopt;
  auto v = fnd::json::parse(*response_);
  // Valid JSON that is a bare number, string or null is refused too, so a returned value is an
  // object or an array.
  if (!v || !(v->is_object() || v->is_array())) return std::nullopt;
  return v;
}

std::shared_ptr<QVSessionStatus> QVSessionStatus::copy() const {
  auto c = std::make_shared<QVSessionStatus>(*this);
  // The copy made above still shares both blocks with the original; replacing them separates the
  // two. A null block becomes a zeroed one.
  c->curStats_ = std::make_shared<QVStatusDetail>(curStats_ ? *curStats_ : QVStatusDetail());
  c->cumStats_ = std::make_shared<QVStatusDetail>(cumStats_ ? *cumStats_ : QVStatusDetail());
  return c;
}
