/*
 * Turns calendar dates into modified Julian day numbers and back, counting in 400-year eras of
 * 146097 days and in years that start on 1 March, so the leap day falls last.
 */
#include "emulator/services/dates.h"

namespace emu {

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, uint32_t m, uint32_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = uint32_t(y - era * 400);
  uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 17 November 1858: era 4, yoe 258, doy 261, doe 94493, so 584388 + 94493 - 719468 = -40587,
  // which makeMjd() turns into day 0.
  return era * 146097 + int64_t(doe) - 719468;
}

constexpr int64_t kMjdEpoch = -40587;  // 17 Nov 1858 in days since 1970

bool leap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<int64_t> makeMjd(int32_t year, uint32_t month, uint32_t day) {
  static constexpr uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDays[month - 1] + (month == 2 && leap(year))) return std::nullopt;
  return daysFromCivil(year, month, day) - kMjdEpoch;
}

Date extractMjd(int64_t mjd) {
  int64_t z = mjd + kMjdEpoch + 719468;
  // Rounds down for negative z too: -1 gives era -1 and doe 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = uint32_t(z - era * 146097);
  uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  uint32_t mp = (5 * doy + 2) / 153;
  uint32_t d = doy - (153 * mp + 2) / 5 + 1;
  uint32_t m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = int64_t(yoe) + era * 400 + (m <= 2);
  // The added 7 keeps days before the epoch in 0..6: mjd -4 gives 6, a Saturday.
  auto weekDay = uint32_t(((mjd + 3) % 7 + 7) % 7);  // day 0 was a Wednesday
  return Date{int32_t(y), m, d, weekDay};
}

}  // namespace emu
