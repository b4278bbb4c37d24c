#include "device/image_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "tests/support/faulty_store.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TempFolder;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes sector_of(std::uint8_t fill) { return Bytes(512, fill); }

// Each test opens its own device on a file in a fresh folder; whatever a test leaves current is
// released, so no test sees another's device.
class ImageDeviceTest : public ::testing::Test {
 protected:
  void open(std::uint32_t usable_mib) {
    device_ = open_image_device(path_, usable_mib);
    ASSERT_NE(device_, nullptr);
  }
  // A device that fills what nothing wrote with `fill`, to the volume's end with `to_end`.
  void open_filled(std::uint32_t usable_mib, std::uint8_t fill, bool to_end = false) {
    open(usable_mib);
    device_->fill = fill;
    device_->fill_to_end = to_end;
  }
  std::uint64_t file_length() const { return std::filesystem::file_size(path_); }

  TempFolder folder_;
  std::string path_ = folder_.file("nand.img");
  std::unique_ptr<ImageDevice> device_;
};

// The volume's length is the device's, not the file's: the file holds only what was written, so
// a drive without sparse files (or with FAT32's 4 GiB limit) need not hold the whole volume.
TEST_F(ImageDeviceTest, OpenCountsTheSectorsWithoutSizingTheFile) {
  open(3);
  EXPECT_EQ(file_length(), 0u);
  EXPECT_EQ(device_->length(), 3u * 1048576);
  EXPECT_EQ(device_->sectors, 6144u);
  std::uint32_t sector_size = 0;
  ASSERT_EQ(query_device(*device_, QuerySectorSize, &sector_size), DeviceOk);
  EXPECT_EQ(sector_size, 512u);
  EXPECT_EQ(device_->highest_sector(), 0u);
}

TEST_F(ImageDeviceTest, OpenEmptiesAnExistingFileBeforeSizingIt) {
  {
    std::ofstream old(path_, std::ios::binary);
    old << std::string(4096, 'Z');
  }
  open(1);
  Bytes sector(512, 0xAA);
  ASSERT_EQ(device_->read_sectors(sector.data(), 0), DeviceOk);
  EXPECT_EQ(sector, sector_of(0));
}

