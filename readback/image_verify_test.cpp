// Images made by the real build are read back and hold, on every FAT kind, with and without a
// checksum and a source folder; one damaged image per fault names the fault and its path.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "builder/image_build_request.h"
#include "device/image_device.h"
#include "device/image_reader.h"
#include "fat/fat_volume.h"
#include "fat/long_name.h"
#include "fat/volume_mount.h"
#include "fat/volume_walk.h"
#include "platform/little_endian.h"
#include "readback/image_verify.h"
#include "tests/support/build_notifiers.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/image_patch.h"
#include "tests/support/pattern.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

namespace fs = std::filesystem;
using testing::FixedClock;
using testing::TempFolder;
using testing::write_host_file;
using testing::ImageBytes;
using testing::Layout;
using testing::read_layout;
using testing::fat_entry;
using testing::set_fat_entry;
using testing::end_of_chain;
using testing::nth_cluster;
using testing::free_cluster;
using testing::entry_position;

// Long names, numbered aliases, lower-case short names, an empty file and folder, files of
// several clusters, nested folders: 8 files (19,250 bytes) in 3 folders.
void make_verify_tree(const fs::path& root) {
  // The sizes are repeated in TreeBytes and in the texts of the damage cases, so a change here has
  // to be carried there.
  write_host_file(root / "README.TXT", "hello\n");
  write_host_file(root / "empty.dat", "");
  write_host_file(root / "lower.txt", "lower\n");
  // Each generated file has a seed of its own, the second argument.
  write_host_file(root / "A long file name.text", testing::xorshift_text(5000, 1));
  write_host_file(root / "Big.bin", testing::xorshift_text(9000, 2));
  write_host_file(root / "docs" / "manual" / "chapter one.txt", testing::xorshift_text(1234, 3));
  write_host_file(root / "docs" / "manual" / "chapter two.txt", testing::xorshift_text(3990, 4));
  write_host_file(root / "docs" / "index.htm", "<html></html>\n");  // 14 bytes
  // No file brings this folder into being, so it is made explicitly. With docs and docs/manual it
  // makes up the three folders.
  fs::create_directories(root / "empty folder");
}
constexpr std::uint64_t TreeFiles = 8;
constexpr std::uint64_t TreeFolders = 3;
// One term for each file in the order the tree writes them, 19,250 in all.
constexpr std::uint64_t TreeBytes = 6 + 0 + 6 + 5000 + 9000 + 1234 + 3990 + 14;

// A short name as the walk shows it without case flags: "ALONGF~1TEX" as "ALONGF~1.TEX".
std::string shown(const ShortName& name) {
  // The blanks at the end are cut from both parts. If a part is all blanks, find_last_not_of gives
  // npos, npos + 1 wraps to 0 and the whole part is erased, which then leaves out the dot.
  std::string text(name.begin(), name.begin() + 8);
  text.erase(text.find_last_not_of(' ') + 1);
  std::string extension(name.begin() + 8, name.end());
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? text : text + "." + extension;
}

