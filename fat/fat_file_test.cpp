/*
 * Drives create_file, write_file and close_file on mounted FAT volumes and checks each outcome
 * twice: in the fields of the open FatFile, and in what a reader finds on the image itself. The
 * fixture pins the clock, then formats and mounts a volume; two derived fixtures rerun its steps
 * over cluster sizes and FAT kinds. Files share the volume's one sector window with directory and
 * FAT changes, so a test that looks at the image before a close, or after patching the window,
 * calls sync_volume first. Failures are provoked by limiting the room of the device underneath.
 * The last part runs two in-memory volumes in alternation and compares their bytes with runs made
 * alone.
 */
#include "fat/fat_file.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/dir_cursor.h"
#include "fat/directory.h"
#include "fat/fat_time.h"
#include "fat/volume_label.h"
#include "fat/volume_mount.h"
#include "format/volume_formatter.h"
#include "platform/little_endian.h"
#include "tests/support/faulty_store.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/formatted_volume.h"
#include "tests/support/pattern.h"
#include "tests/support/temp_image.h"
#include "tests/support/volume_reader.h"

namespace dovrel {
namespace {

using Entry = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;
using testing::FixedClock;
using testing::free_clusters;
using testing::pattern;
using testing::TempImage;
using testing::VolumeConfig;

// The pinned clock's time, 2023-11-14 22:13:20 UTC, and one day later.
constexpr const char* EpochLater = "1700086400";
// Packed as in a directory entry, with the date in the high half and the time in the low half, so
// one 32-bit load at offset 14 or 22 compares both. The date is 43 << 9 | 11 << 5 | 14 = 0x576E
// and the time is 22 << 11 | 13 << 5 | 10 = 0xB1AA. Seconds count in twos, so an even second
// survives the packing exactly.
const FatTimestamp StampCreate = fat_timestamp_from({2023, 11, 14, 22, 13, 20});
const FatTimestamp StampLater = fat_timestamp_from({2023, 11, 15, 22, 13, 20});

// A freshly formatted and mounted volume on a pinned clock.
class FileTest : public ::testing::Test {
 protected:
  // With 512 bytes per cluster a cluster is one sector, which is why the tests below can treat
  // cluster numbers and sectors of a file one for one.
  void SetUp() override { make_volume({"Fat16", 4, 512, Fat16}); }

  // Also called from inside tests that need another geometry, where it replaces the volume made by
  // SetUp. The reader is rebuilt each time because it is bound to one image and one volume.
  void make_volume(const VolumeConfig& config) {
    FatVolume* found = testing::format_and_mount(image, config);
    // A null result leaves the fixture's volume and reader as they were; going on would build the
    // reader on a null volume.
    if (!found) return;
    volume = found;
    disk = std::make_unique<testing::VolumeReader>(*image, *volume);
  }

  // Creates, writes in the given pieces and closes a file; the whole content.
  Bytes write_whole(const char* path, const std::vector<std::uint32_t>& pieces, std::uint32_t seed = 7) {
    std::uint32_t total = 0;
    for (std::uint32_t piece : pieces) total += piece;
    // One pattern covers the total and is then cut up, so the expected content does not depend on
    // the cuts: pieces {5000, 3} are bytes 0 to 4999 and 5000 to 5002 of the same 5003-byte
    // pattern.
    const Bytes data = pattern(total, seed);
    FatFile file;
    // The checks in this helper must be EXPECT: a failing ASSERT returns without a value, which
    // does not compile in a function that returns the data.
    EXPECT_EQ(create_file(*volume, file, path), Ok);
    std::uint32_t at = 0;
    for (std::uint32_t piece : pieces) {
      std::uint32_t written = 0;
      EXPECT_EQ(write_file(file, data.data() + at, piece, written), Ok);
      EXPECT_EQ(written, piece);
      at += piece;
    }
    EXPECT_EQ(close_file(file), Ok);
    return data;
  }

  // Changes the short entry of a closed file through the window, as another tool would.
  void patch_entry(const FatFile& file, std::size_t offset, std::uint8_t value) {
    // The entry's place stays in the FatFile after close_file, so a closed file can still be
    // located here. A failing ASSERT leaves just this helper, not the calling test.
    ASSERT_EQ(load_window(*volume, file.dir_sector), Ok);
    volume->window[file.dir_entry_offset + offset] = value;
    // Without the dirty mark sync_volume would have no reason to write the window back, and the
    // patch would not reach the image.
    volume->window_dirty = 1;
    ASSERT_EQ(sync_volume(*volume), Ok);
  }

  // Members are built in this order and destroyed in reverse, so the clock is pinned before an
  // image exists and the reader is gone before the image and the clock are.
  FixedClock clock;
  std::unique_ptr<TempImage> image;
  // Borrowed from format_and_mount; nothing in the fixture frees it.
  FatVolume* volume = nullptr;
  std::unique_ptr<testing::VolumeReader> disk;
};

// --- create_file ---------------------------------------------------------------------------

TEST_F(FileTest, OpenObjectAfterCreation) {
  FatFile file;
  // Leftovers of an earlier use must all be reset.
  file.first_cluster = 9;
  file.size = 9;
  file.position = 9;
  file.error = DiskError;
  file.buffer_sector = 9;
  file.flags = 0xFF;
  file.buffer.fill(0xAA);

  ASSERT_EQ(create_file(*volume, file, "0:/data.bin"), Ok);
  EXPECT_EQ(file.volume, volume);
  // This copy ties the object to one mount. Once the volume's own number moves on, writes and
  // closes through the object are refused.
  EXPECT_EQ(file.mount_id, volume->mount_id);
  EXPECT_EQ(file.flags, WriteAccess | CreateAlways | Modified);
  // 0x02 + 0x08 + 0x40 = 0x4A, which pins the numeric values as well as the names. Modified is set
  // although nothing has been written yet, so even an untouched new file gets its entry updated by
  // close_file.
  EXPECT_EQ(file.flags, 0x4A);
  EXPECT_EQ(file.first_cluster, 0u);
  EXPECT_EQ(file.size, 0u);
  EXPECT_EQ(file.position, 0u);
  EXPECT_EQ(file.error, 0);
  EXPECT_EQ(file.buffer_sector, 0u);
  EXPECT_EQ(file.buffer, (std::array<std::uint8_t, 512>{}));
  // The first entry of an empty root directory.
  EXPECT_EQ(file.dir_sector, volume->root_start);
  EXPECT_EQ(file.dir_entry_offset, 0u);
}

// The offsets used here recur throughout: 11 attributes, 14 creation stamp, 18 last-access date,
// 20 high half of the first cluster, 22 last-write stamp, 26 low half of the first cluster, 28
// size. Names are looked up in their stored form, eight characters and three, padded with spaces
// and without the dot.
TEST_F(FileTest, ClosedWithoutWriteIsAnEmptyArchiveEntry) {
  const std::uint32_t used = disk->used_clusters();
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "EMPTY.TXT"), Ok);
  ASSERT_EQ(close_file(file), Ok);