TEST_F(ImageDeviceTest, OpenFailsWithoutADeviceWhenTheFileCannotBeCreated) {
  std::string error;
  EXPECT_EQ(open_image_device(folder_.file("missing/nand.img"), 1, &error), nullptr);
  EXPECT_EQ(error, std::strerror(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(folder_.file("missing")));
}

TEST_F(ImageDeviceTest, OutputFileIsHeldWithoutSharing) {
  open(1);
  HostFile other;
  EXPECT_FALSE(other.open(path_, HostFile::Mode::Read));
  close_image_device(*device_, false);
  EXPECT_TRUE(other.open(path_, HostFile::Mode::Read));
}

TEST_F(ImageDeviceTest, FileHeldElsewhereCannotBecomeTheDevice) {
  {
    std::ofstream old(path_, std::ios::binary);
    old << "in use";
  }
  HostFile holder;
  ASSERT_TRUE(holder.open(path_, HostFile::Mode::Read));
  std::string error;
  EXPECT_EQ(open_image_device(path_, 1, &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(holder.length(), 6u);
}

struct QueryCase {
  std::uint8_t code;
  DeviceResult result;
  std::uint32_t value;  // expected in `out`; for a bad code the untouched prefill
};

std::ostream& operator<<(std::ostream& out, const QueryCase& c) {
  return out << "code " << int(c.code);
}

class DeviceQueryTest : public ImageDeviceTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(DeviceQueryTest, AnswersTheTable) {
  const QueryCase& c = GetParam();
  open(3);
  std::uint32_t out = 0xDEADBEEF;
  EXPECT_EQ(query_device(*device_, c.code, &out), c.result);
  EXPECT_EQ(out, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    ImageDevice, DeviceQueryTest,
    ::testing::Values(QueryCase{QuerySync, DeviceOk, 0xDEADBEEF},  // sync delivers nothing
                      QueryCase{QuerySectorCount, DeviceOk, 6144},
                      QueryCase{QuerySectorSize, DeviceOk, 512},
                      QueryCase{QueryEraseBlockSize, DeviceOk, 0x20000},
                      QueryCase{4, DeviceBadQuery, 0xDEADBEEF},
                      QueryCase{7, DeviceBadQuery, 0xDEADBEEF},
                      QueryCase{255, DeviceBadQuery, 0xDEADBEEF}));

TEST_F(ImageDeviceTest, SectorsReadBackWhatWasWritten) {
  open(1);
  Bytes three(3 * 512);
  for (std::size_t i = 0; i < three.size(); ++i) three[i] = static_cast<std::uint8_t>(i * 7 + 1);
  ASSERT_EQ(write_sectors(*device_, three.data(), 5, 3), DeviceOk);

  Bytes sector(512);
  for (std::uint32_t s = 0; s < 3; ++s) {
    ASSERT_EQ(device_->read_sectors(sector.data(), 5 + s), DeviceOk);
    EXPECT_EQ(sector, Bytes(three.begin() + s * 512, three.begin() + (s + 1) * 512)) << s;
  }
  // Neighbours stay as the host created them: zero.
  ASSERT_EQ(device_->read_sectors(sector.data(), 4), DeviceOk);
  EXPECT_EQ(sector, sector_of(0));
  ASSERT_EQ(device_->read_sectors(sector.data(), 8), DeviceOk);
  EXPECT_EQ(sector, sector_of(0));

  // And the bytes sit at sector x 512 in the file.
  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 8u * 512);  // the file grew as far as the write reached
  EXPECT_TRUE(std::equal(three.begin(), three.end(), file.begin() + 5 * 512));
}

// A read after a write gives the written bytes, also for a sector that was read before.
TEST_F(ImageDeviceTest, ReadsFollowEveryWrite) {
  open(1);
  Bytes sector(512);
  ASSERT_EQ(device_->read_sectors(sector.data(), 3), DeviceOk);
  EXPECT_EQ(sector, sector_of(0));

  const Bytes three(3 * 512, 0x11);
  ASSERT_EQ(write_sectors(*device_, three.data(), 2, 3), DeviceOk);
  ASSERT_EQ(device_->read_sectors(sector.data(), 3), DeviceOk);
  EXPECT_EQ(sector, sector_of(0x11));

  const Bytes one = sector_of(0x22);
  ASSERT_EQ(write_sectors(*device_, one.data(), 3, 1), DeviceOk);
  ASSERT_EQ(device_->read_sectors(sector.data(), 3), DeviceOk);
  EXPECT_EQ(sector, sector_of(0x22));
  ASSERT_EQ(device_->read_sectors(sector.data(), 4), DeviceOk);
  EXPECT_EQ(sector, sector_of(0x11));
}

// A run of sectors read at once (a file read back) gives what was written, also while the
// writes are held back.
TEST_F(ImageDeviceTest, SectorRunsReadHeldBackWrites) {
  open(1);
  set_write_behind(*device_, true);
  const Bytes old(4 * 512, 0x33);
  ASSERT_EQ(write_sectors(*device_, old.data(), 10, 4), DeviceOk);
  Bytes run(4 * 512);
  ASSERT_EQ(device_->read_sector_run(run.data(), 10, 4), DeviceOk);
  EXPECT_EQ(run, old);
  const Bytes one = sector_of(0x44);
  ASSERT_EQ(write_sectors(*device_, one.data(), 12, 1), DeviceOk);
  ASSERT_EQ(device_->read_sector_run(run.data(), 11, 2), DeviceOk);
  EXPECT_EQ(Bytes(run.begin(), run.begin() + 512), sector_of(0x33));
  EXPECT_EQ(Bytes(run.begin() + 512, run.begin() + 1024), sector_of(0x44));
  set_write_behind(*device_, false);
}

TEST_F(ImageDeviceTest, HighestSectorOnlyRises) {
  open(1);
  const Bytes data(3 * 512, 0x11);
  ASSERT_EQ(write_sectors(*device_, data.data(), 10, 3), DeviceOk);
  EXPECT_EQ(device_->highest_sector(), 12u);
  ASSERT_EQ(write_sectors(*device_, data.data(), 2, 1), DeviceOk);
  EXPECT_EQ(device_->highest_sector(), 12u);
  ASSERT_EQ(write_sectors(*device_, data.data(), 11, 2), DeviceOk);
  EXPECT_EQ(device_->highest_sector(), 12u);
  ASSERT_EQ(write_sectors(*device_, data.data(), 12, 2), DeviceOk);
  EXPECT_EQ(device_->highest_sector(), 13u);
}

TEST_F(ImageDeviceTest, WriteBeyondTheEndIsRefusedAfterRaisingTheMark) {
  open(1);  // 2048 sectors
  const Bytes data = sector_of(0x5A);
  EXPECT_EQ(write_sectors(*device_, data.data(), 2049, 1), DeviceError);
  EXPECT_EQ(device_->highest_sector(), 2049u);
  EXPECT_EQ(file_length(), 0u);  // nothing written

  EXPECT_EQ(write_sectors(*device_, data.data(), 3000, 4), DeviceError);
  EXPECT_EQ(device_->highest_sector(), 3003u);
  EXPECT_EQ(file_length(), 0u);
}

TEST_F(ImageDeviceTest, WriteAtExactlyTheEndGrowsTheFile) {
  open(1);  // 2048 sectors
  const Bytes data(2 * 512, 0x77);
  ASSERT_EQ(write_sectors(*device_, data.data(), 2048, 2), DeviceOk);
  EXPECT_EQ(file_length(), 2050u * 512);
  EXPECT_EQ(device_->highest_sector(), 2049u);
  Bytes sector(512);
  ASSERT_EQ(device_->read_sectors(sector.data(), 2049), DeviceOk);
  EXPECT_EQ(sector, sector_of(0x77));

  // The new end is sector 2050: one further is refused, the end itself accepted.
  EXPECT_EQ(write_sectors(*device_, data.data(), 2051, 1), DeviceError);
  EXPECT_EQ(file_length(), 2050u * 512);
  EXPECT_EQ(write_sectors(*device_, data.data(), 2050, 1), DeviceOk);
  EXPECT_EQ(file_length(), 2051u * 512);
}

TEST_F(ImageDeviceTest, WriteThatStartsInsideAndRunsPastTheEndIsAccepted) {
  open(1);
  const Bytes data(4 * 512, 0x42);
  ASSERT_EQ(write_sectors(*device_, data.data(), 2046, 4), DeviceOk);
  EXPECT_EQ(file_length(), 2050u * 512);
}

TEST_F(ImageDeviceTest, CloseCutsBehindTheHighestSectorWritten) {
  open(31);
  const Bytes data = sector_of(0xC3);
  ASSERT_EQ(write_sectors(*device_, data.data(), 40, 1), DeviceOk);
  close_image_device(*device_, false);
  EXPECT_EQ(device_->store, nullptr);

  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 20992u);
  EXPECT_TRUE(std::all_of(file.begin(), file.begin() + 40 * 512, [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 40 * 512));
}

TEST_F(ImageDeviceTest, RefusedWriteStillDecidesTheCut) {
  open(1);
  const Bytes data = sector_of(0x01);
  ASSERT_EQ(write_sectors(*device_, data.data(), 3000, 1), DeviceError);
  close_image_device(*device_, false);
  // The file is extended with zeros up to the raised mark.
  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 3001u * 512);
  EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](auto b) { return b == 0; }));
}

