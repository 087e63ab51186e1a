/*
 * Expands printf-style text that also knows %@, taking its arguments as typed variants rather than
 * C varargs. formatv walks the format once, rebuilds each specification it recognizes and hands it
 * to snprintf with a value converted to the matching C type, so a mismatch between conversion and
 * argument yields a converted or zero value. JSON values become text when a FormatArg is built
 * from them, through describe, which shares its number formatting with %@. Arguments are consumed
 * strictly from left to right, star widths and precisions included.
 */
#include "fnd/format.h"

#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace fnd {

// JSON null is stored as Null rather than as the text "(null)", so it is treated like an argument
// that was not supplied.
FormatArg::FormatArg(const boost::json::value& v) : v_(describe(v)) {
  if (v.is_null()) v_ = Null{};
}
// A null pointer and a pointer to JSON null both end up as Null; the value is read only after both
// checks.
FormatArg::FormatArg(const boost::json::value* v) : v_(Null{}) {
  if (v && !v->is_null()) v_ = describe(*v);
}

namespace {

// Whole numbers below 1e15 are printed in plain digits, because the shortest form to_chars picks
// may use an exponent: 100000.0 gives "100000" here, not "1e+05". Other values get the fewest
// digits that read back to the same double, such as "0.1".
std::string shortestDouble(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string objectText(const FormatArg::Storage& s) {
  struct V {
    std::string operator()(Null) const { return "(null)"; }
    std::string operator()(long long i) const { return std::to_string(i); }
    std::string operator()(unsigned long long i) const { return std::to_string(i); }
    std::string operator()(double d) const { return shortestDouble(d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const void* p) const {
      if (!p) return "(null)";
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", p);
      return buf;
    }
  };
  return std::visit(V{}, s);
}

// Text, pointers and Null count as 0. A double is cut toward zero, and NaN or infinity gives 0.
long long asSigned(const FormatArg::Storage& s) {
  if (auto* i = std::get_if<long long>(&s)) return *i;
  if (auto* u = std::get_if<unsigned long long>(&s)) return static_cast<long long>(*u);
  if (auto* d = std::get_if<double>(&s)) {
    if (!std::isfinite(*d)) return 0;
    // Casting a double outside the range of long long is undefined, so values are clamped slightly
    // before the limit of about 9.223e18.
    if (*d >= 9.2e18) return std::numeric_limits<long long>::max();
    if (*d <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(*d);
  }
  return 0;
}

double asDouble(const FormatArg::Storage& s) {
  if (auto* d = std::get_if<double>(&s)) return *d;
  if (auto* i = std::get_if<long long>(&s)) return static_cast<double>(*i);
  if (auto* u = std::get_if<unsigned long long>(&s)) return static_cast<double>(*u);
  return 0.0;
}

// The caller must pair the spec with the type of value, since snprintf cannot check it.
void appendPrintf(std::string& out, const std::string& spec, auto value) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
  if (n < 0) return;
  // snprintf returns the full length without the terminator, so 511 characters fit the buffer,
  // while 512 need the second pass into a string of n + 1 bytes, whose extra byte is then dropped.
  if (static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, n);
  } else {
    std::string big(n + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(n);
    out += big;
  }
}

}  // namespace

std::string describe(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "(null)";
    case boost::json::kind::bool_: return v.get_bool() ? "1" : "0";
    case boost::json::kind::int64: return std::to_string(v.get_int64());
    case boost::json::kind::uint64: return std::to_string(v.get_uint64());
    case boost::json::kind::double_: return shortestDouble(v.get_double());
    // A string on its own comes out raw, without quotes; inside an array or object it is
    // serialized as JSON, with quotes and escapes.
    case boost::json::kind::string: return std::string(v.get_string());
    default: return boost::json::serialize(v);
  }
}

std::string formatv(std::string_view fmt, const FormatArg* args, size_t count) {
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t next = 0;
  // Stands in once the arguments run out: %@ then prints "(null)" and %d prints 0. It is static
  // because take returns a reference to it.
  static const FormatArg::Storage kMissing = Null{};
  auto take = [&]() -> const FormatArg::Storage& { return next < count ? args[next++].storage() : kMissing; };

  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // The position of the percent sign is kept so that an unfinished or unknown specification can
    // be copied unchanged.
    size_t start = i++;
    if (i >= fmt.size()) {
      out += '%';
      break;
    }
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    // flags
    std::string flags;
    while (i < fmt.size() && std::string_view("-+ #0").find(fmt[i]) != std::string_view::npos) flags += fmt[i++];
    std::string width;
    if (i < fmt.size() && fmt[i] == '*') {
      // A star takes its argument before the converted value does: "%*d" with 5 and 42 becomes
      // "%5d". A width of -5 becomes "%-5d", which aligns left.
      width = std::to_string(static_cast<int>(asSigned(take())));
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width += fmt[i++];
    }
    std::string precision;
    bool hasPrecision = false;
    if (i < fmt.size() && fmt[i] == '.') {
      hasPrecision = true;
      ++i;
      if (i < fmt.size() && fmt[i] == '*') {
        precision = std::to_string(static_cast<int>(asSigned(take())));
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') precision += fmt[i++];
      }
    }
    std::string length;
    while (i < fmt.size() && std::string_view("hlLqjzt").find(fmt[i]) != std::string_view::npos) length += fmt[i++];
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));
      break;
    }
    char conv = fmt[i];
    // The length modifier is left out here; each case adds the one that fits the type it casts to,
    // so "%08qd" is passed on as "%08lld".
    std::string base = "%" + flags + width + (hasPrecision ? "." + precision : "");
    switch (conv) {
      case '@': {
        std::string text = objectText(take());
        // width/precision apply like %s
        appendPrintf(out, base + "s", text.c_str());
        break;
      }
      case 'd':
      case 'i': {
        long long v = asSigned(take());
        if (length == "ll" || length == "q" || length == "j" || length == "z" || length == "t" || length == "L") {
          appendPrintf(out, base + "lld", v);
        } else if (length == "h") {
          // Narrowed first, as C does for h: 70000 prints as 4464. With hh, 200 prints as -56.
          appendPrintf(out, base + "d", static_cast<int>(static_cast<short>(v)));
        } else if (length == "hh") {
          appendPrintf(out, base + "d", static_cast<int>(static_cast<signed char>(v)));
        } else {
          // "%d" and "%ld" take a signed 32-bit value.
          appendPrintf(out, base + "d", static_cast<int>(static_cast<int32_t>(v)));
        }
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        unsigned long long v = static_cast<unsigned long long>(asSigned(take()));
        std::string c1(1, conv);
        if (length == "ll" || length == "q" || length == "j" || length == "z" || length == "t" || length == "L") {
          appendPrintf(out, base + "ll" + c1, v);
        } else {
          // Without a 64-bit length the low 32 bits are printed: -1 gives 4294967295 for %u and
          // ffffffff for %x.
          appendPrintf(out, base + c1, static_cast<unsigned>(static_cast<uint32_t>(v)));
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
      case 'A':
        appendPrintf(out, base + conv, asDouble(take()));
        break;
      case 'c':
        appendPrintf(out, base + "c", static_cast<int>(asSigned(take())));
        break;
      case 's': {
        const auto& s = take();
        // Numbers and pointers are accepted too and print as they would for %@.
        std::string text = std::holds_alternative<std::string>(s) ? std::get<std::string>(s) : objectText(s);
        appendPrintf(out, base + "s", text.c_str());
        break;
      }
      case 'p': {
        const auto& s = take();
        // An argument that is not a pointer prints as a null pointer.
        const void* p = std::holds_alternative<const void*>(s) ? std::get<const void*>(s) : nullptr;
        appendPrintf(out, base + "p", p);
        break;
      }
      // The conversion itself takes no argument, so "%y %d" with 5 gives "%y 5". %n lands here as
      // well and never reaches snprintf.
      default:
        // Unknown conversion: copied as it stands.
        out.append(fmt.substr(start, i - start + 1));
        break;
    }
  }
  return out;
}

}  // namespace fnd
