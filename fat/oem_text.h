#pragma once
// Text between the host (UTF-8) and the volume's code page 437, as the volume label holds it.

#include <optional>
#include <string>
#include <string_view>

namespace dovrel {

// The code page 437 form of a UTF-8 text; none when it is not valid UTF-8 or holds a character
// that code page 437 lacks. Never a silently changed name.
std::optional<std::string> host_text_to_oem(std::string_view utf8);

// The UTF-8 form of code page 437 text (for messages).
std::string oem_to_host_text(std::string_view oem);

}  // namespace dovrel