TEST_F(ImageDeviceTest, DeviceWithoutSectorsLeavesOneZeroSector) {
  open(0);
  EXPECT_EQ(device_->sectors, 0u);
  EXPECT_EQ(file_length(), 0u);
  close_image_device(*device_, false);
  EXPECT_EQ(read_file(path_), sector_of(0));
}

TEST_F(ImageDeviceTest, DeviceWithoutSectorsAndChecksumLeaves516ZeroBytes) {
  open(0);
  close_image_device(*device_, true);
  EXPECT_EQ(read_file(path_), Bytes(516, 0));
}

TEST_F(ImageDeviceTest, ChecksumIsTheWordSumAppendedLittleEndian) {
  open(1);
  Bytes first = sector_of(0);
  first[0] = 0x01;
  Bytes second = sector_of(0);
  second[0] = 0x02;
  ASSERT_EQ(write_sectors(*device_, first.data(), 0, 1), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, second.data(), 1, 1), DeviceOk);
  close_image_device(*device_, true);

  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 1028u);
  EXPECT_EQ(Bytes(file.begin() + 1024, file.end()), (Bytes{0x03, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 512), first);
  EXPECT_EQ(Bytes(file.begin() + 512, file.begin() + 1024), second);
}

TEST_F(ImageDeviceTest, ChecksumWrapsAtTwoToTheThirtyTwo) {
  open(1);
  Bytes sector = sector_of(0);
  const std::uint8_t words[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
  std::copy(std::begin(words), std::end(words), sector.begin());
  ASSERT_EQ(write_sectors(*device_, sector.data(), 0, 1), DeviceOk);
  close_image_device(*device_, true);
  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 516u);
  EXPECT_EQ(Bytes(file.begin() + 512, file.end()), (Bytes{0x01, 0x00, 0x00, 0x00}));
}

// The sum covers every sector up to the mark, also the ones never written and ones several MiB
// apart, and only those: sectors after the mark do not count even though the file held them.
TEST_F(ImageDeviceTest, ChecksumCoversExactlySectorsZeroToTheMark) {
  open(12);
  std::mt19937 random(20240601);
  std::uint32_t expected = 0;
  Bytes sector(512);
  for (const std::uint32_t at : {0u, 1u, 8191u, 8192u, 8193u, 16000u, 20000u}) {
    for (auto& b : sector) b = static_cast<std::uint8_t>(random());
    ASSERT_EQ(write_sectors(*device_, sector.data(), at, 1), DeviceOk);
    for (std::size_t i = 0; i < 512; i += 4) {
      expected += std::uint32_t{sector[i]} | std::uint32_t{sector[i + 1]} << 8 |
                  std::uint32_t{sector[i + 2]} << 16 | std::uint32_t{sector[i + 3]} << 24;
    }
  }
  // Beyond the mark once the mark is fixed: written, but cut off and not summed.
  const std::uint32_t mark = device_->highest_sector();
  ASSERT_EQ(mark, 20000u);
  close_image_device(*device_, true);

  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 20001u * 512 + 4);
  const std::uint32_t stored = std::uint32_t{file[20001 * 512]} |
                               std::uint32_t{file[20001 * 512 + 1]} << 8 |
                               std::uint32_t{file[20001 * 512 + 2]} << 16 |
                               std::uint32_t{file[20001 * 512 + 3]} << 24;
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(add_words(0, file.data(), 20001u * 512), expected);
}

TEST_F(ImageDeviceTest, ChecksumIgnoresSectorsAfterTheMark) {
  open(1);
  Bytes sector = sector_of(0);
  sector[0] = 0x05;
  ASSERT_EQ(write_sectors(*device_, sector.data(), 0, 1), DeviceOk);
  // Sector 1 holds data placed there by the host, not by the device: the mark stays at 0.
  {
    SectorStore& file = *device_->store;
    const std::uint8_t junk[4] = {0x10, 0, 0, 0};
    file.write_at(512, junk, 4);
  }
  close_image_device(*device_, true);
  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 516u);
  EXPECT_EQ(Bytes(file.begin() + 512, file.end()), (Bytes{0x05, 0x00, 0x00, 0x00}));
}

TEST_F(ImageDeviceTest, CloseReleasesTheFileAndDropsTheStore) {
  open(1);
  close_image_device(*device_, false);
  EXPECT_EQ(device_->store, nullptr);
  EXPECT_NO_THROW(close_image_device(*device_, true));  // closed already: nothing happens
  EXPECT_EQ(read_file(path_).size(), 512u);
  // The file can be made a device again.
  open(1);
}

