#pragma once
#include <string>

namespace fnd {
// "YYYY-MM-DD HH:MM:SS +0000" for seconds since 1970-01-01 00:00:00 UTC (64-bit, dates past
// 2038 and before 1970 included).
std::string formatDateUTC(double secondsSince1970);
}  // namespace fnd
