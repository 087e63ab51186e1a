// The torrent list read straight from a "torrent-get" answer body, without a document of the
// answer. Two readers give the same result:
//
// - the full one, a Boost.JSON parser handler that fills the records as the bytes go by. It gives
//   what parsing the body as a document and reading that by the typed reads gives: the same
//   parser, limits and errors (so the same texts are refused, invalid UTF-8 among them), the same
//   numbers and typed reads, the last of duplicate members, entries that are not objects left
//   out. Everything else in the answer is skipped, but its "result".
// - the quick one reads the plain answers a daemon sends in one pass of its own and leaves every
//   other text to the full one (see below).
#include <boost/json/basic_parser_impl.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "QVTranmission.h"
#include "fnd/format.h"
#include "fnd/log.h"
#include "fnd/text.h"

using fnd::json::Array;
using fnd::json::Object;
using fnd::json::Value;

namespace {

// Where the parser is in the answer.
enum class Place : unsigned char {
  Answer,     // the answer object's members
  Arguments,  // the "arguments" object's members
  Torrents,   // the "torrents" array's entries
  Record,     // one torrent's members
  Skipped,    // anything else
};

// What the member whose value comes next is to the answer.
enum class Role : unsigned char { Other, Arguments, Result, Torrents };

class ListHandler {
 public:
  static constexpr size_t max_object_size = Object::max_size();
  static constexpr size_t max_array_size = Array::max_size();
  static constexpr size_t max_key_size = boost::json::string::max_size();
  static constexpr size_t max_string_size = boost::json::string::max_size();

  // ---- the outcome ----
  enum class Top { None, Object, Array, Scalar } top = Top::None;
  bool argumentsIsObject = false;
  std::shared_ptr<std::vector<QVTorrentSummary>> torrents;  // the last "torrents" of the last "arguments"
  size_t skipped = 0;                                        // its entries that are not objects
  size_t expected = 0;                                       // room made for this many records
  std::optional<Value> result;                               // the answer's last "result"

