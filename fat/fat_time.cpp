/*
 * Packs calendar times into 32-bit FAT stamps and unpacks stored halves again, leaving the range
 * check to a separate call because unpacking accepts any bits.
 */
#include "fat/fat_time.h"

namespace dovrel {

FatTimestamp fat_timestamp_from(const CivilTime& time) {
  // FAT dates cover 1980 to 2107; anything outside is pinned to the nearest end.
  if (time.year < 1980) return fat_timestamp_from({1980, 1, 1, 0, 0, 0});
  // The end stops at second 58, since seconds are stored halved and 29 is the last half.
  if (time.year > 2107) return fat_timestamp_from({2107, 12, 31, 23, 59, 58});
  const auto y = static_cast<std::uint32_t>(time.year - 1980);
  return (y << 25) | (static_cast<std::uint32_t>(time.month) << 21) |
         (static_cast<std::uint32_t>(time.day) << 16) |
         (static_cast<std::uint32_t>(time.hour) << 11) |
         (static_cast<std::uint32_t>(time.minute) << 5) |
         static_cast<std::uint32_t>(time.second / 2);
}

FatTimestamp fat_timestamp() { return fat_timestamp_from(clock_time()); }

CivilTime fat_time_fields(std::uint16_t time, std::uint16_t date) {
  // Date 0x576E gives 1980 + 43, month 11 and day 14.
  return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
          time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

bool fat_time_valid(const CivilTime& fields) {
  return fields.month >= 1 && fields.month <= 12 && fields.day >= 1 && fields.hour <= 23 &&
         fields.minute <= 59 && fields.second <= 59;
}

}  // namespace dovrel