TEST_F(ImageDeviceTest, ReleaseClosesWithoutCutting) {
  open(1);
  const Bytes data = sector_of(0x3C);
  ASSERT_EQ(write_sectors(*device_, data.data(), 7, 1), DeviceOk);
  device_.reset();
  EXPECT_EQ(device_, nullptr);
  EXPECT_EQ(file_length(), 8u * 512);
  HostFile reopened;
  EXPECT_TRUE(reopened.open(path_, HostFile::Mode::Read));
}

TEST_F(ImageDeviceTest, OperationsOnAClosedDeviceFail) {
  open(1);
  close_image_device(*device_, false);
  Bytes sector(512);
  EXPECT_EQ(device_->read_sectors(sector.data(), 0), DeviceError);
  EXPECT_EQ(write_sectors(*device_, sector.data(), 0, 1), DeviceError);
  EXPECT_EQ(device_->read_sector_run(sector.data(), 0, 1), DeviceError);
  EXPECT_EQ(read_file(path_).size(), 512u);  // the close cut it behind sector 0
}

// A large target memory: the image is longer than 4 GiB and sectors beyond it keep their true
// positions. The file is sparse, so this costs almost nothing on disk.
TEST_F(ImageDeviceTest, SectorsBeyondFourGibKeepTheirPositions) {
  open(8028);
  EXPECT_EQ(device_->sectors, 8028u * 2048);
  EXPECT_EQ(file_length(), 0u);

  const std::uint32_t far = (4u << 21) + 5;  // 4 GiB + 5 sectors
  Bytes data = sector_of(0xE7);
  data[0] = 0x12;
  ASSERT_EQ(write_sectors(*device_, data.data(), far, 1), DeviceOk);
  Bytes back(512);
  ASSERT_EQ(device_->read_sectors(back.data(), far), DeviceOk);
  EXPECT_EQ(back, data);
  // Sector 5 is where a position cut to 32 bits would have landed.
  ASSERT_EQ(device_->read_sectors(back.data(), 5), DeviceOk);
  EXPECT_EQ(back, sector_of(0));

  const std::uint32_t last = 8028u * 2048 - 1;
  ASSERT_EQ(write_sectors(*device_, data.data(), last, 1), DeviceOk);
  close_image_device(*device_, false);
  EXPECT_EQ(file_length(), 8028ull * 1048576);

  HostFile check;
  ASSERT_TRUE(check.open(path_, HostFile::Mode::Read));
  ASSERT_EQ(check.read_at(std::uint64_t{far} * 512, back.data(), 512), 512u);
  EXPECT_EQ(back, data);
}

// A host error while writing: the warning goes to the sink with the host's description, and the
// write answers DeviceError. The error is provoked with a file-size limit in a child process
// (SIGXFSZ ignored, so the write fails with EFBIG instead of ending the child).
TEST_F(ImageDeviceTest, HostWriteErrorIsReportedThenAnsweredAsDeviceError) {
  testing::expect_checks_under_file_size_limit(1048576, [&] {
    device_ = open_image_device(path_, 1);
    if (!device_) ::_exit(11);
    std::vector<std::string> warnings;
    device_->warning_sink = ([&warnings](const std::string& text) { warnings.push_back(text); });
    const Bytes data = sector_of(0x33);
    if (write_sectors(*device_, data.data(), 2047, 1) != DeviceOk) ::_exit(12);  // inside the limit
    if (!warnings.empty()) ::_exit(13);
    if (write_sectors(*device_, data.data(), 2048, 1) != DeviceError) ::_exit(14);
    if (warnings.size() != 1) ::_exit(15);
    if (warnings[0].find(path_) == std::string::npos) ::_exit(16);
    if (warnings[0].find(std::strerror(EFBIG)) == std::string::npos) ::_exit(17);
    if (device_->highest_sector() != 2048) ::_exit(18);
    // A write cut short by the host: afterwards the device reads what the file holds.
    Bytes before(512);
    if (device_->read_sectors(before.data(), 2047) != DeviceOk) ::_exit(19);
    const Bytes two(2 * 512, 0x44);
    if (write_sectors(*device_, two.data(), 2047, 2) != DeviceError) ::_exit(20);
    Bytes after(512), in_file(512);
    if (device_->read_sectors(after.data(), 2047) != DeviceOk) ::_exit(21);
    if (device_->store->read_at(2047u * 512, in_file.data(), 512) != 512) ::_exit(22);
    if (after != in_file) ::_exit(23);
    device_->warning_sink = (nullptr);
  });
}

// --- The device on another store -------------------------------------------------------------

// A device in memory behaves as on a file: its length known at open, the mark, the refusal of a write that
// starts beyond the end, the cut and the checksum at close.
TEST_F(ImageDeviceTest, DeviceInMemoryKeepsTheSameRules) {
  auto memory = std::make_unique<MemoryStore>("nand.img");
  const MemoryStore& bytes = *memory;
  device_ = open_image_device_on(std::move(memory), 1);
  EXPECT_EQ(device_->sectors, 2048u);
  EXPECT_EQ(bytes.length(), 0u);
  EXPECT_TRUE(bytes.bytes().empty());  // nothing written takes no memory

  const Bytes two(1024, 0x21);
  ASSERT_EQ(device_->write_sector_run(two.data(), 3, 2), DeviceOk);
  EXPECT_EQ(device_->highest_sector(), 4u);
  Bytes back(512);
  ASSERT_EQ(device_->read_sectors(back.data(), 4), DeviceOk);
  EXPECT_EQ(back, sector_of(0x21));
  ASSERT_EQ(device_->read_sectors(back.data(), 2), DeviceOk);
  EXPECT_EQ(back, sector_of(0));

  EXPECT_EQ(write_sectors(*device_, two.data(), 2049, 1), DeviceError);  // starts beyond the end
  EXPECT_EQ(device_->highest_sector(), 2049u);
  // The cut follows the raised mark; the sum covers the two written sectors and zeros.
  std::uint32_t sum = 0;
  ASSERT_TRUE(close_image_device(*device_, true, {}, &sum));
  EXPECT_EQ(sum, 0x21212121u * 256u);
  EXPECT_EQ(device_->store, nullptr);
}

