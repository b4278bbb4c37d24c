#pragma once
// The inputs a build takes where the user gives none: what both dialogs show at their first
// start, and what the command line builds without --size, --label and --offset.

namespace dovrel {

inline constexpr char DefaultTargetSizeText[] = "4";  // MiB, the first of the size list
inline constexpr char DefaultVolumeLabel[] = "MERIDOX";
inline constexpr char DefaultStartOffsetText[] = "1";  // MiB
inline constexpr bool DefaultAddChecksum = false;

}  // namespace dovrel
