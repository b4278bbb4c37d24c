#pragma once
// UTF-8, the text of host names, messages and JSON, read and written one character at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovrel {

// The character at `i`, which then stands behind it; none for a malformed, overlong or
// out-of-range sequence (`i` then stands somewhere inside it). A surrogate (U+D800 to U+DFFF)
// counts as a character only when `surrogates` is set.
std::optional<std::uint32_t> decode_utf8(std::string_view text, std::size_t& i,
                                         bool surrogates = false);

// Appends the UTF-8 form of `code` (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code);

}  // namespace dovrel