  // ---- parser events ----
  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) {
    beginContainer(true);
    return true;
  }
  bool on_object_end(size_t, boost::json::error_code&) {
    places_.pop_back();
    return true;
  }
  bool on_array_begin(boost::json::error_code&) {
    beginContainer(false);
    return true;
  }
  bool on_array_end(size_t, boost::json::error_code&) {
    places_.pop_back();
    return true;
  }
  bool on_key_part(boost::json::string_view s, size_t, boost::json::error_code&) {
    if (wantsKeys()) part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, size_t, boost::json::error_code&) {
    if (wantsKeys()) {
      std::string_view key = whole(s);
      switch (here()) {
        case Place::Answer:
          role_ = key == "arguments" ? Role::Arguments : key == "result" ? Role::Result : Role::Other;
          break;
        case Place::Arguments: role_ = key == "torrents" ? Role::Torrents : Role::Other; break;
        case Place::Record: member_ = QVTorrentSummary::memberNamed(key); break;
        default: break;
      }
    }
    part_.clear();
    return true;
  }
  bool on_string_part(boost::json::string_view s, size_t, boost::json::error_code&) {
    if (wantsText()) part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, size_t, boost::json::error_code&) {
    // The text is gathered and made only where it is kept; the string counts as a value everywhere.
    if (here() == Place::Record && (member_ == QVTorrentSummary::kName || member_ == QVTorrentSummary::kHashString)) {
      QVTorrentSummary& r = torrents->back();
      r.present |= member_;
      (member_ == QVTorrentSummary::kName ? r.name : r.hashString).emplace(whole(s));
    } else if (wantsText()) {
      std::string_view text = whole(s);
      scalar(Value(boost::json::string_view(text.data(), text.size())));
    } else {
      scalar(Value(nullptr), true);
    }
    part_.clear();
    return true;
  }
  bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_int64(int64_t i, boost::json::string_view, boost::json::error_code&) {
    scalar(Value(i));
    return true;
  }
  bool on_uint64(uint64_t u, boost::json::string_view, boost::json::error_code&) {
    scalar(Value(u));
    return true;
  }
  bool on_double(double d, boost::json::string_view, boost::json::error_code&) {
    scalar(Value(d));
    return true;
  }
  bool on_bool(bool b, boost::json::error_code&) {
    scalar(Value(b));
    return true;
  }
  bool on_null(boost::json::error_code&) {
    scalar(Value(nullptr));
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  Place here() const { return places_.empty() ? Place::Skipped : places_.back(); }

  // The text of a key or string that may have come in parts.
  std::string_view whole(boost::json::string_view last) {
    if (part_.empty()) return std::string_view(last.data(), last.size());
    part_.append(last.data(), last.size());
    return part_;
  }

  bool wantsKeys() const {
    const Place p = here();
    return p == Place::Answer || p == Place::Arguments || p == Place::Record;
  }
  // Texts that are kept: a record's name and hash, the answer's "result". A text in any other
  // member of a record reads as 0, NO or no id, as a null does.
  bool wantsText() const {
    switch (here()) {
      case Place::Record: return member_ == QVTorrentSummary::kName || member_ == QVTorrentSummary::kHashString;
      case Place::Answer: return role_ == Role::Result;
      default: return false;
    }
  }

  // A member of the answer or of "arguments" takes a value (a scalar, or a container that begins).
  void assignAnswerMember(bool isObject, bool isArray) {
    if (here() == Place::Answer && role_ == Role::Arguments) {
      argumentsIsObject = isObject;
      torrents.reset();
      skipped = 0;
    } else if (here() == Place::Arguments && role_ == Role::Torrents) {
      torrents.reset();
      skipped = 0;
      if (isArray) {
        torrents = std::make_shared<std::vector<QVTorrentSummary>>();
        torrents->reserve(expected);
      }
    }
  }

  // `text`: a string whose text was not kept (Value(nullptr) stands in for it).
  void scalar(const Value& v, bool text = false) {
    switch (here()) {
      case Place::Record:
        if (member_) torrents->back().assign(member_, text ? nullptr : &v);
        break;
      case Place::Torrents: ++skipped; break;
      case Place::Answer:
        if (role_ == Role::Result) result = v;
        assignAnswerMember(false, false);
        break;
      case Place::Arguments: assignAnswerMember(false, false); break;
      case Place::Skipped:
        if (places_.empty() && top == Top::None) top = Top::Scalar;
        break;
    }
  }

  void beginContainer(bool isObject) {
    if (places_.empty()) {
      if (top == Top::None) top = isObject ? Top::Object : Top::Array;
      places_.push_back(isObject ? Place::Answer : Place::Skipped);
      return;
    }
    Place next = Place::Skipped;
    switch (here()) {
      case Place::Answer:
        if (role_ == Role::Result) result = isObject ? Value(Object()) : Value(Array());
        if (role_ == Role::Arguments && isObject) next = Place::Arguments;
        assignAnswerMember(isObject, !isObject);
        break;
      case Place::Arguments:
        if (role_ == Role::Torrents && !isObject) next = Place::Torrents;
        assignAnswerMember(isObject, !isObject);
        break;
      case Place::Torrents:
        if (isObject) {
          torrents->emplace_back();
          member_ = QVTorrentSummary::Member(0);
          next = Place::Record;
        } else {
          ++skipped;
        }
        break;
      case Place::Record:
        // A container reads as 0, NO, no text or no id; its contents are skipped.
        if (member_) torrents->back().assign(member_, nullptr);
        break;
      case Place::Skipped: break;
    }
    places_.push_back(next);
  }

  std::vector<Place> places_;
  Role role_ = Role::Other;
  QVTorrentSummary::Member member_ = QVTorrentSummary::Member(0);
  std::string part_;
};

// ---- the quick reader ----
//
// One pass over the text for the plain answers a daemon sends, straight into the records. It
// takes a text only when it is sure the parser takes it too and reads it alike: every value is
// walked and checked by JSON's grammar, texts by the parser's own UTF-8 rules. Whatever it is not
// sure of it leaves to the full reader: nesting deeper than a list answer has, a lone or reversed
// surrogate escape, a number with more digits or a longer exponent than it converts exactly as
// the parser does, anything that is not JSON.

// Deeper than any list answer nests; far within the parser's limit.
constexpr int kQuickDepth = 24;
static_assert(std::endian::native == std::endian::little, "the string scan reads eight bytes as one word");

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A number as the parser makes it: a whole number of at most 18 digits (int64), or one with a
// fraction or an exponent of at most 15 significant digits and an exponent of at most 4 digits
// (a double, converted by the parser's own conversion).
struct Number {
  bool whole = false;
  int64_t i = 0;
  double d = 0;
};

// The first byte from p on that a string's reader must look at: '"', '\\', a control or
// non-ASCII (or `end`). Sixteen or eight bytes at a time (little-endian: the first byte is the
// lowest).
const char* plainRun(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i marks =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                     _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));  // signed: non-ASCII bytes are below 0x20
    if (const int m = _mm_movemask_epi8(marks)) return p + __builtin_ctz(static_cast<unsigned>(m));
    p += 16;
  }
