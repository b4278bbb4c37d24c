#pragma once
// The summary of a build as text: one line for the dialogs' result line, and the command line's
// --summary lines and --json object.

#include <cstdint>
#include <string>

#include "builder/build_progress.h"

namespace dovrel {

// For example: "FAT16, 2048-byte clusters: 130 used, 7,812 free; 12 files, 3 folders, 1.2 MiB
// copied; image 1,081,344 bytes (1,081,348 with checksum)". Fixed separators, whatever the
// host's locale, so that scripts and tests can read it.
std::string build_summary_text(const BuildSummary& summary);

// A whole number with a comma between groups of three digits: 7812 gives "7,812".
std::string grouped_number(std::uint64_t value);

// A byte count for people: "512 bytes" below 1 KiB, else one decimal of the largest binary unit
// that keeps it at 1 or more ("1.2 MiB", "4.0 GiB").
std::string byte_size_text(std::uint64_t bytes);

// A volume serial number as readers show it: "1A2B-3C4D".
std::string volume_id_text(std::uint32_t id);

// The summary as the command's --summary prints it, one "name: value" line each.
std::string summary_text(const BuildSummary& summary);
// The outcome as the command's --json prints it: one object on one line.
std::string outcome_json(BuildOutcome outcome, const std::string& output_file,
                         const BuildSummary& summary, const std::string& error);

}  // namespace dovrel
