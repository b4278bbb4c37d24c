/*
 * Writes control characters as escapes and copies other text. visible_text handles ASCII by the
 * byte and decodes from 0x80 up, where a C1 character takes two bytes. visible_lines cuts at the
 * line breaks first, since visible_text would write them out as \n.
 */
#include "platform/visible_text.h"

#include <cstdio>

#include "platform/utf8.h"

namespace dovrel {

namespace {

// Null means that the byte has no short name, and the caller writes it in hexadecimal.
const char* named_escape(unsigned char byte) {
  switch (byte) {
    case 0x07: return "\\a";
    case 0x08: return "\\b";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0B: return "\\v";
    case 0x0C: return "\\f";
    case 0x0D: return "\\r";
    case 0x1B: return "\\e";
    default: return nullptr;
  }
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      if (const char* name = named_escape(byte)) {
        result += name;
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        result += escaped;
      }
      ++i;
      continue;
    }
    if (byte < 0x80) {
      result += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t start = i;
    const std::optional<std::uint32_t> code = decode_utf8(text, i);
    if (code && *code >= 0x80 && *code <= 0x9F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*code));
      result += escaped;
    } else if (code) {
      result.append(text, start, i - start);
    } else {
      // Not UTF-8: the byte goes as it is (the terminal shows its replacement character).
      result += static_cast<char>(byte);
      // decode_utf8 may have gone past several bytes; only the first is copied, and the next is
      // looked at afresh.
      i = start + 1;
    }
  }
  return result;
}

std::string visible_lines(std::string_view text) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       start = end + 1, end = text.find('\n', start)) {
    result += visible_text(text.substr(start, end - start));
    result += '\n';
  }
  // The rest behind the last break may be empty: for "a\n" start equals the size, and nothing is
  // added.
  return result + visible_text(text.substr(start));
}

}  // namespace dovrel
