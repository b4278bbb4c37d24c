#include "platform/host_names.h"

#include <cstdint>

#include "fat/codepage/code_page_437.h"

namespace dovrel {

namespace {

// Decodes one UTF-8 character at `i`; none for a malformed or overlong sequence.
std::optional<std::uint32_t> decode_utf8(std::string_view text, std::size_t& i) {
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
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return code;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::optional<std::string> host_text_to_oem(std::string_view utf8) {
  std::string oem;
  oem.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto code = decode_utf8(utf8, i);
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
