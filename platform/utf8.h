#pragma once
// UTF-8, the text of host names, messages and JSON, read and written one character at a time;
// and UTF-16, the text of long names and wide Windows names, where a character beyond U+FFFF is a
// pair of surrogates: a high one (U+D800 to U+DBFF), then a low one (U+DC00 to U+DFFF).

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

constexpr bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool is_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The character a high and a low surrogate stand for together.
constexpr std::uint32_t surrogate_pair_code(std::uint32_t high, std::uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends the UTF-16 form of `code` (at most U+10FFFF) to a string of 16-bit units (a
// std::u16string, or a std::wstring on Windows): one unit, or a surrogate pair beyond U+FFFF.
template <typename Units>
void append_utf16(Units& out, std::uint32_t code) {
  using Unit = typename Units::value_type;
  if (code < 0x10000) {
    out += static_cast<Unit>(code);
  } else {
    code -= 0x10000;
    out += static_cast<Unit>(0xD800 + (code >> 10));
    out += static_cast<Unit>(0xDC00 + (code & 0x3FF));
  }
}

}  // namespace dovrel
