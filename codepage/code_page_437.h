#pragma once
// Code page 437: the bytes of short names and labels, and their upper-case forms.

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

// The tables behind the conversions.
// UTF-16 unit of each byte 0x80-0xFF.
extern const std::array<std::uint16_t, 128> cp437_to_unicode;
// Upper-case byte of each byte 0x80-0xFF.
extern const std::array<std::uint8_t, 128> cp437_upper;

}  // namespace dovrel
