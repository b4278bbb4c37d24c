#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace dovrel {

FatTimestamp fat_timestamp_from(int year, int month, int day, int hour, int minute, int second) {
  // FAT dates cover 1980 to 2107; anything outside is pinned to the nearest end.
  if (year < 1980) return fat_timestamp_from(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return fat_timestamp_from(2107, 12, 31, 23, 59, 58);
  const auto y = static_cast<std::uint32_t>(year - 1980);
  return (y << 25) | (static_cast<std::uint32_t>(month) << 21) |
         (static_cast<std::uint32_t>(day) << 16) | (static_cast<std::uint32_t>(hour) << 11) |
         (static_cast<std::uint32_t>(minute) << 5) | static_cast<std::uint32_t>(second / 2);
}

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

FatTimestamp fat_timestamp() {
  std::tm parts{};
  const char* epoch_text = std::getenv("SOURCE_DATE_EPOCH");
  bool from_epoch = false;
  if (epoch_text && *epoch_text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(epoch_text, &end, 10);
    if ((errno == 0 || errno == ERANGE) && end && *end == '\0' && value >= 0) {
      const std::time_t instant = static_cast<std::time_t>(value);
      // An instant too late for the calendar is still later than 2107: pinned like any other,
      // never silently replaced by the local time.
#ifdef _WIN32
      if (errno == ERANGE || gmtime_s(&parts, &instant) != 0) {
        return fat_timestamp_from(2108, 1, 1, 0, 0, 0);
      }
#else
      if (errno == ERANGE || gmtime_r(&instant, &parts) == nullptr) {
        return fat_timestamp_from(2108, 1, 1, 0, 0, 0);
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
  return fat_timestamp_from(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                            parts.tm_min, parts.tm_sec);
}

}  // namespace dovrel
