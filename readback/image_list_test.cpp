// Listing an image: every entry in tree order (a folder's entries as its directory holds them) with its size, alias and time, from a built image
// cut or full-size and from a volume inside a larger file; the JSON keeps names a script can
// parse; time stamps and attributes as the lines show them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder/image_build_request.h"
#include "readback/image_list.h"
#include "tests/support/build_notifiers.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/image_patch.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

namespace fs = std::filesystem;
using testing::write_host_file;

// Puts down four files in two folders, 8 + 6 + 0 + 1 = 15 bytes, and returns the image's path. The
// expectation is a non-fatal one because gtest's ASSERT macros need a void function; after a
// failed build the path is returned all the same and the caller's own checks fail next.
std::string build(const testing::TempFolder& source, const testing::TempFolder& place, bool full_size) {
  write_host_file(source.path() / "README.TXT", "read me\n");
  write_host_file(source.path() / "docs" / "Release Notes 1.txt", "notes\n");
  write_host_file(source.path() / "docs" / "a" / "b.c", "");
  write_host_file(source.path() / "zeta.txt", "z");
  ImageBuildRequest request;
  request.source_folder = source.path().string();
  request.output_file = place.file(full_size ? "full.img" : "cut.img");
  // A target of 4 MiB less the start offset of 1 MiB leaves a volume of 3 MiB, the 6144 sectors
  // the listing must declare.
  request.target_size_text = "4";
  request.volume_label = "LISTED";
  request.start_offset_text = "1";
  request.full_size = full_size;
  testing::ErrorText notifier;
  EXPECT_TRUE(make_image(request, notifier)) << notifier.errors;
  return request.output_file;
}

TEST(ImageList, ShowsTheTreeInOrder) {
  // Must be in place before build runs: the expected lines hold one fixed time.
  const testing::FixedClock clock;
  const testing::TempFolder source;
  const testing::TempFolder place;
  // The second round writes the same source files again, but its image goes to a file of its own,
  // so the two kinds can not mix.
  for (const bool full_size : {false, true}) {
    const ImageListing listing = list_image(build(source, place, full_size), 0);
    ASSERT_TRUE(listing.sound()) << listing.failure << (listing.problems.empty() ? "" : listing.problems[0]);
    EXPECT_EQ(listing.fat_type, "FAT16");
    EXPECT_EQ(listing.label, "LISTED");
    EXPECT_EQ(listing.declared_sectors * 512, 3u * 1048576);
    std::string lines;
    for (const ListedEntry& entry : listing.entries) lines += listing_line(entry) + "\n";
    // Folders come before files here, and a folder's contents follow it at once: /docs/a/b.c
    // stands ahead of the file beside /docs/a. Only the name that does not fit 8.3 shows an alias;
    // zeta.txt fits in lower case and shows none.
    EXPECT_EQ(lines,
              "d----  2023-11-14 22:13:20           -  /docs\n"
              "d----  2023-11-14 22:13:20           -  /docs/a\n"
              "----a  2023-11-14 22:13:20           0  /docs/a/b.c\n"
              "----a  2023-11-14 22:13:20           6  /docs/Release Notes 1.txt  (RELEAS~1.TXT)\n"
              "----a  2023-11-14 22:13:20           8  /README.TXT\n"
              "----a  2023-11-14 22:13:20           1  /zeta.txt\n")
        << (full_size ? "full size" : "cut");
    const std::string json = listing_json(listing);
    EXPECT_NE(json.find("\"path\":\"/docs/Release Notes 1.txt\",\"alias\":\"RELEAS~1.TXT\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"label\":\"LISTED\""), std::string::npos) << json;
    // The whole document as scripts read it (the image's own name left out).
    if (!full_size) {
      // The cut starts behind the image's path, which lies in a temporary folder and changes from
      // run to run. Only the cut image is compared whole, since stored_bytes depends on the kind:
      // 32256 bytes are 63 sectors stored of the 6144 declared.
      EXPECT_EQ(json.substr(json.find(",\"volume_at_bytes\"")),
                R"(,"volume_at_bytes":0,"sound":true,"fat_type":"FAT16","label":"LISTED",)"
                R"("cluster_bytes":512,"declared_sectors":6144,"declared_bytes":3145728,"stored_bytes":32256,)"
                R"("files":4,"folders":2,"bytes":15,"entries":[)"
                R"({"path":"/docs","alias":null,"folder":true,"size":0,"attributes":16,)"
                R"("attribute_letters":"d----","time":"2023-11-14 22:13:20"},)"
                R"({"path":"/docs/a","alias":null,"folder":true,"size":0,"attributes":16,)"
                R"("attribute_letters":"d----","time":"2023-11-14 22:13:20"},)"
                R"({"path":"/docs/a/b.c","alias":null,"folder":false,"size":0,"attributes":32,)"
                R"("attribute_letters":"----a","time":"2023-11-14 22:13:20"},)"
                R"({"path":"/docs/Release Notes 1.txt","alias":"RELEAS~1.TXT","folder":false,"size":6,)"
                R"("attributes":32,"attribute_letters":"----a","time":"2023-11-14 22:13:20"},)"
                R"({"path":"/README.TXT","alias":null,"folder":false,"size":8,"attributes":32,)"
                R"("attribute_letters":"----a","time":"2023-11-14 22:13:20"},)"
                R"({"path":"/zeta.txt","alias":null,"folder":false,"size":1,"attributes":32,)"
                R"("attribute_letters":"----a","time":"2023-11-14 22:13:20"}],"problems":[],"warnings":[]})");
    }
  }
}

