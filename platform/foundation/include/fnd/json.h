#pragma once
// JSON values (Boost.JSON) and typed reads that never throw.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fnd::json {

using Value = boost::json::value;
using Object = boost::json::object;
using Array = boost::json::array;

// Parses text; nothing for text that is not JSON (an error line goes to the log).
std::optional<Value> parse(std::string_view text);
// The deepest nesting parse accepts, and its log line for text it refuses (for readers that run
// Boost.JSON's parser with a handler of their own and must refuse and log alike).
constexpr int kMaxDepth = 64;
void logParseError(const boost::system::error_code& ec, size_t textSize);
// Compact JSON text.
std::string write(const Value& v);

// Member lookup: nullptr when `v` is not an object or has no such member.
const Value* member(const Value& v, std::string_view key);
const Value* member(const Object& o, std::string_view key);
const Object* memberObject(const Object& o, std::string_view key);
const Array* memberArray(const Object& o, std::string_view key);

// Typed reads. A missing or mistyped value reads as 0, false or nothing.
// Numbers convert between integer and floating point (floating point truncates toward zero,
// saturating at the type's range); booleans read as 0/1; texts and containers read as 0.
int64_t toInt64(const Value* v);
int32_t toInt32(const Value* v);  // toInt64 narrowed with saturation
double toDouble(const Value* v);
bool toBool(const Value* v);       // true for true or a non-zero number
std::optional<std::string> toString(const Value* v);  // only for strings

int64_t getInt64(const Object& o, std::string_view key);
int32_t getInt32(const Object& o, std::string_view key);
double getDouble(const Object& o, std::string_view key);
bool getBool(const Object& o, std::string_view key);
std::optional<std::string> getString(const Object& o, std::string_view key);

}  // namespace fnd::json
