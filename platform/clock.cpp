/*
 * Reads SOURCE_DATE_EPOCH in two separate ways: one function explains why a value is unacceptable,
 * the other turns it, or else the system time, into calendar fields. Neither calls the other, so
 * the clock still converts instants past LastSourceDateEpoch that the check reports. Both read the
 * environment on each call and treat an empty variable as unset.
 */
#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace dovrel {

namespace {

constexpr CivilTime LaterThanCalendar{std::numeric_limits<int>::max(), 1, 1, 0, 0, 0};

}  // namespace

std::string source_date_epoch_problem() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (!text || !*text) return {};
  const std::string value(text);
  bool whole = value.size() <= 19;  // at most 19 digits: no overflow below
  std::int64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') {
      whole = false;
      break;
    }
    if (whole) seconds = seconds * 10 + (c - '0');
  }
  if (whole && seconds <= LastSourceDateEpoch) return {};
  return "SOURCE_DATE_EPOCH=\"" + value + "\" is not a whole number of seconds from 0 to " +
         std::to_string(LastSourceDateEpoch) + " (2107-12-31 23:59:59 UTC, the last time a FAT " +
         "time stamp holds)";
}

CivilTime clock_time() {
  std::tm parts{};
  const char* epoch_text = std::getenv("SOURCE_DATE_EPOCH");
  bool from_epoch = false;
  if (epoch_text && *epoch_text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(epoch_text, &end, 10);
    // ERANGE passes because strtoll clamps an oversized number to the largest long long, which the
    // branch below must still see. "-5" fails the sign test and "12x" the end test, so both get
    // local time.
    if ((errno == 0 || errno == ERANGE) && end && *end == '\0' && value >= 0) {
      const std::time_t instant = static_cast<std::time_t>(value);
      // An instant too late for the calendar is still a time, later than any other: never
      // silently replaced by the local time.
#ifdef _WIN32
      if (errno == ERANGE || gmtime_s(&parts, &instant) != 0) {
        return LaterThanCalendar;
      }
#else
      if (errno == ERANGE || gmtime_r(&instant, &parts) == nullptr) {
        return LaterThanCalendar;
      }
#endif
      from_epoch = true;
    }
  }
  if (!from_epoch) {
    const std::time_t now = std::time(nullptr);
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
  }
  // std::tm counts years from 1900 and months from 0: November 2023 arrives as 123 and 10.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
          parts.tm_sec};
}

}  // namespace dovrel