TEST(ImageList, ReadsAVolumeInsideALargerFileAndNamesWhatIsNot) {
  const testing::FixedClock clock;
  const testing::TempFolder source;
  const testing::TempFolder place;
  const std::string image = build(source, place, false);
  const std::string dump = place.file("dump.bin");
  {
    std::ifstream in(image, std::ios::binary);
    std::ofstream out(dump, std::ios::binary);
    // The volume starts 3 MiB into the dump, behind zeros. The block around the streams closes
    // them, so that the dump is written out in full before it is listed.
    out << std::string(3 * 1048576, '\0') << in.rdbuf();
  }
  // Four files and two folders, the same six entries as from the image alone.
  EXPECT_EQ(list_image(dump, 3 * 1048576).entries.size(), 6u);
  const ImageListing none = list_image(dump, 0);
  EXPECT_NE(none.failure.find("not a FAT volume"), std::string::npos) << none.failure;
  EXPECT_NE(listing_json(none).find("\"error_kind\":\"image_unreadable\""), std::string::npos);
  // The dump is 3 MiB and a cut image long, so an offset of 64 MiB lies behind its end.
  const ImageListing beyond = list_image(dump, 64 * 1048576);
  EXPECT_NE(beyond.failure.find("holds no whole sector"), std::string::npos) << beyond.failure;
  EXPECT_NE(list_image(place.file("missing.img"), 0).failure.find("can not open"), std::string::npos);
}

// A boot sector of larger sectors, as mkfs.fat -S makes: a FAT volume named as one, with the
// size it has; a size no FAT volume has stays no FAT volume.
TEST(ImageList, NamesAVolumeOfLargerSectors) {
  const testing::FixedClock clock;
  const testing::TempFolder source;
  const testing::TempFolder place;
  const std::string image = build(source, place, false);
  const struct {
    std::uint16_t sector_bytes;
    const char* failure;
  } cases[] = {
      {4096, "a FAT volume of 4096-byte sectors; Dovrel reads 512-byte sectors only"},
      {2048, "a FAT volume of 2048-byte sectors; Dovrel reads 512-byte sectors only"},
      {1024, "a FAT volume of 1024-byte sectors; Dovrel reads 512-byte sectors only"},
      {513, "not a FAT volume: its sectors are not of 512 bytes"},
      {0, "not a FAT volume: its sectors are not of 512 bytes"},
  };
  for (const auto& c : cases) {
    // Bytes 11 and 12 of a FAT boot sector hold the sector size, low byte first: 4096 is written
    // as 00 10. Each case overwrites the one before in the same image, and the rest of the boot
    // sector stays as built.
    testing::ImageBytes(image).write(11, {static_cast<std::uint8_t>(c.sector_bytes),
                                          static_cast<std::uint8_t>(c.sector_bytes >> 8)});
    EXPECT_EQ(list_image(image, 0).failure, "\"" + image + "\": " + c.failure) << c.sector_bytes;
  }
}

TEST(ImageList, TimesAndAttributesAsShown) {
  struct Case {
    std::uint16_t time;
    std::uint16_t date;
    const char* text;
  };
  // A FAT time packs hour, minute and seconds halved into 5, 6 and 5 bits, a FAT date the years
  // since 1980, month and day into 7, 4 and 5. So 29 reads as 58 seconds and year 127 as 2107.
  // Fields out of range give an empty text, not a corrected time.
  const Case cases[] = {
      {0, 0, ""},                                      // no date
      {0, (0 << 9) | (1 << 5) | 1, "1980-01-01 00:00:00"},
      {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31, "2107-12-31 23:59:58"},
      {0, (1 << 5) | 0, ""},                           // day 0
      {0, (13 << 5) | 1, ""},                          // month 13
      {(24 << 11), (1 << 5) | 1, ""},                  // hour 24
      {30, (1 << 5) | 1, ""},                          // 60 seconds
  };
  for (const Case& c : cases) EXPECT_EQ(fat_time_text(c.time, c.date), c.text) << c.time << " " << c.date;
  EXPECT_EQ(attribute_letters(0x00), "-----");
  EXPECT_EQ(attribute_letters(0x10), "d----");
  // 0x27 is read-only 0x01, hidden 0x02, system 0x04 and archive 0x20 together; the folder bit
  // 0x10 is clear, so its place shows a dash.
  EXPECT_EQ(attribute_letters(0x27), "-rhsa");
}

}  // namespace
}  // namespace dovrel
