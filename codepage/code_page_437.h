#pragma once
// Code page 437 and the case tables the engine compares and upper-cases names with.

#include <array>
#include <cstddef>
#include <cstdint>

namespace dovrel {

// Bytes below 0x80 are returned unchanged; 0x80-0xFF go through the code page 437 table.
std::uint16_t oem_to_unicode(std::uint8_t byte);
// Units below 0x80 are returned unchanged; others are looked up in the table; 0 when absent.
std::uint8_t unicode_to_oem(std::uint16_t unit);
// Upper-case form of a code page 437 byte (short names). Bytes 0x80-0xFF go through the
// upper-case table; below 0x80 only "a"-"z" change.
std::uint8_t oem_upper(std::uint8_t byte);
// Upper-case form of a UTF-16 unit through the 239 case pairs; others unchanged.
std::uint16_t unicode_upper(std::uint16_t unit);
// Upper-case form of a UTF-16 unit as long names are compared: the case pairs of unicode_upper
// but those that pair no letter with its capital (¡ with !, ¢ £ ¥ ¬ ¯ with their full-width
// forms, dotless ı with İ), which stay as they are. Readers tell those apart.
std::uint16_t long_name_upper(std::uint16_t unit);

// The tables behind the conversions.
inline constexpr std::size_t CasePairCount = 239;
// UTF-16 unit of each byte 0x80-0xFF.
extern const std::array<std::uint16_t, 128> cp437_to_unicode;
// Upper-case byte of each byte 0x80-0xFF.
extern const std::array<std::uint8_t, 128> cp437_upper;
// Parallel lists: lower-case unit k upper-cases to upper-case unit k. Both end in a 0 unit; the
// lower-case list ascends.
extern const std::array<std::uint16_t, CasePairCount + 1> unicode_lower_list;
extern const std::array<std::uint16_t, CasePairCount + 1> unicode_upper_list;

}  // namespace dovrel
