/*
 * Turns seconds since 1970 into UTC date text, splitting them into whole days for civil and a
 * remainder for the time of day.
 */
#include "fnd/date.h"

#include <cmath>
#include <cstdio>

namespace fnd {

// Civil date from days since 1970-01-01 (proleptic Gregorian; H. Hinnant's algorithm).
static void civil(long long z, long long& y, unsigned& m, unsigned& d) {
  // Counts days from 0000-03-01 so that a leap day ends its year; z = 0 gives era 4, yoe 369 and
  // mp 10, hence 1970-01-01.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += (m <= 2);
}

std::string formatDateUTC(double secondsSince1970) {
  if (!std::isfinite(secondsSince1970)) secondsSince1970 = 0;
  // Keep the year within four-to-six digits; far outside that a date means nothing.
  if (secondsSince1970 > 2.5e14) secondsSince1970 = 2.5e14;
  if (secondsSince1970 < -2.5e14) secondsSince1970 = -2.5e14;
  long long t = static_cast<long long>(std::floor(secondsSince1970));
  // Rounds down before 1970 too, which keeps rem within 0 to 86399: t = -1 gives day -1 and
  // 23:59:59.
  long long days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  long long rem = t - days * 86400;
  long long y;
  unsigned m, d;
  civil(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld +0000", y, m, d, rem / 3600, (rem / 60) % 60, rem % 60);
  return buf;
}

}  // namespace fnd
