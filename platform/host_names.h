#pragma once
// Host names are UTF-8 (on Windows, UTF-8 that keeps a lone surrogate of the wide name); the
// engine takes them as UTF-16 (the volume label's code page 437 bytes: fat/oem_text.h).

#include <optional>
#include <string>
#include <string_view>

namespace dovrel {

// A host name as the UTF-16 units of a long name, unit for unit: no normalisation, no case
// change; a character beyond U+FFFF becomes a surrogate pair. `problem` says why there are none:
// the name is not valid UTF-8 (on Linux), it holds a surrogate that is half of no pair (a
// Windows name may), or it holds U+FFFF, which a long name can not carry: readers take that
// unit for the padding behind the name.
struct HostNameUnits {
  std::u16string units;
  std::string problem;  // empty when `units` is the name
};
HostNameUnits host_name_units(std::string_view name);

// The text with every byte that is not part of a UTF-8 character written as \xNN, so that a name
// that is not UTF-8 can be shown (and put into JSON) with its bytes; a backslash, which no name
// holds on Windows, is written as \\ elsewhere. Every message that names a host file shows it so.
std::string escaped_host_text(std::string_view text);

}  // namespace dovrel
