#pragma once
// The formatter behind fnd::format and the log's own lines: one reading of the printf rules,
// written to an output that either grows (a std::string) or is a fixed buffer (a log line, which
// must not allocate).
//
// An output provides:
//   void put(const char* p, size_t n)      bytes of the program's own: the format, numbers
//   bool text(std::string_view s)          an argument's text, as "%@" or "%s" insert it
//   static constexpr bool kGrows           false: an output that cannot take more says so
//   bool full() const                      (fixed outputs) something did not fit
// formatTo returns false when the output refused something (a fixed output that is full, or a text
// it will not take); what it holds then is not to be used.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fnd/format.h"

namespace fnd::detail {

// A printf conversion spec ("%-08.3lld"), built without allocating while it is short.
class Spec {
 public:
  void add(char c) {
    if (n_ + 1 < sizeof buf_) buf_[n_++] = c;
    else overflow_ = true;
  }
  void add(std::string_view s) {
    for (char c : s) add(c);
  }
  void addInt(int v) {
    char tmp[16];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    add(std::string_view(tmp, static_cast<size_t>(r.ptr - tmp)));
  }
  // The conversion so far with `tail` ("lld", "s") appended, NUL-terminated; nullptr when it is too long.
  const char* with(std::string_view tail) {
    if (overflow_ || n_ + tail.size() + 1 > sizeof buf_) return nullptr;
    std::memcpy(buf_ + n_, tail.data(), tail.size());
    buf_[n_ + tail.size()] = '\0';
    return buf_;
  }

 private:
  char buf_[64];
  size_t n_ = 0;
  bool overflow_ = false;
};

inline void appendDecimal(auto& out, auto v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.put(buf, static_cast<size_t>(r.ptr - buf));
}

// A number as "%@" prints it: whole numbers below 1e15 without a fraction, others shortest.
inline void appendShortestDouble(auto& out, double d) {
  if (std::isnan(d)) return out.put("nan", 3);
  if (std::isinf(d)) return d < 0 ? out.put("-inf", 4) : out.put("inf", 3);
  char buf[64];
  int n;
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    n = std::snprintf(buf, sizeof buf, "%.0f", d);
  } else {
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    n = static_cast<int>(r.ptr - buf);
  }
  out.put(buf, static_cast<size_t>(n));
}

// snprintf of one conversion into the output. A result longer than the stack buffer is made on
// the heap by an output that grows; a fixed one reports itself full.
template <class Out, class V>
bool appendPrintf(Out& out, const char* spec, V value) {
  if (!spec) {
    if constexpr (!Out::kGrows) return false;
    return true;  // a conversion spec longer than any format of ours: nothing printed
  }
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, spec, value);
  if (n < 0) return true;
  if (static_cast<size_t>(n) < sizeof buf) {
    out.put(buf, static_cast<size_t>(n));
    return true;
  }
  if constexpr (!Out::kGrows) {
    return false;
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec, value);
    out.put(big.data(), static_cast<size_t>(n));
    return true;
  }
}

inline long long asSigned(const FormatArg::Storage& s) {
  if (auto* i = std::get_if<long long>(&s)) return *i;
  if (auto* u = std::get_if<unsigned long long>(&s)) return static_cast<long long>(*u);
  if (auto* d = std::get_if<double>(&s)) {
    if (!std::isfinite(*d)) return 0;
    if (*d >= 9.2e18) return std::numeric_limits<long long>::max();
    if (*d <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(*d);
  }
  return 0;
}

inline double asDouble(const FormatArg::Storage& s) {
  if (auto* d = std::get_if<double>(&s)) return *d;
  if (auto* i = std::get_if<long long>(&s)) return static_cast<double>(*i);
  if (auto* u = std::get_if<unsigned long long>(&s)) return static_cast<double>(*u);
  return 0.0;
}

// The text of a text argument, up to its first NUL (as printf's "%s" reads it).
inline bool textOf(const FormatArg::Storage& s, std::string_view& out) {
  if (auto* v = std::get_if<std::string_view>(&s)) out = *v;
  else if (auto* str = std::get_if<std::string>(&s)) out = *str;
  else return false;
  if (const void* nul = std::memchr(out.data(), '\0', out.size()))
    out = out.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - out.data()));
  return true;
}

// An argument as "%@" writes it, with no width or precision.
template <class Out>
bool appendObject(Out& out, const FormatArg::Storage& s) {
  std::string_view t;
  if (textOf(s, t)) return out.text(t);
  if (auto* i = std::get_if<long long>(&s)) appendDecimal(out, *i);
  else if (auto* u = std::get_if<unsigned long long>(&s)) appendDecimal(out, *u);
  else if (auto* d = std::get_if<double>(&s)) appendShortestDouble(out, *d);
  else if (auto* p = std::get_if<const void*>(&s); p && *p) return appendPrintf(out, "%p", *p);
  else out.put("(null)", 6);
  return true;
}

// A text with a width or a precision: printf pads or cuts it. Only an output that grows takes it
// (the log's lines quote outside texts without either).
template <class Out>
bool appendPaddedText(Out& out, const char* spec, std::string_view text) {
  if constexpr (!Out::kGrows) {
    return false;
  } else {
    return appendPrintf(out, spec, std::string(text).c_str());
  }
}

// The output that grows: fnd::format's.
struct StringOut {
  static constexpr bool kGrows = true;
  std::string& s;
  void put(const char* p, size_t n) { s.append(p, n); }
  bool text(std::string_view t) {
    s.append(t);
    return true;
  }
};