// The buffer has room for "0x", five digits and the closing zero. The callers pass the one-byte
// checksum of a short name, at most 0xFF, and no leading zeros are written.
std::string hex8(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

using testing::joined_lines;

// Builds `source` into `image` as the command line would, a volume labelled `label`.
void build_into(const fs::path& source, const std::string& image, const char* target_mib,
                const char* offset_mib, const char* label, bool checksum) {
  ImageBuildRequest request;
  request.source_folder = source.string();
  request.output_file = image;
  request.target_size_text = target_mib;
  request.volume_label = label;
  request.start_offset_text = offset_mib;
  request.add_checksum = checksum;
  testing::ErrorText notifier;
  // A fatal failure returns from this function only. A test that has to stop as well wraps the
  // call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(make_image(request, notifier)) << notifier.errors;
}

// A tree and its image, built once per test.
class BuiltImage {
 public:
  BuiltImage(const char* target_mib, const char* offset_mib, bool checksum)
      : image_(output_.file("built.img")), checksum_(checksum) {
    make_verify_tree(source_.path());
    build_into(source_.path(), image_, target_mib, offset_mib, "VERIFY", checksum);
  }

  const std::string& image() const { return image_; }
  std::string source() const { return source_.path().string(); }
  fs::path source_path() const { return source_.path(); }
  // The 4 checksum bytes are no part of the volume and must not be counted when its layout is
  // read.
  std::uint64_t volume_bytes() const {
    return fs::file_size(image_) - (checksum_ ? 4 : 0);
  }
  // Read from the file anew at each call, so it shows the image as it is at that moment.
  Layout layout() const { return read_layout(image_, volume_bytes()); }

  // Without the source the folder's path stays empty, and verify_image then only reads the files
  // through.
  ImageVerifyReport verify(bool with_source, bool checksum) const {
    ImageVerifyRequest request;
    request.image_file = image_;
    if (with_source) request.source_folder = source();
    request.checksum = checksum;
    return verify_image(request);
  }

 private:
  // The order of these members matters, as they are set up from top to bottom: the clock has to be
  // fixed before the constructor builds, and image_ takes its path from output_.
  FixedClock clock_;
  TempFolder source_;
  TempFolder output_;
  std::string image_;
  bool checksum_;
};

// ------------------------------------------------------------------ good images

struct GoodCase {
  const char* name;
  const char* target_mib;
  const char* offset_mib;
  bool checksum;
  FatKind kind;
};

// Found by gtest when it prints a parameter; without it a failure would show the struct's raw
// bytes.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class GoodImage : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodImage, HoldsAloneAndAgainstItsSource) {
  const GoodCase& c = GetParam();
  BuiltImage built(c.target_mib, c.offset_mib, c.checksum);
  // Makes sure that the case still tests the kind it is named after, should the build choose
  // another FAT for this size.
  EXPECT_EQ(static_cast<int>(built.layout().kind), static_cast<int>(c.kind));
  // Both rounds use one image, first reading the files alone, then comparing them with the source.
  for (const bool with_source : {false, true}) {
    const ImageVerifyReport report = built.verify(with_source, c.checksum);
    EXPECT_TRUE(report.verified()) << joined_lines(report.problems);
    EXPECT_TRUE(report.warnings.empty()) << joined_lines(report.warnings);
    EXPECT_EQ(report.files, TreeFiles);
    EXPECT_EQ(report.folders, TreeFolders);
    EXPECT_EQ(report.bytes, TreeBytes);
  }
}

// The volume is the target less the offset: 4 - 3 = 1 MiB is 2048 sectors, too few clusters for
// anything but FAT12; 31 MiB gives FAT16 and 1023 MiB FAT32. gtest builds the test names from
// `name`, so these must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, GoodImage,
    ::testing::Values(GoodCase{"Fat12", "4", "3", false, Fat12},
                      GoodCase{"Fat12Checksum", "4", "3", true, Fat12},
                      GoodCase{"Fat16", "32", "1", false, Fat16},
                      GoodCase{"Fat16Checksum", "32", "1", true, Fat16},
                      GoodCase{"Fat32", "1024", "1", false, Fat32},
                      GoodCase{"Fat32Checksum", "1024", "1", true, Fat32}),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

