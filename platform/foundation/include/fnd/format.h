#pragma once
// printf-style formatting with the object conversion "%@".
//
// Every printf conversion follows the C rules; the argument is converted to the type the
// conversion asks for ("%d" and "%ld" take a signed 32-bit value, "%lld" a signed 64-bit one).
// "%@" inserts an argument's text: a text unchanged, a number in decimal, a JSON value as its
// text (strings without quotes), a missing object as "(null)".
// The format is always the program's own literal: never pass outside text as a format.
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace fnd {

struct Null {};
inline constexpr Null null{};

// One argument of a format. A text is held by reference when it is given as a name (an lvalue, a
// literal, a view): the argument lives only for the call that formats it. A temporary text, and
// the text of a JSON value, are held by value.
class FormatArg {
 public:
  using Storage = std::variant<Null, long long, unsigned long long, double, std::string, std::string_view, const void*>;

  FormatArg(Null) : v_(Null{}) {}
  FormatArg(std::nullptr_t) : v_(Null{}) {}
  FormatArg(bool b) : v_(static_cast<long long>(b)) {}
  FormatArg(char c) : v_(static_cast<long long>(c)) {}
  FormatArg(int i) : v_(static_cast<long long>(i)) {}
  FormatArg(long i) : v_(static_cast<long long>(i)) {}
  FormatArg(long long i) : v_(i) {}
  FormatArg(unsigned i) : v_(static_cast<unsigned long long>(i)) {}
  FormatArg(unsigned long i) : v_(static_cast<unsigned long long>(i)) {}
  FormatArg(unsigned long long i) : v_(i) {}
  FormatArg(float d) : v_(static_cast<double>(d)) {}
  FormatArg(double d) : v_(d) {}
  FormatArg(const char* s) : v_(s ? Storage(std::string_view(s)) : Storage(Null{})) {}
  FormatArg(const std::string& s) : v_(std::string_view(s)) {}
  FormatArg(std::string&& s) : v_(std::move(s)) {}
  FormatArg(std::string_view s) : v_(s) {}
  FormatArg(const std::optional<std::string>& s) : v_(s ? Storage(std::string_view(*s)) : Storage(Null{})) {}
  FormatArg(const boost::json::value& v);
  FormatArg(const boost::json::value* v);
  FormatArg(const void* p) : v_(p) {}

  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

std::string formatv(std::string_view fmt, const FormatArg* args, size_t count);

template <typename... A>
std::string format(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return formatv(fmt, nullptr, 0);
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatv(fmt, list, sizeof...(A));
  }
}

// The text "%@" gives for a JSON value: a string as it is, a number in decimal, true/false as 1/0,
// null as "(null)", objects and arrays as compact JSON.
std::string describe(const boost::json::value& v);

}  // namespace fnd
