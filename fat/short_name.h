#pragma once
// A short name as a directory entry holds it: 8 bytes of body and 3 of extension, padded with
// spaces, in code page 437 ("README  TXT").

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>

namespace dovrel {

inline constexpr std::size_t ShortNameBytes = 11;
using ShortName = std::array<std::uint8_t, ShortNameBytes>;
using ShortNameSet = std::set<ShortName>;

}  // namespace dovrel
