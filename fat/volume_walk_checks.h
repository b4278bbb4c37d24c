#pragma once
// The volume walk's checks of what one entry holds, and the texts of the problems they find;
// the walk itself (volume_walk.cpp) follows folders and chains and files what these say under
// the entry's path.

#include <cstdint>
#include <string>
#include <vector>

#include "fat/fat_volume.h"
#include "fat/long_name_run.h"

namespace dovrel::walk_check {

// The short name as the directory holds it, for names and messages: "README  TXT" shows as
// "README.TXT", lower-cased where the case flags say so.
std::u16string short_name_shown(const std::uint8_t* name, std::uint8_t case_flags);

// A name of the volume quoted for a message, in UTF-8.
std::string quoted_text(const std::u16string& name);

// Whether a long name holds a unit the engine refuses.
bool long_name_unit_refused(char16_t unit);

// What a broken long-name run is reported as, under its short entry.
const char* long_name_fault_text(LongNameFault fault);

// What is wrong with the fields of a short entry itself (name, attributes, case flags, cluster
// half, time stamps), one text each, in that order.
std::vector<std::string> short_entry_problems(const FatVolume& volume, const std::uint8_t* entry,
                                              std::uint8_t case_flags);

// What is wrong with the dot entry at `index` of a folder, "" when nothing: a dot entry belongs
// first and second in a folder that is not the root, "." naming the folder, ".." its parent.
std::string dot_entry_problem(const FatVolume& volume, const std::uint8_t* entry,
                              std::uint32_t index, bool root, std::uint32_t own_cluster,
                              std::uint32_t parent_cluster);

}  // namespace dovrel::walk_check
