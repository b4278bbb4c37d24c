/*
 * Converts text one character at a time through the code page 437 mapping; the way in stops at the
 * first character it cannot map.
 */
#include "fat/oem_text.h"

#include <cstdint>

#include "codepage/code_page_437.h"
#include "platform/utf8.h"

namespace dovrel {

std::optional<std::string> host_text_to_oem(std::string_view utf8) {
  std::string oem;
  oem.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto code = decode_utf8(utf8, i);
    // The range check comes before the cast below, which would cut U+10041 to 0x0041 and store an
    // "A".
    if (!code || *code > 0xFFFF) return std::nullopt;
    const std::uint8_t byte = unicode_to_oem(static_cast<std::uint16_t>(*code));
    if (byte == 0) return std::nullopt;  // no such character (an embedded NUL included)
    oem += static_cast<char>(byte);
  }
  return oem;
}

std::string oem_to_host_text(std::string_view oem) {
  std::string out;
  for (char c : oem) append_utf8(out, oem_to_unicode(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace dovrel
