#pragma once
// Small pieces of the texts that messages are made of, written the same way wherever a message
// is made: a name in double quotes, a number in hexadecimal.

#include <cstdint>
#include <string>
#include <string_view>

namespace dovrel {

// `text` in double quotes. Built by appending: GCC 12 reports a false -Wrestrict on the
// concatenation in optimised builds.
inline std::string quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '"';
  result += text;
  result += '"';
  return result;
}

// `value` as "0x" and upper-case hexadecimal digits, at least `digits` of them (leading zeros).
inline std::string hex_text(std::uint32_t value, int digits = 1) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), Digits[value & 0xF]);
    value >>= 4;
  } while (value != 0 || static_cast<int>(text.size()) < digits);
  return "0x" + text;
}

}  // namespace dovrel
