/*
 * Turns the results of a build into text in three forms: one sentence-like line, a table of
 * labelled lines, and a JSON object. All three read the same BuildSummary and change nothing, so
 * they can be called in any order. Small helpers format counts, byte sizes and volume ids, and the
 * stable error names go into the JSON of a build that generated nothing. Optional parts are left
 * out when their field is zero or empty.
 */
#include "builder/build_summary_text.h"

#include <cstdio>

#include "platform/json_text.h"

namespace dovrel {

namespace {

// Only exactly 1 takes the singular: "0 files", "1 file", "1,200 files".
std::string counted(std::uint64_t count, const char* one, const char* many) {
  return grouped_number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string grouped_number(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three. For 1234567 that is
    // at i = 1 (six left) and i = 4 (three left), giving 1,234,567; the test for i = 0 keeps
    // 123456 from starting with a comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// Below 1024 the count is exact; from there on it has one decimal in the largest fitting unit.
// 1536 bytes give 1 * 10 + (512 * 10 + 512) / 1024 = 15 tenths, shown as "1.5 KiB".
std::string byte_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return counted(bytes, "byte", "bytes");
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit_index = 0;
  std::uint64_t unit = 1024;
  // Tenths of the unit, rounded half up; computed in two parts so that nothing overflows.
  const auto tenths_of = [bytes](std::uint64_t size) {
    // The remainder is smaller than the unit, at most 2^60, so ten times it plus half a unit still
    // fits 64 bits; bytes * 10 would not for large counts.
    return bytes / size * 10 + ((bytes % size) * 10 + size / 2) / size;
  };
  std::uint64_t tenths = tenths_of(unit);
  // 1023.96 KiB rounds to 1024.0 KiB: that is 1.0 MiB.
  while (tenths >= 10240 && unit_index + 1 < std::size(units)) {
    // Each step works from the bytes again, not from the rounded tenths, so rounding errors do not
    // add up. The loop ends at EiB at the latest, where the largest 64-bit count reads "16.0 EiB".
    ++unit_index;
    unit *= 1024;
    tenths = tenths_of(unit);
  }
  return grouped_number(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit_index];
}

std::string volume_id_text(std::uint32_t id) {
  // Four digits, a dash, four digits and the closing zero fill the ten bytes exactly. Leading
  // zeros are kept: 0x1A2B3C4D gives "1A2B-3C4D" and 1 gives "0000-0001".
  char text[10];
  std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(id >> 16),
                static_cast<unsigned>(id & 0xFFFF));
  return text;
}

// Gives one line without a line end, with its numbers grouped for reading. It does not look at
// error_kind, so it suits only a build that generated an image.
std::string build_summary_text(const BuildSummary& summary) {
  std::string text = summary.fat_type + ", " + std::to_string(summary.cluster_bytes) +
                     "-byte clusters: " + grouped_number(summary.clusters_used) + " used, " +
                     grouped_number(summary.clusters_free) + " free; ";
  text += counted(summary.files, "file", "files") + ", " +
          counted(summary.folders, "folder", "folders") + ", " +
          byte_size_text(summary.bytes_copied) + " copied; ";
  text += "image " + grouped_number(summary.image_bytes) + " bytes";
  text += summary.checksum_added
              ? " (" + grouped_number(summary.image_bytes_with_checksum) + " with checksum)"
              : std::string(" (no checksum)");
  if (summary.stale_images_removed != 0) {
    text += "; " + counted(summary.stale_images_removed, "leftover temporary image",
                           "leftover temporary images") + " removed";
  }
  return text;
}

std::string summary_text(const BuildSummary& summary) {
  std::string text;
  // Names come already padded to 19 characters, the width of "leftovers removed: ", so that the
  // values line up; a new name needs the same padding.
  const auto line = [&text](const char* name, const std::string& value) {
    text += name;
    text += value;
    text += '\n';
  };
  line("files:             ", std::to_string(summary.files));
  line("folders:           ", std::to_string(summary.folders));
  line("bytes copied:      ", std::to_string(summary.bytes_copied));
  line("FAT type:          ", summary.fat_type);
  line("cluster size:      ", std::to_string(summary.cluster_bytes) + " bytes");
  if (!summary.size_chosen.empty()) {
    // Any value other than "target" gets the volume wording, so a further way of choosing a size
    // would need its own branch here.
    line("size chosen:       ", summary.size_chosen == "target"
                                    ? std::to_string(summary.target_mib) + " MiB, the smallest target size that holds the tree"
                                    : grouped_number(summary.declared_sectors * 512u) +
                                          " bytes, the smallest volume that holds the tree");
  }
  line("volume:            ", std::to_string(summary.declared_sectors) + " sectors");
  // The reserved sectors come first in a FAT volume and are numbered from 0, so their count is
  // also the sector where the first FAT starts.
  line("FATs:              ", std::to_string(summary.fat_copies) + " of " +
                                  std::to_string(summary.fat_sectors) + " sectors, from sector " +
                                  std::to_string(summary.reserved_sectors));
  // FAT32 has no fixed root directory and reports 0, so the line appears for FAT12 and FAT16 only.
  if (summary.root_entries != 0) line("root entries:      ", std::to_string(summary.root_entries));
  line("data area:         ", "from sector " + std::to_string(summary.data_start));
  line("volume id:         ", volume_id_text(summary.volume_id));
  if (summary.partition_type != 0) {
    char type[8];
    std::snprintf(type, sizeof type, "0x%02X", static_cast<unsigned>(summary.partition_type));
    line("partition:         ", std::string("1 (type ") + type + ") from sector " +
                                    std::to_string(summary.partition_start));
  }
  line("clusters used:     ", std::to_string(summary.clusters_used));
  line("clusters free:     ", std::to_string(summary.clusters_free));
  // Both lengths appear whether or not a checksum was appended; the checksum line further down
  // tells which one the file has.
  line("image length:      ", std::to_string(summary.image_bytes) + " bytes without checksum, " +
                                  std::to_string(summary.image_bytes_with_checksum) + " with");
  if (summary.excluded != 0) line("excluded:          ", std::to_string(summary.excluded));
  if (summary.checksum_added) {
    char value[16];
    std::snprintf(value, sizeof value, "0x%08X", static_cast<unsigned>(summary.checksum));
    line("checksum:          ", std::string(value) + " (appended)");
  } else {
    line("checksum:          ", "not appended");
  }
  // Only after a killed build: the lines scripts read otherwise stay as they were.
  if (summary.stale_images_removed != 0) {
    line("leftovers removed: ", std::to_string(summary.stale_images_removed) +
                                    " temporary images of builds that did not finish");
  }
  return text;
}

// Scripts read these names, so an existing one must not change. There is no default label, which
// lets compilers warn about an enumerator without a case. Internal leaves the switch and shares
// the last return with any value outside the enumeration.
const char* build_error_name(BuildError error) {
  switch (error) {
    case BuildError::InvalidRequest: return "invalid_request";
    case BuildError::SourceMissing: return "source_missing";
    case BuildError::SourceUnreadable: return "source_unreadable";
    case BuildError::OutputInSource: return "output_in_source";
    case BuildError::LabelRefused: return "label_refused";
    case BuildError::NoSpace: return "no_space";
    case BuildError::NameRefused: return "name_refused";
    case BuildError::OutputUnwritable: return "output_unwritable";
    case BuildError::Stopped: return "stopped";
    case BuildError::Internal: break;
  }
  return "internal";
}

std::string outcome_json(BuildOutcome outcome, const std::string& output_file,
                         const BuildSummary& summary, const std::string& error) {
  const bool generated = outcome == BuildOutcome::Generated;
  JsonObject json;
  json.flag("generated", generated)
      .flag("stopped", outcome == BuildOutcome::Stopped)
      .text("output", output_file);
  // A build without an image returns here, so the zeros of an unfilled summary are never given out
  // as results.
  if (!generated) {
    // The outcome decides first: a stopped build says "stopped" whatever error_kind holds, and a
    // failed one without a kind says "internal".
    const BuildError kind = outcome == BuildOutcome::Stopped
                                ? BuildError::Stopped
                                : summary.error_kind.value_or(BuildError::Internal);
    return json.text("error", error).text("error_kind", build_error_name(kind)).done();
  }
  json.number("files", summary.files)
      .number("folders", summary.folders)
      .number("bytes_copied", summary.bytes_copied)
      .text("fat_type", summary.fat_type)
      .number("cluster_bytes", summary.cluster_bytes)
      .number("clusters_used", summary.clusters_used)
      .number("clusters_free", summary.clusters_free)
      .number("image_bytes", summary.image_bytes)
      .number("image_bytes_with_checksum", summary.image_bytes_with_checksum)
      .flag("checksum_added", summary.checksum_added);
  // The key is missing when no checksum was appended, so a reader can not take the default 0 for a
  // real one. The value is a decimal number here but hexadecimal in summary_text().
  if (summary.checksum_added) json.number("checksum", summary.checksum);
  // The MiB fields are signed and must not be negative: the cast would turn -1 into a huge number.
  json.text("label", summary.label)
      .number("size_mib", static_cast<std::uint64_t>(summary.target_mib))
      .number("offset_mib", static_cast<std::uint64_t>(summary.offset_mib))
      .number("usable_mib", static_cast<std::uint64_t>(summary.usable_mib))
      .number("declared_sectors", summary.declared_sectors)
      .number("declared_bytes", summary.declared_sectors * 512u)
      .flag("full_size", summary.full_size)
      .number("output_bytes", summary.output_bytes)
      .number("excluded", summary.excluded)
      .number("fats", summary.fat_copies)
      .number("fat_sectors", summary.fat_sectors)
      .number("reserved_sectors", summary.reserved_sectors)
      .number("root_entries", summary.root_entries)
      .number("data_start_sector", summary.data_start)
      .text("volume_id", volume_id_text(summary.volume_id));
  if (!summary.size_chosen.empty()) json.text("size_chosen", summary.size_chosen);
  // Both partition keys depend on the type, because a start sector means nothing without a
  // partition table.
  if (summary.partition_type != 0) {
    json.number("partition_type", summary.partition_type)
        .number("partition_start_sector", summary.partition_start);
  }
  if (summary.stale_images_removed != 0) {
    json.number("stale_images_removed", summary.stale_images_removed);
  }
  return json.done();
}

}  // namespace dovrel
