// Holds the images that today's build makes of a few small fixed trees, as SHA-256 of the image
// file: a change meant to make the build faster must not change a single byte of what it writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builder/image_build_request.h"
#include "tests/support/build_notifiers.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/sha256.h"
#include "tests/support/pattern.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

namespace fs = std::filesystem;
using testing::FixedClock;
using testing::TempFolder;
using testing::write_host_file;

// Nested folders, long names, names that need numbered aliases, an empty file and folder, files
// of a few clusters with a partial last sector, mixed letter case.
void make_golden_tree(const fs::path& root) {
  write_host_file(root / "README.TXT", "hello\n");
  write_host_file(root / "empty.dat", "");
  write_host_file(root / "MixedCase.Txt", "case flags\n");
  write_host_file(root / "lower.txt", "lower\n");
  write_host_file(root / "A long file name with spaces.text", testing::xorshift_text(5000, 1));
  write_host_file(root / "docs" / "manual" / "chapter one.txt", testing::xorshift_text(1234, 2));
  write_host_file(root / "docs" / "manual" / "chapter two.txt", testing::xorshift_text(17000, 3));
  write_host_file(root / "docs" / "index.htm", "<html></html>\n");
  for (int i = 1; i <= 7; ++i) {
    write_host_file(root / "firmware" / ("firmware_image_part_" + std::to_string(i) + ".bin"),
                    testing::xorshift_text(static_cast<std::size_t>(300 * i + 511), 10 + i));
  }
  write_host_file(root / "firmware" / "bootloader.bin", testing::xorshift_text(40 * 1024 + 7, 30));
  fs::create_directories(root / "empty folder");
}

struct GoldenCase {
  const char* name;
  const char* target_mib;
  const char* label;
  const char* offset_mib;
  bool checksum;
  const char* sha256;
};

void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << golden.name; }

class GoldenImage : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenImage, IsByteForByteTheRecordedImage) {
  const GoldenCase& golden = GetParam();
  FixedClock clock;
  TempFolder source;
  TempFolder output;
  make_golden_tree(source.path());

  ImageBuildRequest request;
  request.source_folder = source.path().string();
  request.output_file = output.file("golden.img");
  request.target_size_text = golden.target_mib;
  request.volume_label = golden.label;
  request.start_offset_text = golden.offset_mib;
  request.add_checksum = golden.checksum;
  testing::ErrorText notifier;
  ASSERT_TRUE(make_image(request, notifier)) << notifier.errors;
  EXPECT_EQ(testing::sha256_of_file(request.output_file), golden.sha256);
}

// FAT12 at 4 MiB behind a 3 MiB offset (1 MiB usable), FAT16 at 4 MiB (3 MiB usable), FAT32 at
// 64 MiB and at 1024 MiB.
INSTANTIATE_TEST_SUITE_P(
    Trees, GoldenImage,
    ::testing::Values(
        GoldenCase{"Fat12", "4", "MERIDOX", "3", false,
                   "0d337ba07cd8bd905c3df1231bc15b5448ae9997a0349b8f872119b93ef6f0fc"},
        GoldenCase{"Fat16", "4", "MERIDOX", "1", false,
                   "d4f74ba83d2e2838a5c1a870cd3894dcd5fd5145f71abed52065d33189c94a80"},
        GoldenCase{"Fat16Checksum", "4", "MERIDOX", "1", true,
                   "1880381c3b49522b970821222a0f1cdb3a15ca7219c84286e303a0c4f3e59ea7"},
        GoldenCase{"Fat32SmallLabelOffset", "64", "GOLDEN", "2", true,
                   "98a6c6449dc91ce2b69f03fb8d4f76adbf6458c9ce4e0753781d76c473acdcfe"},
        GoldenCase{"Fat32SmallNoLabel", "64", "", "0", false,
                   "14dbdc8dbbc9c8ef223936220c7962ad6d6e05c02998fa9a742117972149b961"},
        GoldenCase{"Fat32", "1024", "FW 2", "1", false,
                   "a4882f5fb4f942783281a9b4dabba31bfcbffdc9957701fa703eb839ff8d11b4"},
        GoldenCase{"Fat32Checksum", "1024", "", "3", true,
                   "aab4ebe9c80c85ac383f1cf3484c65246df4c782848d590c67b8816faec60aba"}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dovrel