// A path from UTF-8 on every host (a plain string is the ANSI code page's on Windows).
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Names are compared with the source unit for unit, in UTF-16: names in any script verify, and
// so do the pairs whose alias passes over a short name an 8.3 name of the folder owns; a name
// the source now spells otherwise (NFC where the image holds NFD) is missing and left over.
TEST(VerifyNames, ComparedWithTheSourceUnitForUnit) {
  FixedClock clock;
  TempFolder source;
  TempFolder output;
  // The same letter in two spellings: e with the combining accent U+0301, and the single U+00E9.
  // The literals are split because the c that follows is a hex digit and would be drawn into the
  // escape.
  const std::string nfd = "e\xCC\x81" "cole.txt";
  const std::string nfc = "\xC3\xA9" "cole.txt";
  // The emoji takes two UTF-16 units. RESUME.TXT and LONGFI~1.TXT own their short names, so the
  // longer names beside them must be given other aliases, in the build and in the check alike.
  for (const std::string& name :
       {std::string("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"),
        std::string("\xE6\x97\xA5\xE6\x9C\xAC.txt"), std::string("emoji \xF0\x9F\x98\x80.txt"),
        std::string("RESUME.TXT"), std::string("r\xC3\xA9sum\xC3\xA9.txt"),
        std::string("longfilename.txt"), std::string("LONGFI~1.TXT"), nfd}) {
    // Each file holds its own name, so no two of them have the same contents.
    write_host_file(source.path() / "sub" / utf8_path(name), name);
  }
  const std::string image = output.file("names.img");
  ASSERT_NO_FATAL_FAILURE(build_into(source.path(), image, "32", "1", "NAMES", false));

  ImageVerifyRequest verify;
  verify.image_file = image;
  verify.source_folder = source.path().string();
  ImageVerifyReport report = verify_image(verify);
  EXPECT_TRUE(report.verified()) << joined_lines(report.problems);
  EXPECT_EQ(report.files, 8u);

  // Only the source changes; the image still holds the old spelling.
  fs::rename(source.path() / "sub" / utf8_path(nfd), source.path() / "sub" / utf8_path(nfc));
  report = verify_image(verify);
  EXPECT_FALSE(report.verified());
  // Exactly two lines, in this order: a folder's left-over entries are reported after all of its
  // host entries have been looked up.
  ASSERT_EQ(report.problems.size(), 2u) << joined_lines(report.problems);
  // rfind from position 0 tests for a prefix. The rest of the line is a host path in the temporary
  // folder.
  EXPECT_EQ(report.problems[0].rfind("/sub/" + nfc + ": missing in the image (in the source: ", 0),
            0u) << report.problems[0];
  EXPECT_EQ(report.problems[1], "/sub/" + nfd + ": in the image but not in the source folder");
}

TEST(VerifySummary, CountsFilesFoldersAndBytes) {
  // The report is filled by hand and no image is read. One file takes the singular, and with
  // partition at 0 no partition is mentioned.
  ImageVerifyRequest request;
  request.image_file = "nand.img";
  ImageVerifyReport report;
  report.files = 1;
  report.folders = 2;
  report.bytes = 19249;
  EXPECT_EQ(verify_summary(request, report), "\"nand.img\" verified: 1 file, 2 folders, 19249 bytes");
}

// ------------------------------------------------------------------ damaged images

