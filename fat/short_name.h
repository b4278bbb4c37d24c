#pragma once
// A short name as a directory entry holds it: 8 bytes of body and 3 of extension, padded with
// spaces, in code page 437 ("README  TXT"); and how a name gets its short name in a folder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "fat/fs_result.h"

namespace dovrel {

inline constexpr std::size_t ShortNameBytes = 11;
using ShortName = std::array<std::uint8_t, ShortNameBytes>;
using ShortNameSet = std::set<ShortName>;

// Numbered aliases run from "~1" to "~99"; a name whose aliases are all in use is refused.
inline constexpr std::uint32_t MaxAliasSequence = 99;

// Whether a folder holds or keeps back a short name: Ok when it does, NoFile when it is free,
// anything else a failure that ends the choice.
using ShortNameInUse = std::function<FsResult(const ShortName&)>;

// The short name that one name (a path segment, in code page 437 or UTF-16) owns: the short name made from
// it, when that spells it (short_name_spells). None for a name that owns none (it would take a
// numbered alias, or its short name only where nobody else wants it) or that is not valid.
std::optional<ShortName> owned_short_name(const std::string& segment);
std::optional<ShortName> owned_short_name(const std::u16string& segment);

// What the engine stores for one name in a folder.
struct StoredName {
  std::u16string name;  // the name a reader shows
  bool long_name = false;  // written with long-name entries
  ShortName short_name{};
  std::uint8_t case_flags = 0;
};

// How the engine stores `segment` (one path segment) in a folder whose short names `in_use`
// tells: the short name made from it, or the numbered alias the build picks (with every alias
// in use, the last one, which the build refuses). None for a name the engine refuses, "." or "..".
std::optional<StoredName> stored_name(const std::u16string& segment, const ShortNameInUse& in_use);

}  // namespace dovrel
