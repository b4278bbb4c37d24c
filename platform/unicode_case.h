#pragma once
// The case pairs names are compared and upper-cased with: a unit-to-unit rule on UTF-16, with no
// code page in it, shared by the engine's long names and the host listing's order.

#include <array>
#include <cstddef>
#include <cstdint>

namespace dovrel {

// Upper-case form of a UTF-16 unit through the 239 case pairs; others unchanged.
std::uint16_t unicode_upper(std::uint16_t unit);
// Upper-case form of a UTF-16 unit as long names are compared: the case pairs of unicode_upper
// but those that pair no letter with its capital (¡ with !, ¢ £ ¥ ¬ ¯ with their full-width
// forms, dotless ı with İ), which stay as they are. Readers tell those apart.
std::uint16_t long_name_upper(std::uint16_t unit);

inline constexpr std::size_t CasePairCount = 239;
// Parallel lists: lower-case unit k upper-cases to upper-case unit k. Both end in a 0 unit; the
// lower-case list ascends.
extern const std::array<std::uint16_t, CasePairCount + 1> unicode_lower_list;
extern const std::array<std::uint16_t, CasePairCount + 1> unicode_upper_list;

}  // namespace dovrel
