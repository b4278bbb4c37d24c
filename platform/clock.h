#pragma once

#include <cstdint>
#include <string>

namespace dovrel {

// A date and time in FAT form: date in the high half (year - 1980 in bits 25-31, month 21-24,
// day 16-20), time in the low half (hour 11-15, minute 5-10, second / 2 in 0-4).
using FatTimestamp = std::uint32_t;

// The current local time; when SOURCE_DATE_EPOCH is set, that instant in UTC instead, so that
// two builds of the same tree give the same bytes.
FatTimestamp fat_timestamp();

// The last SOURCE_DATE_EPOCH a FAT time stamp holds: 2107-12-31 23:59:59 UTC (the stamp counts
// seconds in steps of two, so this is the 23:59:58 stamp, as every odd second is its even one).
inline constexpr std::int64_t LastSourceDateEpoch = 4354819199;

// What is wrong with SOURCE_DATE_EPOCH, naming the variable and its value: set, but not a whole
// decimal number of seconds from 0 to LastSourceDateEpoch. Empty when it is fine, empty or unset.
// The reproducible-builds convention asks a build to fail on such a value rather than stamp the
// current time; the build checks this before it touches a file (fat_timestamp itself then falls
// back to the local time, never stopping a build half-way).
std::string source_date_epoch_problem();

// The FAT form of a broken-down time; years outside 1980-2107 are clamped to that range.
FatTimestamp fat_timestamp_from(int year, int month, int day, int hour, int minute, int second);

}  // namespace dovrel