// A run longer than a byte's count of sectors reaches the store as one write.
TEST_F(ImageDeviceTest, LongRunIsOneWrite) {
  open(2);
  testing::FaultyStore& faults = testing::inject_faults(*device_);
  Bytes run(2048 * 512);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>(i / 512);
  ASSERT_EQ(device_->write_sector_run(run.data(), 1, 2048), DeviceOk);
  EXPECT_EQ(faults.writes(), 1u);
  EXPECT_EQ(device_->highest_sector(), 2048u);
  Bytes back(512);
  ASSERT_EQ(device_->read_sectors(back.data(), 1 + 700), DeviceOk);
  EXPECT_EQ(back, sector_of(static_cast<std::uint8_t>(700)));
}

// Failures provoked through the store: each is shown with the store's name and the cause, then
// answered as DeviceError; the copies of the sectors concerned are not trusted afterwards.
struct StoreFault {
  const char* name;
  std::uint64_t fail_write_number;
  std::uint64_t room;
  const char* cause;
};

class DeviceStoreFault : public ImageDeviceTest, public ::testing::WithParamInterface<StoreFault> {};

TEST_P(DeviceStoreFault, IsShownThenAnsweredAsDeviceError) {
  const StoreFault& fault = GetParam();
  open(1);
  std::vector<std::string> warnings;
  device_->warning_sink = ([&warnings](const std::string& text) { warnings.push_back(text); });
  const Bytes before = sector_of(0x11);
  ASSERT_EQ(write_sectors(*device_, before.data(), 8, 1), DeviceOk);
  Bytes back(512);
  ASSERT_EQ(device_->read_sectors(back.data(), 8), DeviceOk);  // now held as a copy

  testing::FaultyStore& faults = testing::inject_faults(*device_);
  faults.fail_write_number = fault.fail_write_number;
  faults.room = fault.room;
  const Bytes after = sector_of(0x22);
  EXPECT_EQ(write_sectors(*device_, after.data(), 8, 1), DeviceError);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(path_), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(fault.cause), std::string::npos) << warnings[0];
  ASSERT_EQ(device_->read_sectors(back.data(), 8), DeviceOk);
  EXPECT_EQ(back, before);  // the store was not changed, and the device reads what it holds

  // The next write goes through.
  faults.room = testing::FaultyStore::Unlimited;
  EXPECT_EQ(write_sectors(*device_, after.data(), 8, 1), DeviceOk);
  ASSERT_EQ(device_->read_sectors(back.data(), 8), DeviceOk);
  EXPECT_EQ(back, after);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceStoreFault,
    ::testing::Values(StoreFault{"FirstWriteFails", 1, testing::FaultyStore::Unlimited,
                                 "Input/output error"},
                      StoreFault{"NoRoom", 0, 8 * 512, "No space left on device"}),
    [](const ::testing::TestParamInfo<StoreFault>& info) { return std::string(info.param.name); });

// A failed read is raised as the host raises it, for the front end to report.
TEST_F(ImageDeviceTest, FailedReadIsRaisedAsAHostError) {
  open(1);
  testing::FaultyStore& faults = testing::inject_faults(*device_);
  faults.fail_read_number = 2;
  Bytes back(512);
  ASSERT_EQ(device_->read_sectors(back.data(), 0), DeviceOk);
  EXPECT_THROW(device_->read_sectors(back.data(), 1), HostFileError);
  EXPECT_EQ(faults.reads(), 2u);
}

// --- Held-back writes --------------------------------------------------------------------------

// A device on a file behind a counting store: what reaches the file, and when.
class WriteBehindTest : public ImageDeviceTest {
 protected:
  void SetUp() override {
    auto file = std::make_unique<HostFileStore>();
    ASSERT_TRUE(file->create(path_, nullptr));
    auto counting = std::make_unique<testing::FaultyStore>(std::move(file));
    counting->tally = &tally_;
    faults_ = counting.get();
    device_ = open_image_device_on(std::move(counting), 1);
    set_write_behind(*device_, true);
  }
  Bytes file_sector(std::uint32_t sector) const {
    const Bytes file = read_file(path_);
    return Bytes(file.begin() + sector * 512, file.begin() + (sector + 1) * 512);
  }

  testing::FaultyStore::Tally tally_;
  testing::FaultyStore* faults_ = nullptr;  // owned by the device
};