// The text "%@" gives for a non-text argument, as a string (for a width or a precision).
inline std::string objectString(const FormatArg::Storage& s) {
  std::string made;
  StringOut out{made};
  appendObject(out, s);
  return made;
}

inline bool isLongLong(std::string_view length) {
  return length == "ll" || length == "q" || length == "j" || length == "z" || length == "t" || length == "L";
}

template <class Out>
bool formatTo(Out& out, std::string_view fmt, const FormatArg* args, size_t count) {
  size_t next = 0;
  static const FormatArg::Storage kMissing = Null{};
  auto take = [&]() -> const FormatArg::Storage& { return next < count ? args[next++].storage() : kMissing; };

  size_t i = 0;
  while (i < fmt.size()) {
    const void* pct = std::memchr(fmt.data() + i, '%', fmt.size() - i);
    const size_t at = pct ? static_cast<size_t>(static_cast<const char*>(pct) - fmt.data()) : fmt.size();
    if (at > i) out.put(fmt.data() + i, at - i);
    if (at >= fmt.size()) break;
    const size_t start = at;
    i = at + 1;
    if (i >= fmt.size()) {
      out.put("%", 1);
      break;
    }
    if (fmt[i] == '%') {
      out.put("%", 1);
      ++i;
      continue;
    }
    Spec spec;
    spec.add('%');
    bool plain = true;  // no flags, width or precision
    while (i < fmt.size() && std::string_view("-+ #0").find(fmt[i]) != std::string_view::npos) {
      spec.add(fmt[i++]);
      plain = false;
    }
    if (i < fmt.size() && fmt[i] == '*') {
      spec.addInt(static_cast<int>(asSigned(take())));
      ++i;
      plain = false;
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        spec.add(fmt[i++]);
        plain = false;
      }
    }
    if (i < fmt.size() && fmt[i] == '.') {
      plain = false;
      spec.add('.');
      ++i;
      if (i < fmt.size() && fmt[i] == '*') {
        spec.addInt(static_cast<int>(asSigned(take())));
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') spec.add(fmt[i++]);
      }
    }
    const size_t lengthStart = i;
    while (i < fmt.size() && std::string_view("hlLqjzt").find(fmt[i]) != std::string_view::npos) ++i;
    const std::string_view length = fmt.substr(lengthStart, i - lengthStart);
    if (i >= fmt.size()) {
      out.put(fmt.data() + start, fmt.size() - start);
      break;
    }
    const char conv = fmt[i++];
    bool ok = true;
    switch (conv) {
      case '@': {
        const auto& a = take();
        if (plain) {
          ok = appendObject(out, a);
        } else {
          std::string_view t;
          std::string made;
          if (!textOf(a, t)) t = made = objectString(a);
          ok = appendPaddedText(out, spec.with("s"), t);
        }
        break;
      }
      case 'd':
      case 'i': {
        const long long v = asSigned(take());
        if (isLongLong(length)) {
          if (plain) appendDecimal(out, v);
          else ok = appendPrintf(out, spec.with("lld"), v);
        } else if (length == "h") {
          ok = appendPrintf(out, spec.with("d"), static_cast<int>(static_cast<short>(v)));
        } else if (length == "hh") {
          ok = appendPrintf(out, spec.with("d"), static_cast<int>(static_cast<signed char>(v)));
        } else {
          // "%d" and "%ld" take a signed 32-bit value.
          const int narrowed = static_cast<int>(static_cast<int32_t>(v));
          if (plain) appendDecimal(out, narrowed);
          else ok = appendPrintf(out, spec.with("d"), narrowed);
        }
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        const unsigned long long v = static_cast<unsigned long long>(asSigned(take()));
        const char c1[] = {conv, '\0'};
        const char ll[] = {'l', 'l', conv, '\0'};
        if (isLongLong(length)) {
          if (plain && conv == 'u') appendDecimal(out, v);
          else ok = appendPrintf(out, spec.with(ll), v);
        } else {
          const unsigned narrowed = static_cast<unsigned>(static_cast<uint32_t>(v));
          if (plain && conv == 'u') appendDecimal(out, narrowed);
          else ok = appendPrintf(out, spec.with(c1), narrowed);
        }
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const char c1[] = {conv, '\0'};
        ok = appendPrintf(out, spec.with(c1), asDouble(take()));
        break;
      }
      case 'c': {
        // Any byte at all: it goes in as a text, which the log's lines escape.
        const int v = static_cast<int>(asSigned(take()));
        const char ch = static_cast<char>(v);
        if (plain) ok = out.text(std::string_view(&ch, 1));
        else if constexpr (Out::kGrows) ok = appendPrintf(out, spec.with("c"), v);
        else ok = false;
        break;
      }
      case 's': {
        const auto& a = take();
        std::string_view t;
        std::string made;
        if (!textOf(a, t)) t = made = objectString(a);
        ok = plain ? out.text(t) : appendPaddedText(out, spec.with("s"), t);
        break;
      }
      case 'p': {
        const auto& a = take();
        const void* p = std::holds_alternative<const void*>(a) ? std::get<const void*>(a) : nullptr;
        ok = appendPrintf(out, spec.with("p"), p);
        break;
      }
      default:
        // Unknown conversion: copied as it stands.
        out.put(fmt.data() + start, i - start);
        break;
    }
    if (!ok) return false;
    if constexpr (!Out::kGrows) {
      if (out.full()) return false;
    }
  }
  if constexpr (!Out::kGrows) return !out.full();
  return true;
}

}  // namespace fnd::detail
