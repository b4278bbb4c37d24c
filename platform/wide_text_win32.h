#pragma once
// What the Windows side of the platform layer shares: paths are UTF-8 in Dovrel and UTF-16 in
// the wide API, and every failure is described in the system's own words.

#include <string>
#include <string_view>

namespace dovrel {

// UTF-16 from UTF-8. A surrogate written on its own as three bytes (as utf8_from_wide writes a
// lone one) comes back as that unit, so that every name a folder holds can be opened again.
// False when the text is not of that form.
bool wide_from_utf8(std::string_view utf8, std::wstring& wide);

// UTF-8 from UTF-16; a lone surrogate is kept as its three-byte form.
std::string utf8_from_wide(std::wstring_view wide);

struct WidePath {
  std::wstring path;
  unsigned long error = 0;  // a system error code when the path cannot be formed
};

// The form of a host path to hand to the wide API: made absolute and prefixed with \\?\, so that
// it is not limited to 260 characters and its names are taken as spelt.
WidePath wide_host_path(const std::string& path);

// The system's description of an error code, without the line break it ends with.
std::string system_message(unsigned long code);

}  // namespace dovrel