  const auto entry = disk->find(0, "EMPTY   TXT");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ((*entry)[11], 0x20);
  EXPECT_EQ((*entry)[12], 0x00);
  EXPECT_EQ(load_le32(&(*entry)[14]), StampCreate);
  EXPECT_EQ(load_le16(&(*entry)[18]), 0u);
  EXPECT_EQ(load_le16(&(*entry)[20]), 0u);
  EXPECT_EQ(load_le32(&(*entry)[22]), StampCreate);
  EXPECT_EQ(load_le16(&(*entry)[26]), 0u);
  EXPECT_EQ(load_le32(&(*entry)[28]), 0u);
  // An empty file owns no cluster: its first cluster is recorded as 0 and the count of used ones
  // stays as it was before the creation.
  EXPECT_EQ(disk->used_clusters(), used);
}

TEST_F(FileTest, CreationAndLastWriteStampsAreTakenWhenTheyHappen) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "stamps.txt"), Ok);
  // The clock moves between the creation and the write. A creation stamp taken at close time, or a
  // last-write stamp left over from the creation, would then show the wrong day.
  clock.set(EpochLater);
  const Bytes data = pattern(10);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 10, written), Ok);
  ASSERT_EQ(close_file(file), Ok);
  const auto entry = disk->find(0, "STAMPS  TXT");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(load_le32(&(*entry)[14]), StampCreate);
  EXPECT_EQ(load_le32(&(*entry)[22]), StampLater);
  EXPECT_EQ(load_le32(&(*entry)[28]), 10u);
}

TEST_F(FileTest, ExistingFileIsEmptiedAndItsFirstClusterReused) {
  // Each file of 1536 bytes takes three 512-byte clusters, and cluster numbers start at 2, so the
  // first file gets 2 to 4 and the second 5 to 7.
  write_whole("first.bin", {3 * 512});
  write_whole("second.bin", {3 * 512});
  const auto before = disk->find(0, "SECOND  BIN");
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(disk->chain(disk->cluster_of(*before)), (std::vector<std::uint32_t>{5, 6, 7}));

  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "SECOND.BIN"), Ok);
  EXPECT_EQ(file.first_cluster, 0u);
  // The reader looks at the image, so a change that is still held in the volume's window has to go
  // out before the checks.
  ASSERT_EQ(sync_volume(*volume), Ok);
  for (std::uint32_t c : {5u, 6u, 7u}) EXPECT_EQ(disk->fat(c), 0u) << c;
  const auto emptied = disk->find(0, "SECOND  BIN");
  ASSERT_TRUE(emptied.has_value());
  EXPECT_EQ(load_le16(&(*emptied)[26]), 0u);
  EXPECT_EQ(load_le32(&(*emptied)[28]), 0u);

  // The next allocation starts where the old chain began, not behind the last one made.
  const Bytes data = pattern(600, 3);
  std::uint32_t written = 0;
  // 600 bytes are one full cluster and 88 bytes more, so two of the three freed clusters are taken
  // again, 5 and 6, and 7 stays free.
  ASSERT_EQ(write_file(file, data.data(), 600, written), Ok);
  EXPECT_EQ(file.first_cluster, 5u);
  ASSERT_EQ(close_file(file), Ok);
  const auto after = disk->find(0, "SECOND  BIN");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(disk->chain(disk->cluster_of(*after)), (std::vector<std::uint32_t>{5, 6}));
  EXPECT_EQ(disk->content(5, 600), data);
  EXPECT_EQ(disk->fat(7), 0u);

  // The same for the file in front: its clusters come back first.
  write_whole("first.bin", {512});
  const auto first = disk->find(0, "FIRST   BIN");
  ASSERT_TRUE(first.has_value());
  // The emptied file had clusters 2 to 4; its new 512 bytes need one, so the search restarted at 2
  // and left 3 and 4 free.
  EXPECT_EQ(disk->chain(disk->cluster_of(*first)), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(disk->fat(3), 0u);
  EXPECT_EQ(disk->fat(4), 0u);
}

