#pragma once
// Long-name entries, the short-name checksum that ties them to their short entry, and numbered
// aliases with a "~" tail.

#include <cstdint>

#include "fat/name_buffer.h"

namespace dovrel {

// Writes the 32 bytes of long-name entry `ordinal` (1-20) of `name`.
void lfn_store(const NameBuffer& name, std::uint8_t* entry, std::uint8_t ordinal,
               std::uint8_t checksum);
// True when the piece of `name` that `entry` claims to hold equals its units, ignoring case.
bool lfn_compare(const NameBuffer& name, const std::uint8_t* entry);
std::uint8_t short_name_checksum(const std::uint8_t* short_name);
// Alias number `sequence` (1-99) of `source` into `target` (11 bytes each).
void make_numbered_alias(std::uint8_t* target, const std::uint8_t* source, const NameBuffer& name,
                         std::uint32_t sequence);

}  // namespace dovrel
