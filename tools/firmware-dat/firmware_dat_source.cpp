/*
 * Turns the text source into a Contents in one pass, stopping at the first faulty line.
 * parseSource cuts off comments and splits each line into words, then has date() and number()
 * convert them. Those helpers only say that a text is unfit, by an empty optional; parseSource
 * adds the message and the line number. Date and model lines may come in any order.
 */
#include "firmware_dat_source.h"

#include <charconv>
#include <optional>
#include <vector>

namespace firmware_dat {
namespace {

// Counts a carriage return as blank, so sources with CRLF line ends parse alike. The words are
// views into the caller's text and last only as long as it does.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) break;
    const size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// Takes decimal digits only, and they must fill the whole text: from_chars accepts no leading
// blank or sign here, and the test of ptr refuses a tail as in "12a". A figure too large for 64
// bits sets ec, so it is refused rather than wrapped.
std::optional<uint64_t> number(std::string_view text, uint64_t max) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
  return value;
}

bool leap(uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "YYYY-MM-DD" naming a day of the calendar.
std::optional<Contents> date(std::string_view text) {
  // Splitting at the first and the last dash leaves any further dash inside the month's text,
  // where number() refuses it.
  const size_t first = text.find('-'), second = text.rfind('-');
  if (first == std::string_view::npos || first == second) return std::nullopt;
  const auto year = number(text.substr(0, first), 0xFFFF);
  const auto month = number(text.substr(first + 1, second - first - 1), 12);
  const auto day = number(text.substr(second + 1), 31);
  if (!year || *year == 0 || !month || *month == 0 || !day || *day == 0) return std::nullopt;
  constexpr uint64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The checks above keep the month in 1 to 12, so the index is in range. 2012-02-29 passes with
  // 28 + 1 days, while 1900-02-29 fails.
  if (*day > kDays[*month - 1] + (*month == 2 && leap(*year) ? 1 : 0)) return std::nullopt;
  Contents contents;
  contents.year = static_cast<uint16_t>(*year);
  contents.month = static_cast<uint8_t>(*month);
  contents.day = static_cast<uint8_t>(*day);
  return contents;
}

}  // namespace

std::variant<Contents, SourceError> parseSource(std::string_view text) {
  Contents contents;
  int dateLine = 0;
  // Runs parallel to contents.models: entry i is the line that declared model i, for the message
  // about a duplicate.
  std::vector<int> modelLines;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // A last line without a newline has end equal to the size, so end + 1 must be capped to keep
    // remove_prefix within the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    line = line.substr(0, std::min(line.find('#'), line.size()));
    const std::vector<std::string_view> w = words(line);
    if (w.empty()) continue;
    if (w[0] == "date") {
      if (dateLine != 0) return SourceError{lineNumber, "a second date (the first is on line " + std::to_string(dateLine) + ")"};
      const std::optional<Contents> parsed = w.size() == 2 ? date(w[1]) : std::nullopt;
      if (!parsed) return SourceError{lineNumber, "date wants one day of the calendar as YYYY-MM-DD"};
      contents.year = parsed->year;
      contents.month = parsed->month;
      contents.day = parsed->day;
      dateLine = lineNumber;
    } else if (w[0] == "model") {
      const auto systemId = w.size() == 3 ? number(w[1], 0xFFFF) : std::nullopt;
      const auto remoteType = w.size() == 3 ? number(w[2], 0xFFFFFFFF) : std::nullopt;
      if (!systemId || !remoteType) {
        return SourceError{lineNumber, "model wants a system id (0 to 65535) and a remote type (0 to 4294967295)"};
      }
      for (size_t i = 0; i < contents.models.size(); ++i) {
        // The plug-in takes the first record of a system id: a second would never be read.
        if (contents.models[i].systemId == *systemId) {
          return SourceError{lineNumber, "system id " + std::to_string(*systemId) + " already has a record on line " +
                                             std::to_string(modelLines[i])};
        }
      }
      contents.models.push_back({static_cast<uint16_t>(*systemId), static_cast<uint32_t>(*remoteType)});
      modelLines.push_back(lineNumber);
    } else {
      return SourceError{lineNumber, "unknown word '" + std::string(w[0]) + "' (a line is date or model)"};
    }
  }
  // An empty source ends here too. A source with a date and no models is accepted and gives zero
  // records.
  if (dateLine == 0) return SourceError{0, "no date line"};
  return contents;
}

}  // namespace firmware_dat