TEST_F(FileTest, RecreatedEntryKeepsItsNamesAndGetsExactlyTheArchiveBit) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "Long Name File.txt"), Ok);
  const Bytes data = pattern(1000);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 1000, written), Ok);
  ASSERT_EQ(close_file(file), Ok);
  patch_entry(file, 11, 0x26);  // hidden, system, archive
  const std::vector<Entry> before = disk->entries(0);
  // A long-name entry holds 13 characters and this name has 18, so two of them come first, the
  // short entry is at index 2 and the zero byte at index 3 ends the directory.
  ASSERT_EQ(before[0][11], AttrLongName);
  ASSERT_EQ(before[1][11], AttrLongName);
  ASSERT_EQ(before[2][11], 0x26);
  ASSERT_EQ(before[3][0], 0x00);

  FatFile again;
  clock.set(EpochLater);
  // The different letter case must find the same entry. The names are then compared with the old
  // ones, so the spelling of the first creation has to survive.
  ASSERT_EQ(create_file(*volume, again, "long name file.TXT"), Ok);
  EXPECT_EQ(again.dir_sector, file.dir_sector);
  EXPECT_EQ(again.dir_entry_offset, file.dir_entry_offset);
  ASSERT_EQ(close_file(again), Ok);

  const std::vector<Entry> after = disk->entries(0);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  // The first 11 bytes are the short name. From there on the entry is rewritten: the attributes
  // drop from 0x26 to 0x20, both stamps move to the later day, and cluster and size become 0.
  EXPECT_TRUE(std::equal(after[2].begin(), after[2].begin() + 11, before[2].begin()));
  EXPECT_EQ(after[2][11], 0x20);
  EXPECT_EQ(after[2][12], before[2][12]);
  EXPECT_EQ(load_le32(&after[2][14]), StampLater);
  EXPECT_EQ(load_le32(&after[2][22]), StampLater);
  EXPECT_EQ(load_le16(&after[2][26]), 0u);
  EXPECT_EQ(load_le32(&after[2][28]), 0u);
  EXPECT_EQ(after[3][0], 0x00);
  EXPECT_EQ(disk->used_clusters(), 0u);  // the old chain is gone
}

TEST_F(FileTest, ReadOnlyFileAndDirectoryAreNotReplaced) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "ro.txt"), Ok);
  const Bytes data = pattern(700);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 700, written), Ok);
  ASSERT_EQ(close_file(file), Ok);
  // 0x21 is the archive bit plus the read-only bit 0x01, which is what makes create_file answer
  // Denied.
  patch_entry(file, 11, 0x21);
  ASSERT_EQ(make_directory(*volume, "dir"), Ok);
  const std::vector<Entry> before = disk->entries(0);
  const std::uint32_t used = disk->used_clusters();

  for (const char* path : {"ro.txt", "RO.TXT", "dir", "/DIR"}) {
    SCOPED_TRACE(path);
    FatFile refused;
    refused.volume = volume;  // must be cleared
    EXPECT_EQ(create_file(*volume, refused, path), Denied);
    EXPECT_EQ(refused.volume, nullptr);
  }
  // Writes out whatever a refused call may have left changed in the window. Without this, a
  // wrongly modified entry could stay in memory and the comparison with the image would still
  // pass.
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(disk->entries(0), before);
  EXPECT_EQ(disk->used_clusters(), used);
}

TEST_F(FileTest, RefusedPaths) {
  write_whole("plain.txt", {10});
  struct Case {
    const char* path;
    FsResult result;
  };
  // A drive prefix of 0 is accepted but needs a name behind it. NoPath covers a parent that does
  // not exist as well as one that is a plain file.
  const Case cases[] = {
      {"", InvalidName},       {"/", InvalidName},       {"\\", InvalidName},
      {"0:", InvalidName},     {"0:/", InvalidName},     {"1:x.txt", InvalidDrive},
      {"A:x.txt", InvalidDrive}, {"missing/x.txt", NoPath}, {"plain.txt/x.txt", NoPath},
      {"a*b.txt", InvalidName}, {"a?b", InvalidName},     {"a<b", InvalidName},
  };
  const std::vector<Entry> before = disk->entries(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FatFile file;
    // Starts from a non-null pointer, so the null expected after the call proves that the refusal
    // itself cleared it.
    file.volume = volume;
    EXPECT_EQ(create_file(*volume, file, c.path), c.result);
    EXPECT_EQ(file.volume, nullptr);
  }
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(disk->entries(0), before);
}

TEST_F(FileTest, FullRootDirectoryIsDenied) {
  // The sectors below are written straight to the image, past the window. Anything still pending
  // must go out first, or it could later overwrite them.
  ASSERT_EQ(sync_volume(*volume), Ok);
  volume->window_sector = NoSector;  // the window must not keep an older copy of the root
  // A 512-byte sector holds 16 entries of 32 bytes. The number gives each one its own 11-byte
  // name: sector 2, entry 3 becomes 1000 + 35, stored as F1035, three spaces and TXT.
  for (std::uint32_t s = 0; s < volume->root_entry_count / 16u; ++s) {
    Bytes bytes(512, 0);
    for (std::uint32_t i = 0; i < 16; ++i) {
      const std::string name = "F" + std::to_string(1000 + s * 16 + i) + "   TXT";
      std::copy(name.begin(), name.end(), bytes.begin() + i * 32);
      bytes[i * 32 + 11] = 0x20;
    }
    image->write_sector(volume->root_start + s, bytes);
  }
  FatFile file;
  EXPECT_EQ(create_file(*volume, file, "one.txt"), Denied);
  EXPECT_EQ(file.volume, nullptr);
  // An existing name is still emptied in place.
  EXPECT_EQ(create_file(*volume, file, "F1000.TXT"), Ok);
  EXPECT_EQ(close_file(file), Ok);
}

TEST_F(FileTest, WithoutAUsableVolume) {
  FatFile file;
  // Registering a null device detaches the volume, so create_file has nothing to mount and answers
  // NotEnabled.
  ASSERT_EQ(register_volume(*volume, nullptr), Ok);
  file.volume = volume;
  EXPECT_EQ(create_file(*volume, file, "x.txt"), NotEnabled);
  EXPECT_EQ(file.volume, nullptr);

  TempImage blank(1);  // never formatted
  FatVolume unformatted;
  register_volume(unformatted, &blank.device());
  // Here a device is present but carries no file system. The volume is not mounted beforehand, so
  // the failure comes out of create_file itself.
  EXPECT_EQ(create_file(unformatted, file, "x.txt"), NoFilesystem);
  EXPECT_EQ(file.volume, nullptr);
}

// --- write_file ----------------------------------------------------------------------------