// Sectors the engine has read (FAT, directories) are written at the close, once, consecutive
// ones joined; until then they are read back from the device.
TEST_F(WriteBehindTest, WritesToReadSectorsReachTheFileAtTheClose) {
  Bytes back(512);
  for (std::uint32_t sector : {10u, 11u, 12u, 20u}) ASSERT_EQ(device_->read_sectors(back.data(), sector), DeviceOk);
  for (std::uint32_t sector : {20u, 12u, 11u, 10u, 11u}) {
    const Bytes bytes = sector_of(static_cast<std::uint8_t>(sector));
    ASSERT_EQ(write_sectors(*device_, bytes.data(), sector, 1), DeviceOk);
  }
  EXPECT_EQ(tally_.writes, 0u);
  ASSERT_EQ(device_->read_sectors(back.data(), 11), DeviceOk);
  EXPECT_EQ(back, sector_of(11));
  EXPECT_EQ(device_->highest_sector(), 20u);

  close_image_device(*device_, false);
  EXPECT_EQ(tally_.writes, 2u);  // 10-12, then 20
  EXPECT_EQ(file_length(), 21u * 512);
  for (std::uint32_t sector : {10u, 11u, 12u, 20u}) {
    EXPECT_EQ(file_sector(sector), sector_of(static_cast<std::uint8_t>(sector))) << sector;
  }
  EXPECT_EQ(file_sector(13), sector_of(0));
}

// Short writes that follow each other, or leave only never-written sectors between them, reach
// the file as one write; the sectors between keep their zeros. A sector written meanwhile
// elsewhere ends the joining, and keeps its own bytes.
TEST_F(WriteBehindTest, ShortWritesAreJoinedAcrossUnwrittenSectors) {
  const Bytes a = sector_of(0xA1);
  const Bytes b(3 * 512, 0xB2);
  ASSERT_EQ(write_sectors(*device_, a.data(), 100, 1), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, b.data(), 101, 3), DeviceOk);   // follows
  ASSERT_EQ(write_sectors(*device_, a.data(), 108, 1), DeviceOk);   // 104-107 never written
  EXPECT_EQ(tally_.writes, 0u);
  Bytes back(512);
  ASSERT_EQ(device_->read_sectors(back.data(), 103), DeviceOk);
  EXPECT_EQ(back, sector_of(0xB2));
  ASSERT_EQ(device_->read_sectors(back.data(), 105), DeviceOk);
  EXPECT_EQ(back, sector_of(0));

  // Sector 110 is read and written (a directory sector, say): it is held apart, and the next
  // short write behind it starts a run of its own.
  ASSERT_EQ(device_->read_sectors(back.data(), 110), DeviceOk);
  const Bytes c = sector_of(0xC3);
  ASSERT_EQ(write_sectors(*device_, c.data(), 110, 1), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, a.data(), 112, 1), DeviceOk);
  EXPECT_EQ(tally_.writes, 1u);  // 100-108
  // Too far behind the run to be joined.
  ASSERT_EQ(write_sectors(*device_, a.data(), 112 + 1 + StagedRun::MaxGapSectors + 1, 1), DeviceOk);
  EXPECT_EQ(tally_.writes, 2u);  // 112

  close_image_device(*device_, false);
  EXPECT_EQ(tally_.writes, 4u);  // the last run, then sector 110
  EXPECT_EQ(file_sector(100), a);
  for (std::uint32_t sector : {101u, 102u, 103u}) EXPECT_EQ(file_sector(sector), sector_of(0xB2));
  for (std::uint32_t sector : {104u, 107u, 109u, 111u}) EXPECT_EQ(file_sector(sector), sector_of(0));
  EXPECT_EQ(file_sector(108), a);
  EXPECT_EQ(file_sector(110), c);
  EXPECT_EQ(file_sector(112), a);
}

// A later write always wins over an earlier one that is still held back, whichever of the
// two is held and however they overlap.
TEST_F(WriteBehindTest, LaterWritesWinOverHeldBackOnes) {
  Bytes back(512);
  const Bytes one = sector_of(1), two = sector_of(2), three = sector_of(3);
  const Bytes long_run(StagedRun::MaxWriteSectors * 512 + 512, 4);
  ASSERT_EQ(write_sectors(*device_, one.data(), 50, 1), DeviceOk);      // staged
  ASSERT_EQ(device_->read_sectors(back.data(), 50), DeviceOk);         // now also held as a copy
  ASSERT_EQ(write_sectors(*device_, two.data(), 50, 1), DeviceOk);      // the copy is newer
  ASSERT_EQ(write_sectors(*device_, three.data(), 51, 1), DeviceOk);
  ASSERT_EQ(device_->read_sectors(back.data(), 60), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, two.data(), 60, 1), DeviceOk);      // held copy
  ASSERT_EQ(device_->write_sector_run(long_run.data(), 59,             // straight out, over 60
                             static_cast<std::uint32_t>(long_run.size() / 512)), DeviceOk);
  ASSERT_EQ(device_->read_sectors(back.data(), 60), DeviceOk);
  EXPECT_EQ(back, sector_of(4));
  close_image_device(*device_, false);
  EXPECT_EQ(file_sector(50), two);
  EXPECT_EQ(file_sector(51), three);
  EXPECT_EQ(file_sector(60), sector_of(4));
}

// The cut and the checksum take in what was held back.
TEST_F(WriteBehindTest, CutAndChecksumSeeHeldBackSectors) {
  Bytes back(512);
  ASSERT_EQ(device_->read_sectors(back.data(), 3), DeviceOk);
  Bytes three = sector_of(0);
  three[0] = 0x30;
  const Bytes seven = [] { Bytes bytes(512, 0); bytes[4] = 0x07; return bytes; }();
  ASSERT_EQ(write_sectors(*device_, three.data(), 3, 1), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, seven.data(), 7, 1), DeviceOk);
  EXPECT_EQ(tally_.writes, 0u);
  close_image_device(*device_, true);
  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 8u * 512 + 4);
  EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0x37, 0x00, 0x00, 0x00}));
}

