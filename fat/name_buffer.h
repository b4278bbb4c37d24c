#pragma once

#include <array>
#include <cstdint>

#include "fat/fat_volume.h"

namespace dovrel {

// Room for one long name: 255 UTF-16 units and a terminating 0 unit.
inline constexpr std::size_t MaxNameUnits = 255;

struct NameBuffer {
  std::array<std::uint16_t, MaxNameUnits + 1> units{};
};

// Points the volume's name buffer at a buffer of the calling operation for as long as the
// operation runs; the volume keeps no reference between operations.
struct NameBufferScope {
  FatVolume& volume;
  NameBuffer buffer;
  explicit NameBufferScope(FatVolume& v) : volume(v) { volume.name_buffer = &buffer; }
  ~NameBufferScope() { volume.name_buffer = nullptr; }
  NameBufferScope(const NameBufferScope&) = delete;
  NameBufferScope& operator=(const NameBufferScope&) = delete;
};

// name_status bits of a DirCursor.
enum NameStatus : std::uint8_t {
  NameLossy = 0x01,       // the short name is not an exact image of the long name
  NameNeedsLong = 0x02,   // long-name entries are needed
  NameLast = 0x04,        // the segment was ended by the end of the path
  NameBodyLower = 0x08,   // the body was all lower case (case flag 0x08)
  NameExtLower = 0x10,    // the extension was all lower case (case flag 0x10)
  NameDot = 0x20,         // the segment is "." or ".."
  NameShortOnly = 0x40,   // alias probing: compare short names exactly, ignore long-name entries
  NameIsStartDir = 0x80,  // the path named the start directory itself
};

// The bits a short entry's case-flag byte may hold: the two name_status bits it stores.
inline constexpr std::uint8_t CaseFlagBits = NameBodyLower | NameExtLower;

}  // namespace dovrel