TEST_F(FileTest, CountZeroTakesNothingButMarksTheFile) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "zero.bin"), Ok);
  // Closing clears Modified, so the write below has to set it again to be noticed. The object
  // keeps its volume after the close, which is why it can still be written to.
  ASSERT_EQ(close_file(file), Ok);
  ASSERT_EQ(file.flags & Modified, 0);
  const std::uint8_t unused = 0;
  std::uint32_t written = 99;
  EXPECT_EQ(write_file(file, &unused, 0, written), Ok);
  EXPECT_EQ(written, 0u);
  EXPECT_NE(file.flags & Modified, 0);
  EXPECT_EQ(file.first_cluster, 0u);
  EXPECT_EQ(file.size, 0u);
  EXPECT_EQ(file.position, 0u);
  EXPECT_EQ(file.flags & BufferDirty, 0);
}

TEST_F(FileTest, SevenHundredBytesInOneCall) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "seven.bin"), Ok);
  const Bytes data = pattern(700);
  std::uint32_t written = 0;
  // 700 bytes are one whole sector of 512, which bypasses the buffer, and a rest of 188, which is
  // copied into it.
  ASSERT_EQ(write_file(file, data.data(), 700, written), Ok);
  EXPECT_EQ(written, 700u);
  EXPECT_EQ(file.first_cluster, 2u);
  EXPECT_EQ(file.cluster, 3u);
  EXPECT_EQ(file.position, 700u);
  EXPECT_EQ(file.size, 700u);
  // The first sector went straight to the image; the remaining 188 bytes wait in the buffer.
  const std::uint32_t first = disk->first_sector(2);
  EXPECT_EQ(disk->sector(first), Bytes(data.begin(), data.begin() + 512));
  EXPECT_EQ(file.buffer_sector, disk->first_sector(3));
  EXPECT_NE(file.flags & BufferDirty, 0);
  EXPECT_TRUE(std::equal(data.begin() + 512, data.end(), file.buffer.begin()));
  // Still the zeros of the fresh image: the last 188 bytes exist in the file's buffer alone until
  // a close or a filled sector sends them out.
  EXPECT_EQ(disk->sector(disk->first_sector(3)), Bytes(512, 0));

  ASSERT_EQ(close_file(file), Ok);
  EXPECT_EQ(file.flags & (BufferDirty | Modified), 0);
  const auto entry = disk->find(0, "SEVEN   BIN");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(load_le32(&(*entry)[28]), 700u);
  EXPECT_EQ(disk->cluster_of(*entry), 2u);
  EXPECT_EQ(disk->chain(2), (std::vector<std::uint32_t>{2, 3}));
  Bytes tail;
  EXPECT_EQ(disk->content(2, 700, &tail), data);
  EXPECT_EQ(tail, Bytes(512 - 188, 0));
}

TEST_F(FileTest, HundredThenSixHundredBytes) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "split.bin"), Ok);
  const Bytes data = pattern(700);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 100, written), Ok);
  EXPECT_EQ(written, 100u);
  const std::uint32_t first = disk->first_sector(2);
  EXPECT_EQ(file.buffer_sector, first);
  EXPECT_NE(file.flags & BufferDirty, 0);
  EXPECT_EQ(disk->sector(first), Bytes(512, 0));  // nothing on the image yet

  ASSERT_EQ(write_file(file, data.data() + 100, 600, written), Ok);
  EXPECT_EQ(written, 600u);
  // The first 100 and the next 412 bytes reached the image together at the sector boundary.
  EXPECT_EQ(disk->sector(first), Bytes(data.begin(), data.begin() + 512));
  // Of the 600 bytes, 412 completed the first sector, so the remaining 188 open the second cluster
  // and sit at the start of the buffer.
  EXPECT_EQ(file.buffer_sector, disk->first_sector(3));
  EXPECT_TRUE(std::equal(data.begin() + 512, data.end(), file.buffer.begin()));

  ASSERT_EQ(close_file(file), Ok);
  Bytes tail;
  EXPECT_EQ(disk->content(2, 700, &tail), data);
  // The buffer held the first sector before; behind the end of the file it is zeros all the same.
  EXPECT_EQ(tail, Bytes(512 - 188, 0));
}

// One run of the size test: the pieces are passed to write_file in order, and their sum is the
// size of the file.
struct SizeCase {
  std::uint32_t cluster_bytes;
  std::vector<std::uint32_t> pieces;
};

// GoogleTest finds this by argument-dependent lookup when it names a parameter in its output, so
// it has to stay in the namespace of SizeCase. Without it the raw bytes of the struct would be
// printed.
void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.cluster_bytes << " bytes per cluster, pieces";
  for (std::uint32_t piece : c.pieces) *out << ' ' << piece;
}

class FileSizeTest : public FileTest, public ::testing::WithParamInterface<SizeCase> {
 protected:
  // Replaces the base SetUp instead of extending it, so the default volume is not made first.
  void SetUp() override { make_volume({"any", 16, GetParam().cluster_bytes, NotMounted}); }
};

// Whatever the pieces, the file holds the bytes in order, its chain has exactly the clusters
// that its size needs, and its last sector is zero behind the end.
TEST_P(FileSizeTest, ContentChainAndTail) {
  const Bytes data = write_whole("sized.bin", GetParam().pieces);
  const auto size = static_cast<std::uint32_t>(data.size());
  const auto entry = disk->find(0, "SIZED   BIN");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(load_le32(&(*entry)[28]), size);
  const std::uint32_t cluster_bytes = GetParam().cluster_bytes;
  // Rounds up to whole clusters: 2049 bytes at 2048 per cluster give 4096 / 2048 = 2, exactly 2048
  // give 1, and 0 give 0.
  const std::size_t clusters = (size + cluster_bytes - 1) / cluster_bytes;
  if (clusters == 0) {
    EXPECT_EQ(disk->cluster_of(*entry), 0u);
  } else {
    EXPECT_EQ(disk->chain(disk->cluster_of(*entry)).size(), clusters);
  }
  // Counted over the whole volume, so a cluster that was allocated but never linked into the chain
  // would show up here.
  EXPECT_EQ(disk->used_clusters(), clusters);
  Bytes tail;
  EXPECT_EQ(disk->content(disk->cluster_of(*entry), size, &tail), data);
  EXPECT_EQ(tail, Bytes(tail.size(), 0));
}