// Turning holding back off writes out what is held; later writes go straight to the file.
TEST_F(WriteBehindTest, TurningItOffWritesOutWhatIsHeld) {
  const Bytes bytes = sector_of(0x5A);
  ASSERT_EQ(write_sectors(*device_, bytes.data(), 9, 1), DeviceOk);
  EXPECT_EQ(tally_.writes, 0u);
  set_write_behind(*device_, false);
  EXPECT_EQ(tally_.writes, 1u);
  ASSERT_EQ(write_sectors(*device_, bytes.data(), 10, 1), DeviceOk);
  EXPECT_EQ(tally_.writes, 2u);
  EXPECT_EQ(file_sector(9), bytes);
  EXPECT_EQ(file_sector(10), bytes);
}

// A held-back write that fails when it finally goes out: at a later write, which answers
// DeviceError and shows its warning, or at the close, which raises the host's error for the
// build to report (and shows no warning of the same cause besides). Either way the device records that the image lacks a sector.
TEST_F(WriteBehindTest, FailureOfAHeldBackWriteIsNotLost) {
  std::vector<std::string> warnings;
  device_->warning_sink = ([&warnings](const std::string& text) { warnings.push_back(text); });
  faults_->description = "injected";
  faults_->fail_write_number = 1;
  const Bytes bytes = sector_of(0x77);
  const Bytes newer = sector_of(0x78);
  Bytes back(512);
  const Bytes two(2 * 512, 0x77);
  ASSERT_EQ(write_sectors(*device_, two.data(), 29, 2), DeviceOk);
  ASSERT_EQ(device_->read_sectors(back.data(), 29), DeviceOk);
  ASSERT_EQ(device_->read_sectors(back.data(), 30), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, newer.data(), 30, 1), DeviceOk);       // replaces 30 in the run
  EXPECT_EQ(write_sectors(*device_, bytes.data(), 500, 1), DeviceError);  // the run at 29 goes out, and fails
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(path_), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("injected"), std::string::npos) << warnings[0];
  EXPECT_TRUE(device_->write_failed);
  // The run held both sectors, the newer bytes of 30 included: both are reported lost, and the
  // device reads what the file holds.
  ASSERT_TRUE(device_->writes.lost().has_value());
  EXPECT_EQ(device_->writes.lost()->first_sector, 29u);
  EXPECT_EQ(device_->writes.lost()->count, 2u);
  for (std::uint32_t sector : {29u, 30u}) {
    ASSERT_EQ(device_->read_sectors(back.data(), sector), DeviceOk);
    EXPECT_EQ(back, sector_of(0)) << sector;
  }

  ASSERT_EQ(device_->read_sectors(back.data(), 40), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, bytes.data(), 40, 1), DeviceOk);
  faults_->fail_write_number = tally_.writes + 1;
  try {
    close_image_device(*device_, false);
    ADD_FAILURE() << "the close did not raise the failed write";
  } catch (const HostFileError& failure) {
    EXPECT_EQ(failure.path(), path_);
    EXPECT_EQ(failure.description(), "injected");
  }
  EXPECT_NE(device_->store, nullptr);  // left open until the device goes
  EXPECT_EQ(warnings.size(), 1u);
}

// --- The fill of unwritten sectors and the volume's place in a disk image -------------------

Bytes file_sectors_of(const Bytes& file, std::uint64_t first, std::uint64_t count) {
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(first * 512),
               file.begin() + static_cast<std::ptrdiff_t>((first + count) * 512));
}

std::uint32_t words_of(const Bytes& file, std::size_t count) {
  return add_words(0, file.data(), count);
}

// Whether the engine's writes are held back or not, and whatever the staged run wrote into the
// gaps it joined, every sector below the cut that nothing wrote holds the fill at the close.
class FillTest : public ImageDeviceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FillTest, EverySectorNothingWroteBelowTheCutHoldsTheFill) {
  open_filled(1, 0xFF);
  set_write_behind(*device_, GetParam());
  const Bytes a = sector_of(0x11);
  const Bytes b(2 * 512, 0x22);
  const Bytes c = sector_of(0x33);
  ASSERT_EQ(write_sectors(*device_, a.data(), 0, 1), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, b.data(), 3, 2), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, c.data(), 9, 1), DeviceOk);
  ASSERT_TRUE(close_image_device(*device_, false));
  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 10u * 512);
  EXPECT_EQ(file_sectors_of(file, 0, 1), a);
  EXPECT_EQ(file_sectors_of(file, 1, 2), Bytes(2 * 512, 0xFF));
  EXPECT_EQ(file_sectors_of(file, 3, 2), b);
  EXPECT_EQ(file_sectors_of(file, 5, 4), Bytes(4 * 512, 0xFF));
  EXPECT_EQ(file_sectors_of(file, 9, 1), c);
}

INSTANTIATE_TEST_SUITE_P(HeldBackOrNot, FillTest, ::testing::Bool());

