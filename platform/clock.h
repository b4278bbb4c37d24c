#pragma once

#include <cstdint>
#include <string>

namespace dovrel {

// A moment as a calendar shows it: the year in full, month 1-12, day 1-31, hour 0-23, minute and
// second 0-59.
struct CivilTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const CivilTime&) const = default;
};

// The current local time; when SOURCE_DATE_EPOCH is set, that instant in UTC instead, so that
// two builds of the same tree give the same bytes. An instant too late for the calendar
// functions comes back as the latest year an int holds, later than any stamp can show.
CivilTime clock_time();

// The last SOURCE_DATE_EPOCH a FAT time stamp holds: 2107-12-31 23:59:59 UTC (the stamp counts
// seconds in steps of two, so this is the 23:59:58 stamp, as every odd second is its even one).
inline constexpr std::int64_t LastSourceDateEpoch = 4354819199;

// What is wrong with SOURCE_DATE_EPOCH, naming the variable and its value: set, but not a whole
// decimal number of seconds from 0 to LastSourceDateEpoch. Empty when it is fine, empty or unset.
// The reproducible-builds convention asks a build to fail on such a value rather than stamp the
// current time; the build checks this before it touches a file (the clock itself then falls
// back to the local time, never stopping a build half-way).
std::string source_date_epoch_problem();

}  // namespace dovrel