// The sizes sit on, just below and just above sector and cluster borders, and the pieces cross
// them at varied points. Pieces of 511, 1, 512, 1025 and 4096 end at 511, 512, 1024, 2049 and
// 6145, so the last byte alone needs a fourth cluster of 2048. The zero pieces check that an empty
// call neither allocates nor disturbs its neighbours.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FileSizeTest,
    ::testing::Values(SizeCase{512, {1}}, SizeCase{512, {511}}, SizeCase{512, {512}},
                      SizeCase{512, {513}}, SizeCase{512, {1024}}, SizeCase{512, {5000}},
                      SizeCase{2048, {2048}}, SizeCase{2048, {2049}}, SizeCase{2048, {2047, 1}},
                      SizeCase{2048, {2048, 2048}}, SizeCase{2048, {100, 600, 3000, 12}},
                      SizeCase{2048, {511, 1, 512, 1025, 4096}}, SizeCase{2048, {1, 2047, 1}},
                      SizeCase{4096, {4096 * 3}}, SizeCase{4096, {4096 * 3 + 700}},
                      SizeCase{4096, {300, 4096 * 2, 5}}, SizeCase{8192, {1048576, 1}},
                      SizeCase{512, {0, 0}}, SizeCase{2048, {0, 2048, 0}}));

TEST_F(FileTest, VolumeRunsFullDuringAWrite) {
  make_volume({"Fat12", 1, 512, Fat12});
  // Counted before the file exists and used as the expected length below, since its entry goes
  // into the fixed root directory and costs no cluster.
  const std::uint32_t free = free_clusters(*volume);
  ASSERT_GT(free, 100u);
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "big.bin"), Ok);
  const Bytes data = pattern(2 * 1048576);
  std::uint32_t written = 0;
  // A full volume is not an error: the call answers Ok and reports a short count. Callers have to
  // compare the count written with the count requested to notice it.
  EXPECT_EQ(write_file(file, data.data(), static_cast<std::uint32_t>(data.size()), written), Ok);
  EXPECT_EQ(written, free * 512);
  EXPECT_EQ(file.size, written);
  EXPECT_EQ(file.position, written);
  EXPECT_NE(file.flags & Modified, 0);
  // Unlike a device failure, running full leaves no latched error, so later calls on the object
  // are still carried out.
  EXPECT_EQ(file.error, 0);

  // Nothing more fits; the file still closes with what it holds.
  ASSERT_EQ(write_file(file, data.data(), 1, written), Ok);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(close_file(file), Ok);
  const auto entry = disk->find(0, "BIG     BIN");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(load_le32(&(*entry)[28]), free * 512);
  EXPECT_EQ(disk->chain(disk->cluster_of(*entry)).size(), free);
  EXPECT_EQ(disk->content(disk->cluster_of(*entry), free * 512),
            Bytes(data.begin(), data.begin() + free * 512));
  EXPECT_EQ(free_clusters(*volume), 0u);
}

TEST_F(FileTest, WriteEndsShortWhenTheVolumeFillsInsideASector) {
  make_volume({"Fat12", 1, 512, Fat12});
  const std::uint32_t free = free_clusters(*volume);
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "odd.bin"), Ok);
  const Bytes data = pattern(free * 512 + 300);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 100, written), Ok);
  // This call starts at byte 100 of a sector and offers free * 512 + 200 bytes. Just free * 512 -
  // 100 fit, so the last 300 bytes of the data are left over.
  ASSERT_EQ(write_file(file, data.data() + 100, static_cast<std::uint32_t>(data.size() - 100), written), Ok);
  EXPECT_EQ(written, free * 512 - 100);
  ASSERT_EQ(close_file(file), Ok);
  const auto entry = disk->find(0, "ODD     BIN");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(load_le32(&(*entry)[28]), free * 512);
  EXPECT_EQ(disk->content(disk->cluster_of(*entry), free * 512),
            Bytes(data.begin(), data.begin() + free * 512));
}

TEST_F(FileTest, FileStopsAtFourGibMinusOneByte) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "huge.bin"), Ok);
  // A file 10 bytes short of the limit, set up by hand inside an allocated sector.
  const Bytes data = pattern(100);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 10, written), Ok);
  // Only the counters are moved; the chain still has a single cluster. That works because
  // 0xFFFFFFF5 lies at byte 501 of its sector, so the 10 bytes taken end at 511 and stay in the
  // buffer, with no need for another cluster. The size must move along, since it always equals the
  // position. The file is never closed.
  file.position = 0xFFFFFFFFu - 10;
  file.size = file.position;
  const std::uint32_t in_sector = file.position % 512;
  ASSERT_EQ(in_sector, 501u);

  ASSERT_EQ(write_file(file, data.data(), 100, written), Ok);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(file.position, 0xFFFFFFFFu);
  EXPECT_EQ(file.size, 0xFFFFFFFFu);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 10, file.buffer.begin() + in_sector));

  // At the limit no byte is left to give, so the answer is Ok with a count of 0, just as on a full
  // volume.
  ASSERT_EQ(write_file(file, data.data(), 100, written), Ok);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(file.position, 0xFFFFFFFFu);
}

