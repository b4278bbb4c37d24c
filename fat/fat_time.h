#pragma once
// The FAT form of a date and time, as directory entries and the volume serial store it.

#include <cstdint>

#include "platform/clock.h"

namespace dovrel {

// A date and time in FAT form: date in the high half (year - 1980 in bits 25-31, month 21-24,
// day 16-20), time in the low half (hour 11-15, minute 5-10, second / 2 in 0-4).
using FatTimestamp = std::uint32_t;

// The FAT form of a broken-down time; years outside 1980-2107 are clamped to that range.
FatTimestamp fat_timestamp_from(const CivilTime& time);

// The clock's time (clock_time) in FAT form.
FatTimestamp fat_timestamp();

// The fields of a stamp as stored, its time half and its date half; not checked.
CivilTime fat_time_fields(std::uint16_t time, std::uint16_t date);

// Whether fields read from a stamp name a real month, day, hour, minute and second (a stamp
// written by another tool may hold anything).
bool fat_time_valid(const CivilTime& fields);

}  // namespace dovrel
