#pragma once
// Long-name entries, the short-name checksum that ties them to their short entry, and numbered
// aliases with a "~" tail.

#include <cstddef>
#include <cstdint>

#include "fat/fs_result.h"
#include "fat/name_buffer.h"
#include "fat/short_name.h"

namespace dovrel {

// The layout of the 32-byte long-name entry, shared by the writer, the searches and the checker.
inline constexpr std::size_t LongNameUnitsPerEntry = 13;
inline constexpr std::size_t LongNameUnitOffsets[LongNameUnitsPerEntry] = {1,  3,  5,  7,  9,  14, 16,
                                                                        18, 20, 22, 24, 28, 30};
inline constexpr std::size_t LongNameOrdinalByte = 0;
inline constexpr std::size_t LongNameTypeByte = 12;
inline constexpr std::size_t LongNameChecksumByte = 13;
inline constexpr std::size_t LongNameClusterBytes = 26;
inline constexpr std::uint8_t LongNameLastFlag = 0x40;
inline constexpr std::uint8_t LongNameSequenceMask = 0x3F;
inline constexpr std::uint16_t LongNamePadUnit = 0xFFFF;
inline constexpr std::size_t LongNameMaxEntries = 20;  // 255 units

// Writes the 32 bytes of long-name entry `ordinal` (1-20) of `name`.
void lfn_store(const NameBuffer& name, std::uint8_t* entry, std::uint8_t ordinal,
               std::uint8_t checksum);
// True when the piece of `name` that `entry` claims to hold equals its units, ignoring case.
bool lfn_compare(const NameBuffer& name, const std::uint8_t* entry);
std::uint8_t short_name_checksum(const std::uint8_t* short_name);
// Alias number `sequence` (1-99) of `source` into `target` (11 bytes each).
void make_numbered_alias(std::uint8_t* target, const std::uint8_t* source, const NameBuffer& name,
                         std::uint32_t sequence);
// The short name `name` gets in its folder, from the short name parsing made of it (`made`, with
// the name_status `status`): `made` when it is exact and, for a name it does not spell, when it
// is not in use; otherwise the first numbered alias not in use. Denied when every alias is in use
// (`chosen` then holds the last one); a failure of `in_use` comes back as it is.
FsResult choose_short_name(const ShortName& made, std::uint8_t status, const NameBuffer& name,
                           const ShortNameInUse& in_use, ShortName& chosen);

}  // namespace dovrel