TEST_F(FileTest, DeviceFailureIsLatched) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "fail.bin"), Ok);
  const Bytes data = pattern(2000);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 100, written), Ok);
  ASSERT_EQ(file.buffer_sector, disk->first_sector(2));

  // The device now has no room for the file's first sector: writing it back fails.
  testing::FaultyStore& faults = testing::inject_faults(image->device());
  faults.room = std::uint64_t{disk->first_sector(2)} * 512;
  EXPECT_EQ(write_file(file, data.data() + 100, 600, written), DiskError);
  // 412 bytes had already filled the buffer when writing it back failed. They count as taken
  // because the buffer still holds them, so the position is 512 although the image has nothing of
  // the sector yet.
  EXPECT_EQ(written, 412u);
  EXPECT_EQ(file.error, DiskError);
  EXPECT_EQ(file.position, 512u);
  EXPECT_EQ(file.size, 512u);

  // Every further write answers the latch at once and takes nothing.
  faults.room = testing::FaultyStore::Unlimited;
  EXPECT_EQ(write_file(file, data.data() + 512, 100, written), DiskError);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(file.position, 512u);

  // Closing still records what was reached.
  ASSERT_EQ(close_file(file), Ok);
  const auto entry = disk->find(0, "FAIL    BIN");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(load_le32(&(*entry)[28]), 512u);
  EXPECT_EQ(disk->cluster_of(*entry), 2u);
  EXPECT_EQ(disk->content(2, 512), Bytes(data.begin(), data.begin() + 512));
}

TEST_F(FileTest, DeviceFailureOnAWholeSectorRun) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "run.bin"), Ok);
  const Bytes data = pattern(2048);
  testing::FaultyStore& faults = testing::inject_faults(image->device());
  faults.room = std::uint64_t{disk->first_sector(2)} * 512;
  std::uint32_t written = 0;
  EXPECT_EQ(write_file(file, data.data(), 2048, written), DiskError);
  // Whole sectors go from the caller's memory to the device without passing through the buffer.
  // Nothing keeps a copy after a failure, so none of them may count, in contrast to the 412
  // buffered bytes above.
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(file.error, DiskError);
  faults.room = testing::FaultyStore::Unlimited;
  EXPECT_EQ(write_file(file, data.data(), 2048, written), DiskError);
  EXPECT_EQ(written, 0u);
}

// Clusters that follow each other on the volume reach the device in one write; the bytes land
// where cluster-by-cluster writing would put them.
TEST_F(FileTest, ContiguousClustersAreOneDeviceWrite) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "joined.bin"), Ok);
  // Sends out the new directory entry before the counting starts. Otherwise, moving the window
  // from the directory to the FAT could add a device write of its own.
  ASSERT_EQ(sync_volume(*volume), Ok);
  testing::FaultyStore& faults = testing::inject_faults(image->device());
  const Bytes data = pattern(20 * 512 + 100);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), static_cast<std::uint32_t>(data.size()), written), Ok);
  EXPECT_EQ(written, data.size());
  // The FAT links of the new clusters add no write either: they are still in the window at this
  // point.
  EXPECT_EQ(faults.writes(), 1u);  // 20 whole sectors; the partial one waits in the buffer
  ASSERT_EQ(close_file(file), Ok);
  const auto entry = disk->find(0, "JOINED  BIN");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(disk->content(disk->cluster_of(*entry), static_cast<std::uint32_t>(data.size())), data);
}

// When a joined run cannot be written, the file ends where the run began: nothing of it counts
// as written.
TEST_F(FileTest, FailedJoinedRunTakesNothingOfIt) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "lost.bin"), Ok);
  const Bytes data = pattern(8 * 512);
  testing::FaultyStore& faults = testing::inject_faults(image->device());
  // The room ends after five of the eight sectors, so the run fails part of the way through. The
  // expected count is still 0, not 5 * 512.
  faults.room = (std::uint64_t{disk->first_sector(2)} + 5) * 512;
  std::uint32_t written = 0;
  EXPECT_EQ(write_file(file, data.data(), 8 * 512, written), DiskError);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(file.position, 0u);
  EXPECT_EQ(file.size, 0u);
  EXPECT_EQ(file.error, DiskError);
}

TEST_F(FileTest, CloseKeepsThePendingSectorWhenItCannotBeWritten) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "pending.bin"), Ok);
  const Bytes data = pattern(300);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 300, written), Ok);
  testing::FaultyStore& faults = testing::inject_faults(image->device());
  faults.room = std::uint64_t{disk->first_sector(2)} * 512;
  EXPECT_EQ(close_file(file), DiskError);
  // Both flags must outlive the failure. BufferDirty keeps the 300 bytes due for writing and
  // Modified keeps the entry due for updating, so the second close can finish the work.
  EXPECT_EQ(file.flags & (Modified | BufferDirty), Modified | BufferDirty);
  EXPECT_EQ(file.volume, volume);

  faults.room = testing::FaultyStore::Unlimited;
  ASSERT_EQ(close_file(file), Ok);
  const auto entry = disk->find(0, "PENDING BIN");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(load_le32(&(*entry)[28]), 300u);
  EXPECT_EQ(disk->content(2, 300), data);
}

TEST_F(FileTest, StaleOrUnopenedObjectIsRefused) {
  FatFile never_opened;
  std::uint32_t written = 5;
  const std::uint8_t byte = 1;
  EXPECT_EQ(write_file(never_opened, &byte, 1, written), InvalidObject);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(close_file(never_opened), InvalidObject);

  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "stale.bin"), Ok);
  ASSERT_EQ(write_file(file, &byte, 1, written), Ok);
  // A new mount makes every earlier object stale.
  ASSERT_EQ(image->register_test_volume(), Ok);
  // The volume is mounted again at this point, so the refusals below can come only from the
  // differing mount numbers, not from a missing mount.
  ASSERT_NE(volume->fat_kind, NotMounted);
  ASSERT_NE(volume->mount_id, file.mount_id);
  EXPECT_EQ(write_file(file, &byte, 1, written), InvalidObject);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(close_file(file), InvalidObject);

  // So does a volume that is no longer mounted.
  FatFile other;
  ASSERT_EQ(create_file(*volume, other, "other.bin"), Ok);
  ASSERT_EQ(register_volume(*volume, nullptr), Ok);
  EXPECT_EQ(write_file(other, &byte, 1, written), InvalidObject);
  EXPECT_EQ(close_file(other), InvalidObject);
}

