/*
 * Wraps Boost.JSON with parsing that reports failure by an empty result and a log line, and with
 * lenient readers that do not throw on a missing key or a wrong type. The get functions look a key
 * up and pass the resulting pointer, null when absent, to the matching to function, which holds
 * the conversion rules and the fallback value.
 */
#include "fnd/json.h"

#include <cmath>
#include <limits>

#include "fnd/log.h"

namespace fnd::json {

std::optional<Value> parse(std::string_view text) {
  boost::system::error_code ec;
  boost::json::parse_options opt;
  // Text nested deeper than this fails like any other syntax error.
  opt.max_depth = kMaxDepth;
  Value v = boost::json::parse(text, ec, {}, opt);
  if (ec) {
    logParseError(ec, text.size());
    return std::nullopt;
  }
  return v;
}

// Logs the reason and the size only, not the text that failed to parse.
void logParseError(const boost::system::error_code& ec, size_t textSize) {
  log(format("JSON parse error: %@ (%lld bytes)\n", ec.message(), static_cast<long long>(textSize)));
}

std::string write(const Value& v) { return boost::json::serialize(v); }

// The pointer refers into the object, so it is valid only while that object lives and is not
// changed.
const Value* member(const Object& o, std::string_view key) { return o.if_contains(key); }

const Value* member(const Value& v, std::string_view key) {
  if (const auto* o = v.if_object()) return o->if_contains(key);
  return nullptr;
}

// Null means either that the key is absent or that its value has another type; memberArray does
// the same.
const Object* memberObject(const Object& o, std::string_view key) {
  const Value* v = o.if_contains(key);
  return v ? v->if_object() : nullptr;
}

const Array* memberArray(const Object& o, std::string_view key) {
  const Value* v = o.if_contains(key);
  return v ? v->if_array() : nullptr;
}

// Out-of-range numbers are clamped, fractions are cut toward zero (-2.7 gives -2), and null, text
// and containers give 0.
int64_t toInt64(const Value* v) {
  if (!v) return 0;
  switch (v->kind()) {
    case boost::json::kind::int64: return v->get_int64();
    case boost::json::kind::uint64: {
      uint64_t u = v->get_uint64();
      return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                            : static_cast<int64_t>(u);
    }
    case boost::json::kind::double_: {
      double d = v->get_double();
      if (!std::isfinite(d)) return 0;
      // As a double this literal rounds up to 2^63, the first value that does not fit, hence the
      // >= before the cast.
      if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
      if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(d);
    }
    case boost::json::kind::bool_: return v->get_bool() ? 1 : 0;
    default: return 0;
  }
}

// Clamps rather than wraps: 3000000000 gives 2147483647.
int32_t toInt32(const Value* v) {
  int64_t i = toInt64(v);
  if (i > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (i < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(i);
}

double toDouble(const Value* v) {
  if (!v) return 0;
  switch (v->kind()) {
    case boost::json::kind::int64: return static_cast<double>(v->get_int64());
    case boost::json::kind::uint64: return static_cast<double>(v->get_uint64());
    case boost::json::kind::double_: return v->get_double();
    case boost::json::kind::bool_: return v->get_bool() ? 1.0 : 0.0;
    default: return 0;
  }
}

// Text is not interpreted, so the string "true" gives false, while the number 0.5 gives true.
bool toBool(const Value* v) {
  if (!v) return false;
  if (v->is_bool()) return v->get_bool();
  if (v->is_number()) return toDouble(v) != 0.0;
  return false;
}

// Numbers and booleans are not turned into text; they give nullopt.
std::optional<std::string> toString(const Value* v) {
  if (v && v->is_string()) return std::string(v->get_string());
  return std::nullopt;
}

// A caller that must tell an absent key from a stored 0 or false needs member instead.
int64_t getInt64(const Object& o, std::string_view key) { return toInt64(o.if_contains(key)); }
int32_t getInt32(const Object& o, std::string_view key) { return toInt32(o.if_contains(key)); }
double getDouble(const Object& o, std::string_view key) { return toDouble(o.if_contains(key)); }
bool getBool(const Object& o, std::string_view key) { return toBool(o.if_contains(key)); }
std::optional<std::string> getString(const Object& o, std::string_view key) { return toString(o.if_contains(key)); }

}  // namespace fnd::json
