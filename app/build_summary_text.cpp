/*
 * Turns the figures of a build into one line of text: FAT type and clusters, what was copied, then
 * the image length with or without its checksum. build_summary_text joins the parts; its counts
 * pass through grouped_number and the copied bytes through byte_size_text, which gives a plain
 * count below 1024. No state is kept between calls.
 */
#include "app/build_summary_text.h"

namespace dovrel {

namespace {

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return grouped_number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string grouped_number(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is left, but not in front: 1234567 gets one
    // before index 1 and one before index 4, so 1,234,567.
    if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string byte_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return counted(bytes, "byte", "bytes");
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit_index = 0;
  std::uint64_t unit = 1024;
  // Tenths of the unit, rounded half up; computed in two parts so that nothing overflows.
  const auto tenths_of = [bytes](std::uint64_t size) {
    // For 1536 bytes in KiB: 1 * 10 + (512 * 10 + 512) / 1024 = 15, shown as 1.5. The remainder
    // stays below 2^60, so ten times it still fits in 64 bits.
    return bytes / size * 10 + ((bytes % size) * 10 + size / 2) / size;
  };
  std::uint64_t tenths = tenths_of(unit);
  // 1023.96 KiB rounds to 1024.0 KiB: that is 1.0 MiB.
  while (tenths >= 10240 && unit_index + 1 < std::size(units)) {
    ++unit_index;
    unit *= 1024;
    tenths = tenths_of(unit);
  }
  return grouped_number(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit_index];
}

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
  return text;
}

}  // namespace dovrel