struct Damage {
  const char* name;
  const char* target_mib;  // 4 (offset 3): FAT12, 32: FAT16, 1024: FAT32
  bool checksum;
  bool with_source;
  // Gets the open image, the layout from before the damage, and the built image, through which a
  // case can change the source folder instead.
  std::function<void(ImageBytes&, const Layout&, const BuiltImage&)> damage;
  const char* expected;  // one problem line is exactly this, with {C} for a cluster noted below
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class DamagedImage : public ::testing::TestWithParam<Damage> {};

// Clusters named in the expected text are found by the damage and put in here.
std::map<std::string, std::string> noted;

std::string expand_noted(std::string text) {
  for (const auto& [key, value] : noted) {
    // Searches from the start again after each replacement, so a key used twice is filled in
    // twice, as {A} in FatLoopFat32. A value must not contain its own key, or the loop would not
    // end.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

TEST_P(DamagedImage, IsRefusedNamingTheFault) {
  const Damage& d = GetParam();
  // The notes are shared by all cases, so those of the case before are dropped first.
  noted.clear();
  const std::string target = d.target_mib;
  // The 4 MiB target needs the offset of 3 to come out as FAT12; the others use 1, as the good
  // images do.
  BuiltImage built(d.target_mib, target == "4" ? "3" : "1", d.checksum);
  {
    // The image has to hold before it is damaged; otherwise the fault found below could have been
    // there from the start.
    const ImageVerifyReport before = built.verify(d.with_source, d.checksum);
    ASSERT_TRUE(before.verified()) << joined_lines(before.problems);
  }
  ImageBytes bytes(built.image());
  // The layout is handed over as it was before the damage, so positions and clusters are those of
  // the sound image.
  d.damage(bytes, built.layout(), built);
  const ImageVerifyReport report = built.verify(d.with_source, d.checksum);
  EXPECT_FALSE(report.verified());
  const std::string expected = expand_noted(d.expected);
  bool found = false;
  // One damage may bring several lines with it, so the expected line only has to be among them,
  // but letter for letter.
  for (const std::string& line : report.problems) found = found || line == expected;
  EXPECT_TRUE(found) << "expected: " << expected << "\ngot:\n" << joined_lines(report.problems);
}

const char* const Big = "/Big.bin";  // 9000 bytes: 18 clusters of 512, 3 of 4096

void note_cluster(const char* key, std::uint32_t cluster) { noted[key] = std::to_string(cluster); }

// Cluster numbers depend on how the build lays out the volume. The cases look them up and note
// them under keys in braces instead of writing them into the expected text.
INSTANTIATE_TEST_SUITE_P(
    OneFaultEach, DamagedImage,
    ::testing::Values(
        Damage{"FatLoop", "32", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 // Clusters are counted from 0, so index 2 is the third one. Its FAT entry is
                 // turned back to the first.
                 const std::uint32_t first = nth_cluster(image, layout, Big, 0);
                 const std::uint32_t third = nth_cluster(image, layout, Big, 2);
                 note_cluster("{A}", third);
                 note_cluster("{B}", first);
                 set_fat_entry(image, layout, third, first);
               },
               "/Big.bin: its chain loops back from cluster {A} to cluster {B}"},
        Damage{"FatLoopFat32", "1024", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 // 5000 bytes take two clusters of 4096. The first now points to itself, so both
                 // numbers in the line are the same.
                 const std::uint32_t first = nth_cluster(image, layout, "/A long file name.text", 0);
                 note_cluster("{A}", first);
                 set_fat_entry(image, layout, first, first);
               },
               "/A long file name.text: its chain loops back from cluster {A} to cluster {A}"},
        Damage{"FatCrossLink", "32", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 // README.TXT (one cluster) goes on into Big.bin's chain.
                 const std::uint32_t readme = nth_cluster(image, layout, "/README.TXT", 0);
                 const std::uint32_t big = nth_cluster(image, layout, Big, 0);
                 note_cluster("{B}", big);
                 // Overwrites the end mark of README.TXT's only cluster.
                 set_fat_entry(image, layout, readme, big);
               },
               "/README.TXT: cluster {B} of its chain is also used by \"/Big.bin\""},
        Damage{"FatOutOfRange", "4", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 const std::uint32_t first = nth_cluster(image, layout, Big, 0);
                 note_cluster("{A}", first);
                 // Lies past the last cluster of the volume, yet far below 0xFF0, where FAT12's
                 // special values begin: a volume of 2048 sectors has only about that many
                 // clusters. It is therefore read as a cluster number and not as an end mark.
                 note_cluster("{N}", layout.fat_entry_count + 3);
                 set_fat_entry(image, layout, first, layout.fat_entry_count + 3);
               },
               "/Big.bin: its chain leads from cluster {A} to {N}, which is not a cluster of the "
               "volume"},
        Damage{"FatChainTooShort", "1024", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 const std::uint32_t first = nth_cluster(image, layout, Big, 0);
                 // The end mark in the first entry cuts the chain down to one cluster, while the
                 // size in the folder entry stays at 9000.
                 set_fat_entry(image, layout, first, end_of_chain(layout));
                 // Rounded up to whole clusters: (9000 + 4095) / 4096 = 3.
                 note_cluster("{N}", (9000 + layout.cluster_bytes - 1) / layout.cluster_bytes);
               },
               "/Big.bin: its chain holds 1 cluster, its size of 9000 bytes needs {N}"},
        Damage{"FatChainTooLong", "32", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 // Index 17 is the last of the file's 18 clusters. The spare one is hung behind it
                 // and given the end mark, which makes 19 in a chain that is otherwise in order.
                 const std::uint32_t last = nth_cluster(image, layout, Big, 17);
                 const std::uint32_t spare = free_cluster(image, layout);
                 set_fat_entry(image, layout, spare, end_of_chain(layout));
                 set_fat_entry(image, layout, last, spare);
               },
               "/Big.bin: its chain holds 19 clusters, its size of 9000 bytes needs 18"},
        Damage{"FatFreeClusterInChain", "32", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 const std::uint32_t second = nth_cluster(image, layout, Big, 1);
                 note_cluster("{A}", second);
                 // 0 in a FAT entry means a free cluster, which no chain may run through.
                 set_fat_entry(image, layout, second, 0);
               },
               "/Big.bin: its chain runs into cluster {A}, whose FAT entry marks it free"},
        Damage{"FatLostCluster", "1024", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 // Marked as the end of a chain that nothing leads to. No path belongs to it, so
                 // the line is reported for the root.
                 const std::uint32_t spare = free_cluster(image, layout);
                 note_cluster("{A}", spare);
                 set_fat_entry(image, layout, spare, end_of_chain(layout));
               },
               "/: 1 cluster is marked used but belongs to no file or folder (the first is "
               "cluster {A})"},
        Damage{"LongNameChecksum", "32", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 // The checksum byte of the long-name entry right in front of the short entry.
                 const std::uint64_t entry = entry_position(layout, "/A long file name.text");
                 // Folder entries are 32 bytes long and a long-name entry keeps its checksum in
                 // byte 13. The name has 21 characters and takes two entries of 13 each, so
                 // changing one makes the two disagree. The line uses the short name, as the long
                 // one no longer counts.
                 image.flip(entry - 32 + 13, 0x01);
                 noted["{SHORT}"] = shown(layout.entries.at("/A long file name.text").short_name);
               },
               "/{SHORT}: its long-name entries carry different checksums"},
        Damage{"LongNameOfAnotherShortName", "4", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 // A byte of the short name changes: the long name no longer belongs to it.
                 ShortName name = layout.entries.at("/A long file name.text").short_name;
                 // Taken before the change, so {S} is the checksum the long-name entries still
                 // carry.
                 noted["{S}"] = hex8(short_name_checksum(name.data()));
                 // The same bit is flipped in this copy as in the image below, so {T} and {SHORT}
                 // can be worked out here: ALONGF~1.TEX becomes AMONGF~1.TEX.
                 name[1] ^= 0x01;
                 noted["{T}"] = hex8(short_name_checksum(name.data()));
                 noted["{SHORT}"] = shown(name);
                 image.flip(entry_position(layout, "/A long file name.text") + 1, 0x01);
               },
               "/{SHORT}: its long-name entries carry the checksum {S}, its short entry gives {T}"},
        Damage{"SizeGrown", "32", false, false,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 // 5000 bytes become 5000 + 1024: two clusters more than the chain holds.
                 image.flip(entry_position(layout, "/A long file name.text") + 29, 0x04);
               },
               "/A long file name.text: its chain holds 10 clusters, its size of 6024 bytes needs "
               "12"},
        Damage{"SizeShrunkWithinItsClusters", "32", false, true,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 // Byte 28 is the lowest byte of the size. 15 bytes still fit the one cluster, so
                 // the volume is sound in itself and only the source shows the fault.
                 image.flip(entry_position(layout, "/docs/index.htm") + 28, 0x01);  // 14 → 15
               },
               "/docs/index.htm: it holds 15 bytes, the source file 14"},
        Damage{"FileData", "1024", false, true,
               [](ImageBytes& image, const Layout& layout, const BuiltImage&) {
                 const std::uint32_t second = nth_cluster(image, layout, Big, 1);
                 // The data area begins with cluster 2, hence the 2 taken off; a cluster of 4096
                 // bytes is 8 sectors.
                 const std::uint64_t sector = layout.data_start +
                     std::uint64_t{second - 2} * (layout.cluster_bytes / 512);
                 image.flip(sector * 512 + 100);
                 // Counted from the start of the file: the first cluster's 4096 bytes and 100
                 // more, 4196. The data is not covered by any FAT structure, so this case needs
                 // the source to compare with.
                 noted["{P}"] = std::to_string(layout.cluster_bytes + 100);
               },
               "/Big.bin: it differs from the source file from byte {P} on"},
        Damage{"Checksum", "32", true, false,
               [](ImageBytes& image, const Layout&, const BuiltImage& built) {
                 const std::uint64_t end = fs::file_size(built.image());
                 // Read before the flip, while it is still the right sum.
                 const std::uint32_t stored = load_le32(image.read(end - 4, 4).data());
                 // The last byte of the file is the highest of the stored sum, so 0x80 there is
                 // bit 31 of the number. The volume itself is untouched and its words sum to the
                 // old value.
                 image.flip(end - 1, 0x80);
                 auto hex = [](std::uint32_t v) {
                   // "0x", eight digits and the closing zero.
                   char text[11];
                   std::snprintf(text, sizeof text, "0x%08X", v);
                   return std::string(text);
                 };
                 noted["{S}"] = hex(stored ^ 0x80000000u);
                 noted["{W}"] = hex(stored);
                 noted["{I}"] = built.image();
               },
               "\"{I}\": its checksum is {S}, the image's words sum to {W}"},
        Damage{"FileMissingFromTheImage", "32", false, true,
               [](ImageBytes&, const Layout&, const BuiltImage& built) {
                 // The image stays as built and the source gains a file, which must be reported at
                 // the path the image would have given it.
                 write_host_file(built.source_path() / "docs" / "new file.txt", "new\n");
                 noted["{H}"] = (built.source_path() / "docs" / "new file.txt").string();
               },
               "/docs/new file.txt: missing in the image (in the source: \"{H}\")"},
        Damage{"FileOnlyInTheImage", "4", false, true,
               [](ImageBytes&, const Layout&, const BuiltImage& built) {
                 // remove is enough, as the folder is empty.
                 fs::remove(built.source_path() / "empty folder");
               },
               "/empty folder: in the image but not in the source folder"},
        Damage{"ImageCutShort", "32", false, false,
               [](ImageBytes&, const Layout& layout, const BuiltImage& built) {
                 // Cuts the file one sector before the data area. The length is still whole
                 // sectors, so the length check has nothing to say and the fault must come from
                 // the walk.
                 fs::resize_file(built.image(), std::uint64_t{layout.data_start} * 512 - 512);
                 noted["{E}"] = std::to_string(layout.data_start - 1);
                 noted["{D}"] = std::to_string(layout.data_start);
               },
               "/: the image holds {E} sectors, fewer than its FAT and root directory take ({D})"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dovrel

namespace dovrel {
namespace {

// A file that holds no FAT volume is said to be none before any pass over it for its checksum:
// the checksum's problem, which only that pass finds, is not reported.
TEST(VerifyNoVolume, FileOfZerosIsNoFatVolumeBeforeItsChecksum) {
  testing::TempFolder folder;
  const std::string path = folder.file("zeros.img");
  // Creates the file, which resize_file needs to exist; growing it then fills it with zeros.
  std::ofstream(path, std::ios::binary) << "";
  std::filesystem::resize_file(path, 8u * 1048576);
  // With 4 bytes behind whole sectors the length looks like that of an image with a checksum, so
  // the sum would be taken if nothing stopped the run earlier.
  std::ofstream(path, std::ios::binary | std::ios::app) << "WXYZ";  // no checksum of zeros
  const ImageVerifyReport report = verify_image({path, "", true});
  // Zeros sum to 0 and the four letters do not, so a pass over the file would have left a line
  // about the checksum.
  ASSERT_EQ(report.problems.size(), 1u) << report.problems.front();
  EXPECT_NE(report.problems[0].find("not a FAT volume"), std::string::npos) << report.problems[0];
}

// The words are summed a block of 4 MiB at a time: an image longer than one block holds with its
// checksum, and a byte changed in its second block is found.
TEST(VerifyChecksum, SumsEveryBlockOfALongImage) {
  FixedClock clock;
  TempFolder source;
  TempFolder output;
  // 6 MiB of file data push the end of the image past the first block of 4 MiB.
  write_host_file(source.path() / "large.bin", testing::xorshift_text(6u * 1048576, 5));
  const std::string image = output.file("large.img");
  ASSERT_NO_FATAL_FAILURE(build_into(source.path(), image, "16", "1", "VERIFY", true));
  const std::uint64_t volume = fs::file_size(image) - 4;
  // Guards the premise of the test: with a smaller image there would be no second block worth
  // testing.
  ASSERT_GT(volume, 5u * 1048576);

  ImageVerifyReport report = verify_image({image, "", true});
  EXPECT_TRUE(report.verified()) << joined_lines(report.problems);

  // The volume ends in the file's last sector, so this byte is file data: only the sum shows it.
  ImageBytes(image).flip(volume - 100, 0x01);
  // Checked without the source folder, so the changed byte can not be reported as a difference in
  // the file.
  report = verify_image({image, "", true});
  // Exactly one line: the FAT and the folders are still sound, and the wrong sum did not keep them
  // from being checked.
  ASSERT_EQ(report.problems.size(), 1u) << joined_lines(report.problems);
  EXPECT_NE(report.problems[0].find("the image's words sum to"), std::string::npos)
      << report.problems[0];
}

}  // namespace
}  // namespace dovrel