TEST_F(FileTest, WithoutWriteAccessNothingIsTaken) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "locked.bin"), Ok);
  // The complement is computed as an int, so the cast brings it back to the one-byte mask 0xFD,
  // which drops write access and leaves the other flags alone.
  file.flags &= static_cast<std::uint8_t>(~WriteAccess);
  const Bytes data = pattern(10);
  std::uint32_t written = 5;
  EXPECT_EQ(write_file(file, data.data(), 10, written), Denied);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(file.size, 0u);
}

// --- close_file ----------------------------------------------------------------------------

TEST_F(FileTest, SecondCloseChangesNothing) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "twice.bin"), Ok);
  const Bytes data = pattern(20);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 20, written), Ok);
  ASSERT_EQ(close_file(file), Ok);
  const auto first = disk->find(0, "TWICE   BIN");
  ASSERT_TRUE(first.has_value());
  // A second close that rewrote the entry would stamp it with the later day, so the unchanged
  // entry proves that nothing was written once Modified was clear.
  clock.set(EpochLater);
  EXPECT_EQ(close_file(file), Ok);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(disk->find(0, "TWICE   BIN"), first);
  EXPECT_EQ(load_le32(&(*first)[22]), StampCreate);
}

TEST_F(FileTest, CloseReloadsTheEntryAfterTheWindowMoved) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "moved.bin"), Ok);
  ASSERT_EQ(make_directory(*volume, "elsewhere"), Ok);  // takes the window to other sectors
  const Bytes data = pattern(1500);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 1500, written), Ok);
  // Puts the window on a FAT sector on purpose. A close that trusted the window to still hold the
  // directory would write the entry's fields into the FAT.
  ASSERT_EQ(load_window(*volume, volume->fat_start), Ok);
  ASSERT_EQ(close_file(file), Ok);
  const auto entry = disk->find(0, "MOVED   BIN");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(load_le32(&(*entry)[28]), 1500u);
  EXPECT_EQ(disk->content(disk->cluster_of(*entry), 1500), data);
  EXPECT_TRUE(disk->find(0, "ELSEWH~1   ").has_value());
}

TEST_F(FileTest, CloseKeepsOtherAttributeBits) {
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "attr.bin"), Ok);
  ASSERT_EQ(load_window(*volume, file.dir_sector), Ok);
  volume->window[file.dir_entry_offset + 11] = 0x02;  // hidden, archive cleared
  volume->window[file.dir_entry_offset + 18] = 0x55;  // a last-access date
  volume->window_dirty = 1;
  // No data was written, yet this close updates the entry because Modified is set from the
  // creation on.
  ASSERT_EQ(close_file(file), Ok);
  const auto entry = disk->find(0, "ATTR    BIN");
  ASSERT_TRUE(entry.has_value());
  // The archive bit is added to what is there, 0x02 | 0x20 = 0x22, while the last-access date is
  // set back to 0.
  EXPECT_EQ((*entry)[11], 0x22);
  EXPECT_EQ(load_le16(&(*entry)[18]), 0u);
}

class FileKindTest : public FileTest, public ::testing::WithParamInterface<VolumeConfig> {
 protected:
  void SetUp() override { make_volume(GetParam()); }
};

