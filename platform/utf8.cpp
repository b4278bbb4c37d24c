/*
 * Turns UTF-8 into code points and back, one character at a time. decode_utf8 takes the length
 * from the lead byte, gathers six bits from each following byte and checks the value last.
 * append_utf8 chooses the length by the value and checks nothing: a surrogate becomes three bytes,
 * which decode_utf8 accepts only with surrogates set.
 */
#include "platform/utf8.h"

namespace dovrel {

std::optional<std::uint32_t> decode_utf8(std::string_view text, std::size_t& i, bool surrogates) {
  // The caller must see to it that i is below text.size().
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  std::uint32_t code = 0;
  std::uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(text[i++]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  // The bytes C0 80 decode to 0, below the minimum of 0x80 for two bytes, and are refused as
  // overlong.
  if (code < minimum || code > 0x10FFFF) return std::nullopt;
  if (!surrogates && is_surrogate(code)) return std::nullopt;
  return code;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace dovrel
