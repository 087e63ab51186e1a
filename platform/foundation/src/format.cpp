/*
 * Turns JSON values into text arguments and runs the shared formatter over a growing string, so
 * callers get a finished std::string back.
 */
#include "fnd/format.h"

#include "format_core.h"

#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace fnd {

// Even a JSON number is held as text: "%@" and "%s" print it, while "%d" finds no number and
// prints 0.
FormatArg::FormatArg(const boost::json::value& v) : v_(describe(v)) {
  if (v.is_null()) v_ = Null{};
}
FormatArg::FormatArg(const boost::json::value* v) : v_(Null{}) {
  if (v && !v->is_null()) v_ = describe(*v);
}

namespace {

using detail::StringOut;

std::string shortestDouble(double d) {
  std::string out;
  StringOut o{out};
  detail::appendShortestDouble(o, d);
  return out;
}

}  // namespace

// Strings come out bare, without JSON quotes; 3.0 gives "3", and arrays and objects become JSON.
std::string describe(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "(null)";
    case boost::json::kind::bool_: return v.get_bool() ? "1" : "0";
    case boost::json::kind::int64: return std::to_string(v.get_int64());
    case boost::json::kind::uint64: return std::to_string(v.get_uint64());
    case boost::json::kind::double_: return shortestDouble(v.get_double());
    case boost::json::kind::string: return std::string(v.get_string());
    default: return boost::json::serialize(v);
  }
}

// formatTo's result can be ignored because StringOut never refuses output.
std::string formatv(std::string_view fmt, const FormatArg* args, size_t count) {
  std::string out;
  out.reserve(fmt.size() + 16);
  StringOut o{out};
  detail::formatTo(o, fmt, args, count);
  return out;
}

}  // namespace fnd
