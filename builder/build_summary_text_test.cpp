// The summary line of a generated image, and the numbers in it.

#include "builder/build_summary_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dovrel {
namespace {

TEST(SummaryNumbers, GroupedByThousands) {
  // The cases sit on the edges of the grouping: 999 to 1000 brings the first comma, 100000 has a
  // full leading group that must get no comma before it, and the largest 64-bit value needs six.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},           {7, "7"},           {999, "999"},
      {1000, "1,000"},    {7812, "7,812"},    {1081344, "1,081,344"},
      {100000, "100,000"}, {18446744073709551615ull, "18,446,744,073,709,551,615"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(grouped_number(value), text) << value;
}

TEST(SummaryNumbers, ByteSizesInBinaryUnits) {
  // The decimal is rounded, not cut: 32112 MiB is 31.359 GiB and reads 31.4. A single byte takes
  // the singular.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1,023 bytes"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1024 * 1024 - 1, "1.0 MiB"},  // 1023.999 KiB rounds up into the next unit
      {1258291, "1.2 MiB"},
      {4ull << 30, "4.0 GiB"},
      {32112ull << 20, "31.4 GiB"},
      {5ull << 40, "5.0 TiB"},
      {18446744073709551615ull, "16.0 EiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
}

// One summary is changed step by step, so a field not set again keeps its earlier value: the 130
// used clusters show up in the second text too.
TEST(SummaryLine, SaysWhatTheImageHolds) {
  BuildSummary summary;
  summary.files = 12;
  summary.folders = 3;
  summary.bytes_copied = 1258291;
  summary.fat_type = "FAT16";
  summary.cluster_bytes = 2048;
  summary.clusters_used = 130;
  summary.clusters_free = 7812;
  summary.image_bytes = 1081344;
  summary.image_bytes_with_checksum = 1081348;
  summary.checksum_added = true;
  EXPECT_EQ(build_summary_text(summary),
            "FAT16, 2048-byte clusters: 130 used, 7,812 free; 12 files, 3 folders, 1.2 MiB "
            "copied; image 1,081,344 bytes (1,081,348 with checksum)");

  summary.files = 1;
  summary.folders = 1;
  summary.bytes_copied = 9;
  summary.fat_type = "FAT32";
  summary.cluster_bytes = 16384;
  // The size with checksum still holds 1081348 here; this flag alone must keep it out of the text.
  summary.checksum_added = false;
  EXPECT_EQ(build_summary_text(summary),
            "FAT32, 16384-byte clusters: 130 used, 7,812 free; 1 file, 1 folder, 9 bytes copied; "
            "image 1,081,344 bytes (no checksum)");

  // Zero counts are still printed, and in the plural.
  summary.files = 0;
  summary.folders = 0;
  summary.bytes_copied = 0;
  EXPECT_NE(build_summary_text(summary).find("; 0 files, 0 folders, 0 bytes copied;"),
            std::string::npos);

  // Leftovers of killed builds that this build removed, only when there were any.
  summary.stale_images_removed = 2;
  const std::string with_leftovers = build_summary_text(summary);
  // Cutting at the last separator also pins the leftovers clause to the end of the line.
  EXPECT_EQ(with_leftovers.substr(with_leftovers.rfind("; ")),
            "; 2 leftover temporary images removed");
  EXPECT_NE(summary_text(summary).find("leftovers removed: 2 "), std::string::npos);
  // The closing brace in the searched text pins the field as the object's last.
  EXPECT_NE(outcome_json(BuildOutcome::Generated, "nand.img", summary, {})
                .find(",\"stale_images_removed\":2}"),
            std::string::npos);
  summary.stale_images_removed = 0;
  EXPECT_EQ(summary_text(summary).find("leftovers"), std::string::npos);
  EXPECT_EQ(outcome_json(BuildOutcome::Generated, "nand.img", summary, {}).find("stale"),
            std::string::npos);
}

}  // namespace
}  // namespace dovrel
