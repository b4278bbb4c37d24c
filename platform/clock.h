#pragma once

#include <cstdint>

namespace dovrel {

// A date and time in FAT form: date in the high half (year - 1980 in bits 25-31, month 21-24,
// day 16-20), time in the low half (hour 11-15, minute 5-10, second / 2 in 0-4).
using FatTimestamp = std::uint32_t;

// The current local time; when SOURCE_DATE_EPOCH is set, that instant in UTC instead, so that
// two builds of the same tree give the same bytes.
FatTimestamp fat_timestamp();

// The FAT form of a broken-down time; years outside 1980-2107 are clamped to that range.
FatTimestamp fat_timestamp_from(int year, int month, int day, int hour, int minute, int second);

}  // namespace dovrel