// On FAT32 the high half of the first cluster is recorded; FAT12/16 leave those two bytes alone.
TEST_P(FileKindTest, HighHalfOfTheFirstCluster) {
  const bool fat32 = GetParam().kind == Fat32;
  // The search begins behind the hint, so the first cluster becomes 0x10005, which is stored as
  // 0x0001 in the high half and 0x0005 in the low half.
  if (fat32) volume->alloc_hint = 0x10000 + 4;  // the next cluster lies above 65535
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "high.bin"), Ok);
  ASSERT_EQ(load_window(*volume, file.dir_sector), Ok);
  // Planted after create_file, so close_file alone decides what happens to it. The bytes EF BE
  // read as 0xBEEF in little-endian order: FAT32 must replace them, the other kinds must leave
  // them.
  volume->window[file.dir_entry_offset + 20] = 0xEF;
  volume->window[file.dir_entry_offset + 21] = 0xBE;
  volume->window_dirty = 1;
  const Bytes data = pattern(3000);
  std::uint32_t written = 0;
  ASSERT_EQ(write_file(file, data.data(), 3000, written), Ok);
  ASSERT_EQ(close_file(file), Ok);

  const auto entry = disk->find(0, "HIGH    BIN");
  ASSERT_TRUE(entry.has_value());
  if (fat32) {
    EXPECT_EQ(file.first_cluster, 0x10005u);
    EXPECT_EQ(load_le16(&(*entry)[20]), 0x0001u);
    EXPECT_EQ(load_le16(&(*entry)[26]), 0x0005u);
  } else {
    EXPECT_EQ(load_le16(&(*entry)[20]), 0xBEEFu);
    EXPECT_EQ(load_le16(&(*entry)[26]), file.first_cluster);
  }
  EXPECT_EQ(disk->content(file.first_cluster, 3000), data);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileKindTest,
                         ::testing::Values(VolumeConfig{"Fat12", 1, 512, Fat12},
                                           VolumeConfig{"Fat16", 4, 512, Fat16},
                                           VolumeConfig{"Fat32", 40, 512, Fat32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTest, FilesInASubdirectoryOfEveryKindPassFsck) {
  for (const VolumeConfig& config : {VolumeConfig{"Fat12", 1, 1024, Fat12},
                                     VolumeConfig{"Fat16", 4, 512, Fat16},
                                     VolumeConfig{"Fat32", 40, 512, Fat32}}) {
    SCOPED_TRACE(config.name);
    make_volume(config);
    ASSERT_EQ(make_directory(*volume, "Sub Folder"), Ok);
    write_whole("Sub Folder/one.txt", {1});
    write_whole("Sub Folder/Two Long Name.bin", {5000, 3});
    write_whole("three", {0});
    // The path is copied while the image is open, and the image is closed before the check so that
    // the external tool reads a finished file.
    const std::string path = image->path();
    image->close();
    std::string report;
    EXPECT_EQ(testing::fsck_image(path, path + ".padded", report), 0) << report;
  }
}

// --- two volumes at once ---------------------------------------------------------------------

// One volume on a device in memory, with writes held back as a build holds them.
struct MemoryVolume {
  MemoryStore* memory = nullptr;  // owned by the device
  std::unique_ptr<ImageDevice> device;
  FatVolume volume;

  explicit MemoryVolume(std::uint32_t mib) {
    auto store = std::make_unique<MemoryStore>();
    // Taken before the move, since the unique_ptr is null afterwards. The pointer stays valid for
    // as long as the device lives.
    memory = store.get();
    device = open_image_device_on(std::move(store), mib);
    register_volume(volume, device.get());
  }
  // What the store holds once everything held back has gone out.
  Bytes bytes() {
    // Also ends the holding back for good, so this belongs after the last step.
    set_write_behind(*device, false);
    return memory->bytes();
  }
};

// The steps of a small build on one volume; each step is one call of the engine, so two volumes
// can take turns step by step. `side` makes the contents differ.
std::vector<std::function<void()>> build_steps(MemoryVolume& on, int side, FatFile& big) {
  // The steps keep references to the volume, its device and the large file, so all three must
  // outlive the returned vector and stay where they are. Loop counters and the side are captured
  // by value, because they have changed or gone by the time a step runs. A failing ASSERT ends its
  // own step, and the next ones still run.
  FatVolume& volume = on.volume;
  std::vector<std::function<void()>> steps;
  steps.push_back([&volume, side] { ASSERT_EQ(format_volume(volume, side == 0 ? 512 : 2048), Ok); });
  // Comes after the format, so the formatting itself is not held back and the steps from here on
  // are.
  steps.push_back([&on] { set_write_behind(*on.device, true); });
  steps.push_back([&volume, side] { ASSERT_EQ(set_volume_label(volume, side == 0 ? "SIDE A" : "SIDE B"), Ok); });
  steps.push_back([&volume] { ASSERT_EQ(make_directory(volume, "docs"), Ok); });
  steps.push_back([&volume] { ASSERT_EQ(make_directory(volume, "docs/Manuals and notes"), Ok); });
  steps.push_back([&volume, &big] { ASSERT_EQ(create_file(volume, big, "docs/A large file.bin"), Ok); });
  for (int piece = 0; piece < 4; ++piece) {
    steps.push_back([&big, side, piece] {
      // Side 0 writes four pieces of 5000 bytes with seeds 0, 7, 14 and 21; side 1 writes four of
      // 6000 with seeds 1, 8, 15 and 22. No piece is a whole number of sectors, so the buffer
      // stays in use between the steps.
      const Bytes data = pattern(5000 + 1000 * side, static_cast<std::uint32_t>(piece * 7 + side));
      std::uint32_t written = 0;
      ASSERT_EQ(write_file(big, data.data(), static_cast<std::uint32_t>(data.size()), written), Ok);
    });
  }
  // The large file is still open with a partly filled buffer while these are created, written and
  // closed, so several objects work on one volume. Side 0 writes 100 to 1200 bytes per file, side
  // 1 200 to 1300.
  for (int i = 0; i < 12; ++i) {
    steps.push_back([&volume, side, i] {
      FatFile file;
      const std::string name = "docs/Manuals and notes/Entry with a long name " + std::to_string(i);
      ASSERT_EQ(create_file(volume, file, name.c_str()), Ok);
      const Bytes data = pattern(100 * (i + side + 1), static_cast<std::uint32_t>(i));
      std::uint32_t written = 0;
      ASSERT_EQ(write_file(file, data.data(), static_cast<std::uint32_t>(data.size()), written), Ok);
      ASSERT_EQ(close_file(file), Ok);
    });
  }
  steps.push_back([&big] { ASSERT_EQ(close_file(big), Ok); });
  steps.push_back([&volume] { ASSERT_EQ(sync_volume(volume), Ok); });
  return steps;
}

// Nothing of one volume's state (device, window, mount, indexes, held-back writes) reaches the
// other: worked on in turns, each image is byte for byte what the same steps give alone.
TEST(TwoVolumes, WorkedOnInTurnsEachGivesItsOwnImage) {
  FixedClock clock;
  std::array<Bytes, 2> alone;
  for (int side = 0; side < 2; ++side) {
    MemoryVolume on(side == 0 ? 4 : 8);
    FatFile big;
    // The reference runs use fresh objects for each side and finish one side before the other
    // begins.
    for (const auto& step : build_steps(on, side, big)) step();
    alone[side] = on.bytes();
  }

  MemoryVolume a(4);
  MemoryVolume b(8);
  FatFile big_a;
  FatFile big_b;
  const auto steps_a = build_steps(a, 0, big_a);
  const auto steps_b = build_steps(b, 1, big_b);
  // One index drives both lists, so unequal lengths would leave steps out or read past the end.
  ASSERT_EQ(steps_a.size(), steps_b.size());
  for (std::size_t i = 0; i < steps_a.size(); ++i) {
    steps_a[i]();
    steps_b[i]();
  }
  const Bytes together_a = a.bytes();
  const Bytes together_b = b.bytes();
  EXPECT_GT(alone[0].size(), 512u * 100);
  // If both sides gave the same image, a mix-up between them could go unnoticed below.
  EXPECT_NE(alone[0], alone[1]);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print the contents of both images
  // on a failure.
  EXPECT_TRUE(together_a == alone[0]);
  EXPECT_TRUE(together_b == alone[1]);
}

}  // namespace
}  // namespace dovrel
