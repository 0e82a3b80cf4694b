// Dates as modified Julian day numbers: day 0 is 17 November 1858, a Wednesday.
#pragma once

#include <cstdint>
#include <optional>

namespace emu {

struct Date {
  int32_t year;
  uint32_t month;  // 1..12
  uint32_t day;    // 1..31
  uint32_t weekDay;  // 0 Sunday .. 6 Saturday
  bool operator==(const Date&) const = default;
};

// The day number of a calendar date; nothing for a date that does not exist.
std::optional<int64_t> makeMjd(int32_t year, uint32_t month, uint32_t day);
Date extractMjd(int64_t mjd);

}  // namespace emu
