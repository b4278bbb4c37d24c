#include "platform/host_names.h"

#include <cstdint>
#include <cstdio>

#include "platform/utf8.h"

namespace dovrel {

HostNameUnits host_name_units(std::string_view name) {
  HostNameUnits result;
  result.units.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
#ifdef _WIN32
    // A lone surrogate of a wide name comes as its three-byte form; a pair never does.
    const auto code = decode_utf8(name, i, true);
    if (code && is_surrogate(*code)) {
      char unit[8];
      std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(*code));
      return {{}, std::string("its name holds U+") + unit +
                      ", half of a surrogate pair without its other half, which is no character"};
    }
#else
    const auto code = decode_utf8(name, i);
#endif
    if (!code) return {{}, "its name is not valid UTF-8"};
    if (*code == 0xFFFF) {
      return {{}, "its name holds U+FFFF, a noncharacter that FAT readers take for the padding "
                  "behind a long name's end, which a FAT volume can not hold"};
    }
    append_utf16(result.units, *code);
  }
  return result;
}

std::string escaped_host_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
#ifndef _WIN32
    // A backslash in a name is written twice, so that "a\\xff" is never taken for the escaped
    // byte of "a\xff". On Windows it separates folders and no name holds one.
    if (text[i] == '\\') {
      shown += "\\\\";
      ++i;
      continue;
    }
#endif
    if (decode_utf8(text, i)) {
      shown.append(text, start, i - start);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[start]));
      shown += escaped;
      i = start + 1;
    }
  }
  return shown;
}

}  // namespace dovrel