#endif
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
    const uint64_t marks =
        (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (w - ones * 0x20) | w) & highs;
    // The lowest byte marked is the first to look at (a mark above it may be false).
    if (marks) return p + (__builtin_ctzll(marks) >> 3);
    p += 8;
  }
  while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20 &&
         static_cast<unsigned char>(*p) < 0x80)
    ++p;
  return p;
}

class QuickReader {
 public:
  bool argumentsIsObject = false;
  std::shared_ptr<std::vector<QVTorrentSummary>> torrents;
  size_t skipped = 0;
  std::optional<std::string> result;

  // False: not sure; the full reader decides.
  bool read(std::string_view text, size_t expected) {
    p_ = text.data();
    end_ = p_ + text.size();
    expected_ = expected;
    space();
    if (p_ == end_ || *p_ != '{') return false;
    if (!object([this](std::string_view key) { return answerMember(key); })) return false;
    space();
    return p_ == end_;
  }

 private:
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  size_t expected_ = 0;
  int depth_ = 0;
  std::string decoded_;  // a string's text when it holds escapes

  void space() {
    // Most answers hold none: anything above ' ' is no space.
    while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ' && isSpace(*p_)) ++p_;
  }

  // An object at p_ ('{'): `member(key)` reads each member's value (p_ at its first character).
  // The key may live in decoded_: it is used before the value is read.
  template <class F>
  bool object(F&& member) {
    if (++depth_ > kQuickDepth) return false;
    ++p_;
    space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      std::string_view key;
      if (p_ == end_ || *p_ != '"' || !string(key)) return false;
      space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      space();
      if (p_ == end_ || !member(key)) return false;
      space();
      if (p_ == end_) return false;
      if (*p_ == '}') break;
      if (*p_ != ',') return false;
      ++p_;
      space();
    }
    ++p_;
    --depth_;
    return true;
  }

  // An array at p_ ('['): `entry()` reads each entry (p_ at its first character).
  template <class F>
  bool array(F&& entry) {
    if (++depth_ > kQuickDepth) return false;
    ++p_;
    space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      if (p_ == end_ || !entry()) return false;
      space();
      if (p_ == end_) return false;
      if (*p_ == ']') break;
      if (*p_ != ',') return false;
      ++p_;
      space();
    }
    ++p_;
    --depth_;
    return true;
  }

  // A string at p_ ('"'): its text, a view of the answer's bytes or of decoded_.
  bool string(std::string_view& text) {
    const char* const start = ++p_;
    const char* p = start;
    bool high = false;
    for (;;) {
      p = plainRun(p, end_);
      if (p == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"') {
        p_ = p + 1;
        text = std::string_view(start, static_cast<size_t>(p - start));
        return !high || validUtf8(text);
      }
      if (c == '\\') {
        p_ = p;
        return escaped(start, high, text);
      }
      if (c < 0x20) return false;
      high |= c >= 0x80;
      ++p;
    }
  }

  // The rest of a string that holds an escape (p_ at its first backslash).
  bool escaped(const char* start, bool high, std::string_view& text) {
    decoded_.assign(start, static_cast<size_t>(p_ - start));
    const char* raw = start;  // the bytes as written, for their UTF-8 check
    while (p_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (high && !validUtf8(std::string_view(raw, static_cast<size_t>(p_ - raw)))) return false;
        ++p_;
        text = decoded_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        high |= c >= 0x80;
        decoded_ += static_cast<char>(c);
        ++p_;
        continue;
      }
      if (end_ - p_ < 2) return false;
      switch (p_[1]) {
        case '"': decoded_ += '"'; break;
        case '\\': decoded_ += '\\'; break;
        case '/': decoded_ += '/'; break;
        case 'b': decoded_ += '\b'; break;
        case 'f': decoded_ += '\f'; break;
        case 'n': decoded_ += '\n'; break;
        case 'r': decoded_ += '\r'; break;
        case 't': decoded_ += '\t'; break;
        case 'u': {
          int32_t cp = hex4(p_ + 2);
          if (cp < 0) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Only a pair, high then low, decodes alike everywhere.
            if (end_ - p_ < 12 || p_[6] != '\\' || p_[7] != 'u') return false;
            const int32_t low = hex4(p_ + 8);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p_ += 6;
          }
          appendUtf8(decoded_, static_cast<uint32_t>(cp));
          p_ += 4;
          break;
        }
        default: return false;
      }
      p_ += 2;
    }
    return false;
  }

  // Four hex digits at p, or -1.
  int32_t hex4(const char* p) const {
    if (end_ - p < 4) return -1;
    int32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hexValue(p[k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // By the parser's own rules for the bytes of a string.
  static bool validUtf8(std::string_view s) {
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p != end) {
      if (static_cast<unsigned char>(*p) < 0x80) {
        ++p;
        continue;
      }
      const uint16_t first = boost::json::detail::classify_utf8(*p);
      const uint8_t len = first & 0xFF;
      if (end - p < len || !boost::json::detail::is_valid_utf8(p, first)) return false;
      p += len;
    }
    return true;
  }

  [[gnu::always_inline]] bool number(Number& n) {
    const char* p = p_;
    const bool neg = *p == '-';
    if (neg) ++p;
    if (p == end_ || !isDigit(*p)) return false;
    uint64_t mant = 0;
    int digits = 0;  // significant digits taken into mant
    if (*p == '0') {
      ++p;
    } else {
      for (; p != end_ && isDigit(*p) && digits <= 18; ++p, ++digits) mant = mant * 10 + static_cast<uint64_t>(*p - '0');
    }
    const bool fraction = p != end_ && *p == '.';
    const bool exponent = p != end_ && (*p | 0x20) == 'e';
    if (!fraction && !exponent) {
      if (digits > 18 || (p != end_ && isDigit(*p))) return false;
      n.whole = true;
      n.i = neg ? -static_cast<int64_t>(mant) : static_cast<int64_t>(mant);
      p_ = p;
      return true;
    }
    int exp10 = 0;
    if (fraction) {
      ++p;
      if (p == end_ || !isDigit(*p)) return false;
      for (; p != end_ && isDigit(*p) && digits <= 15; ++p, ++digits, --exp10) mant = mant * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (digits > 15 || (p != end_ && isDigit(*p))) return false;
    if (p != end_ && (*p | 0x20) == 'e') {
      ++p;
      bool expNeg = false;
      if (p != end_ && (*p == '+' || *p == '-')) expNeg = *p++ == '-';
      int e = 0, expDigits = 0;
      for (; p != end_ && isDigit(*p) && expDigits <= 4; ++p, ++expDigits) e = e * 10 + (*p - '0');
      if (expDigits == 0 || expDigits > 4) return false;
      exp10 += expNeg ? -e : e;
    }
    n.whole = false;
    n.d = boost::json::detail::dec_to_float(mant, exp10, neg);
    p_ = p;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // A value that is not kept, checked throughout (p_ at its first character).
  bool skip() {
    switch (*p_) {
      case '{': return object([this](std::string_view) { return skip(); });
      case '[': return array([this] { return skip(); });
      case '"': {
        std::string_view s;
        return string(s);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: {
        Number n;
        return number(n);
      }
    }
  }

  bool answerMember(std::string_view key) {
    if (key == "arguments") {
      argumentsIsObject = false;
      torrents.reset();
      skipped = 0;
      if (*p_ != '{') return skip();
      argumentsIsObject = true;
      return object([this](std::string_view k) { return argumentsMember(k); });
    }
    if (key == "result") {
      result.reset();
      if (*p_ != '"') return skip();
      std::string_view s;
      if (!string(s)) return false;
      result.emplace(s);
      return true;
    }
    return skip();
  }

  bool argumentsMember(std::string_view key) {
    if (key != "torrents") return skip();
    torrents.reset();
    skipped = 0;
    if (*p_ != '[') return skip();
    torrents = std::make_shared<std::vector<QVTorrentSummary>>();
    torrents->reserve(expected_);
    return array([this] {
      if (*p_ == '{') {
        QVTorrentSummary& r = torrents->emplace_back();
        return object([this, &r](std::string_view k) { return recordMember(r, QVTorrentSummary::memberNamed(k)); });
      }
      ++skipped;
      return skip();
    });
  }

  // One member of a torrent, read as QVTorrentSummary::assign reads it (the usual members of the
  // usual types set straight).
  bool recordMember(QVTorrentSummary& r, QVTorrentSummary::Member m) {
    using M = QVTorrentSummary;
    if (!m) return skip();
    switch (*p_) {
      case '{':
      case '[':
        r.assign(m, nullptr);  // a container reads as no value
        return skip();
      case '"': {
        std::string_view s;
        if (!string(s)) return false;
        if (m == M::kName || m == M::kHashString) {
          r.present |= m;
          (m == M::kName ? r.name : r.hashString).emplace(s);
        } else {
          r.assign(m, nullptr);  // a text reads as no value
        }
        return true;
      }
      case 't':
      case 'f': {
        const bool b = *p_ == 't';
        if (!literal(b ? "true" : "false")) return false;
        if (m == M::kIsFinished) {
          r.present |= m;
          r.isFinished = b;
        } else {
          const Value v(b);
          r.assign(m, &v);
        }
        return true;
      }
      case 'n': {
        if (!literal("null")) return false;
        const Value v(nullptr);
        r.assign(m, &v);
        return true;
      }
      default: {
        Number n;
        if (!number(n)) return false;
        if (n.whole) {
          int64_t* field = m == M::kRateUpload      ? &r.rateUpload
                           : m == M::kRateDownload  ? &r.rateDownload
                           : m == M::kTotalSize     ? &r.totalSize
                           : m == M::kUploadedEver  ? &r.uploadedEver
                           : m == M::kLeftUntilDone ? &r.leftUntilDone
                                                    : nullptr;
          if (field) {
            r.present |= m;
            *field = n.i;
          } else if (m == M::kId) {
            r.present |= m;
            r.id = n.i;
          } else if (m == M::kPercentDone) {
            r.present |= m;
            r.percentDone = static_cast<double>(n.i);
          } else if (m == M::kIsFinished) {
            r.present |= m;
            r.isFinished = n.i != 0;
          } else if (m == M::kStatus) {
            r.present |= m;
            r.status = static_cast<int32_t>(std::clamp<int64_t>(n.i, std::numeric_limits<int32_t>::min(),
                                                                std::numeric_limits<int32_t>::max()));
          } else {
            const Value v(n.i);
            r.assign(m, &v);
          }
        } else if (m == M::kPercentDone) {
          r.present |= m;
          r.percentDone = n.d;
        } else {
          const Value v(n.d);
          r.assign(m, &v);
        }
        return true;
      }
    }
  }
};

// The answer from what a reader found.
_QVTrans::TorrentListAnswer listAnswer(std::optional<std::string> result, bool argumentsIsObject,
                                       std::shared_ptr<std::vector<QVTorrentSummary>> torrents, size_t skipped) {
  _QVTrans::TorrentListAnswer out;
  out.result = std::move(result);
  if (!argumentsIsObject || !torrents) return out;
  out.torrents = std::move(torrents);
  // Room made for a list that came much shorter goes back.
  if (out.torrents->capacity() > 2 * out.torrents->size() + 16) out.torrents->shrink_to_fit();
  if (skipped) {
    fnd::log(fnd::format("torrent-get: %lld list entries are not objects and were left out\n",
                         static_cast<long long>(skipped)));
  }
  return out;
}

}  // namespace

_QVTrans::TorrentListAnswer _QVTrans::torrentListFromBody(const QVText& body) {
  if (!body) return TorrentListAnswer();
  return torrentListFromText(*body);
}

_QVTrans::TorrentListAnswer _QVTrans::torrentListFromText(std::string_view text, size_t expectedTorrents,
                                                          bool* validUtf8) {
  // Every record takes two bytes at least ("{}"): a larger hint is not believed.
  const size_t expected = std::min(expectedTorrents, text.size() / 2);
  {
    QuickReader quick;
    // A text it takes is UTF-8: it checks every string, and outside them takes only ASCII.
    if (quick.read(text, expected)) {
      if (validUtf8) *validUtf8 = true;
      return listAnswer(std::move(quick.result), quick.argumentsIsObject, std::move(quick.torrents), quick.skipped);
    }
  }
  boost::json::parse_options opt;
  opt.max_depth = fnd::json::kMaxDepth;
  boost::json::basic_parser<ListHandler> parser(opt);
  parser.handler().expected = expected;
  boost::json::error_code ec;
  // As the document parse does: the whole text in one write, then nothing may follow the value.
  const size_t n = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && n < text.size()) ec = boost::json::error::extra_data;
  // A text the parser takes whole is UTF-8: it checks every string, and outside them only ASCII
  // is JSON.
  if (validUtf8) *validUtf8 = !ec || fnd::isValidUtf8(text);
  if (ec) {
    if (!validUtf8 || *validUtf8) fnd::json::logParseError(ec, text.size());
    return TorrentListAnswer();
  }
  ListHandler& h = parser.handler();
  if (h.top != ListHandler::Top::Object) return TorrentListAnswer();
  std::optional<std::string> result;
  if (h.result && h.result->is_string()) result = std::string(h.result->as_string());
  return listAnswer(std::move(result), h.argumentsIsObject, std::move(h.torrents), h.skipped);
}
