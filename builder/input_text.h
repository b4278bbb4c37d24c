#pragma once
// The texts of the volume's geometry as a user writes them (on the command line, in a
// description file, in the dialog), read into numbers. Each reader answers the value, or why
// the text is none (an InvalidRequest), in words that follow the option's name and the quoted
// text.

#include <cstdint>
#include <string_view>

#include "builder/build_progress.h"
#include "platform/expected.h"

namespace dovrel {

template <typename T>
using InputValue = Expected<T, BuildError>;

// A size: a number of bytes, or a number followed by KiB, MiB, GiB (powers of 1024) or s
// (512-byte sectors), upper or lower case, a space between allowed. "15MiB", "7000 KiB",
// "100000s", "1048576".
InputValue<std::uint64_t> parse_size_text(std::string_view text);

// One byte: "0xFF", "0x00" (hexadecimal after 0x) or a decimal number up to 255.
InputValue<std::uint8_t> parse_byte_text(std::string_view text);

// A volume serial number: up to eight hexadecimal digits, with or without 0x, or the two halves
// as readers show them ("1A2B-3C4D", as blkid and dir print it).
InputValue<std::uint32_t> parse_volume_id_text(std::string_view text);

// A whole decimal number without sign or spaces, at most `max`.
InputValue<std::uint32_t> parse_count_text(std::string_view text, std::uint32_t max);

}  // namespace dovrel