// With the whole volume asked for, the fill reaches the volume's end (written, no hole) and the
// checksum behind it sums all of it.
TEST_F(ImageDeviceTest, FillToTheEndWritesTheWholeVolumeAndSumsIt) {
  open_filled(1, 0xE5, true);
  const Bytes a = sector_of(0x42);
  ASSERT_EQ(write_sectors(*device_, a.data(), 2, 1), DeviceOk);
  std::uint32_t sum = 0;
  ASSERT_TRUE(close_image_device(*device_, true, {}, &sum));
  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), 2048u * 512 + ChecksumBytes);
  EXPECT_EQ(file_sectors_of(file, 0, 2), Bytes(2 * 512, 0xE5));
  EXPECT_EQ(file_sectors_of(file, 2, 1), a);
  EXPECT_EQ(file_sectors_of(file, 3, 2045), Bytes(2045 * 512, 0xE5));
  EXPECT_EQ(sum, words_of(file, 2048 * 512));
  EXPECT_EQ(load_le32(file.data() + 2048 * 512), sum);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_GE(static_cast<std::uint64_t>(info.st_blocks) * 512, 2048u * 512);  // written, no hole
}

// A fill of zero is no fill: the file is cut and holed as without one, whatever else is set.
TEST_F(ImageDeviceTest, ZeroFillLeavesTheUnwrittenSectorsUnwritten) {
  open_filled(1, 0x00, true);
  const Bytes a = sector_of(0x42);
  ASSERT_EQ(write_sectors(*device_, a.data(), 0, 1), DeviceOk);
  ASSERT_EQ(write_sectors(*device_, a.data(), 3000 / 2, 1), DeviceOk);
  ASSERT_TRUE(close_image_device(*device_, true));
  const Bytes file = read_file(path_);
  ASSERT_EQ(file.size(), (1500u + 1) * 512 + ChecksumBytes);
  EXPECT_EQ(file_sectors_of(file, 1, 1499), Bytes(1499 * 512, 0));
  EXPECT_EQ(device_->written.runs(), 0u);  // nothing tracked for a fill never written
}

// Stopped while filling, the close answers false and drops the store, as when stopped summing.
TEST_F(ImageDeviceTest, FillingStopsWhenAsked) {
  open_filled(64, 0xFF, true);
  const Bytes a = sector_of(0x42);
  ASSERT_EQ(write_sectors(*device_, a.data(), 0, 1), DeviceOk);
  int asked = 0;
  EXPECT_FALSE(close_image_device(*device_, false, [&] { return ++asked == 2; }));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(device_->store, nullptr);
  EXPECT_LT(file_length(), 64u * 1048576);
}

// The volume placed behind a partition table: its sector 0 is the file's sector `base`, the
// front sectors are written where they are named, the gap between holds the fill (or nothing),
// and the cut and the checksum count the file from its start.
struct PlacedCase {
  std::uint8_t fill;
  bool checksum;
};

class PlacedVolumeTest : public ImageDeviceTest, public ::testing::WithParamInterface<PlacedCase> {};

TEST_P(PlacedVolumeTest, VolumeSectorsLieBehindTheFrontSectors) {
  constexpr std::uint32_t Base = 8;
  open_filled(1, GetParam().fill);
  place_volume_at(*device_, Base);
  EXPECT_EQ(device_->sectors, 2048u);  // the volume's length, not the file's
  const Bytes boot = sector_of(0x11);
  const Bytes data = sector_of(0x22);
  const Bytes table = sector_of(0xAB);
  ASSERT_EQ(write_sectors(*device_, boot.data(), 0, 1), DeviceOk);
  set_write_behind(*device_, true);
  ASSERT_EQ(write_sectors(*device_, data.data(), 2, 1), DeviceOk);
  write_front_sectors(*device_, table.data(), 0, 1);
  write_front_sectors(*device_, data.data(), Base, 1);  // the volume's: not a front sector
  Bytes back(512);
  ASSERT_EQ(device_->read_sectors(back.data(), 0), DeviceOk);
  EXPECT_EQ(back, boot);
  EXPECT_EQ(device_->highest_sector(), 2u);
  EXPECT_EQ(cut_output_bytes(*device_), (Base + 3u) * 512);

  std::uint32_t sum = 0;
  ASSERT_TRUE(close_image_device(*device_, GetParam().checksum, {}, &sum));
  const Bytes file = read_file(path_);
  const std::size_t cut = (Base + 3) * 512;
  ASSERT_EQ(file.size(), cut + (GetParam().checksum ? ChecksumBytes : 0));
  EXPECT_EQ(file_sectors_of(file, 0, 1), table);
  EXPECT_EQ(file_sectors_of(file, 1, Base - 1), Bytes((Base - 1) * 512, GetParam().fill));
  EXPECT_EQ(file_sectors_of(file, Base, 1), boot);
  EXPECT_EQ(file_sectors_of(file, Base + 1, 1), sector_of(GetParam().fill));
  EXPECT_EQ(file_sectors_of(file, Base + 2, 1), data);
  if (GetParam().checksum) {
    EXPECT_EQ(sum, words_of(file, cut));
    EXPECT_EQ(load_le32(file.data() + cut), sum);
  }
}

INSTANTIATE_TEST_SUITE_P(Fills, PlacedVolumeTest,
                         ::testing::Values(PlacedCase{0x00, false}, PlacedCase{0x00, true},
                                           PlacedCase{0xFF, true}, PlacedCase{0x5A, false}));

TEST(DeviceWords, AddWordsSumsLittleEndianWordsWithWrapAround) {
  const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(add_words(0, bytes, 4), 0x04030201u);
  EXPECT_EQ(add_words(0, bytes, 8), 0x04030200u);
  EXPECT_EQ(add_words(0x10, bytes, 0), 0x10u);
}

}  // namespace
}  // namespace dovrel
