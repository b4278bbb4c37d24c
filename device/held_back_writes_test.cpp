#include "device/held_back_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "tests/support/faulty_store.h"

namespace dovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FaultyStore;

enum class Op { Read, Write, Hold, WriteOut };

// One call on the object. Sectors carry one fill byte each, so a case can say what lies where.
struct Step {
  Op op;
  std::uint32_t first = 0;
  std::uint32_t count = 1;
  std::uint8_t fill = 0;    // Write: the bytes written; Read: the bytes that must be read
  const char* source = "";  // Write: whose bytes they are
  bool accepted = true;     // Write: false when it must be refused (it starts past the length)
  bool raises = false;      // the store's failure must come out of this call
  bool on = true;           // Hold
};

Step write(std::uint32_t first, std::uint8_t fill, const char* source = "", std::uint32_t count = 1) {
  return {.op = Op::Write, .first = first, .count = count, .fill = fill, .source = source};
}
Step refused(std::uint32_t first, std::uint8_t fill) {
  return {.op = Op::Write, .first = first, .fill = fill, .accepted = false};
}
Step write_raising(std::uint32_t first, std::uint8_t fill, const char* source) {
  return {.op = Op::Write, .first = first, .fill = fill, .source = source, .raises = true};
}
Step read(std::uint32_t sector, std::uint8_t fill) { return {.op = Op::Read, .first = sector, .fill = fill}; }
Step write_out(bool raises = false) { return {.op = Op::WriteOut, .raises = raises}; }
Step holding(bool on) { return {.op = Op::Hold, .on = on}; }

struct Loss {
  std::uint32_t first_sector;
  std::uint32_t count;
  const char* source;
};

struct HeldCase {
  const char* name;
  std::uint64_t fail_write;  // the store's write (counted from 1) that fails; Never: none
  std::vector<Step> steps;   // holding is on at the start
  std::uint64_t store_writes;
  std::map<std::uint32_t, std::uint8_t> stored;  // what the store holds at the end, by sector
  std::uint32_t highest;
  std::uint32_t length_sectors = 256;  // at the end; the device starts with 256
  std::optional<Loss> lost = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const HeldCase& c) { return out << c.name; }

// Reads a sector as the device does: from what is held, else from the store (copied then).
Bytes read_through(HeldBackWrites& writes, SectorStore& store, std::uint32_t sector) {
  Bytes bytes(DeviceSectorSize, 0);
  if (!writes.read(sector, bytes.data())) {
    const std::size_t got = store.read_at(std::uint64_t{sector} * DeviceSectorSize, bytes.data(),
                                          DeviceSectorSize);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), 0);
    writes.keep_copy(sector, bytes.data());
  }
  return bytes;
}

Bytes stored_sector(SectorStore& store, std::uint32_t sector) {
  Bytes bytes(DeviceSectorSize, 0);
  store.read_at(std::uint64_t{sector} * DeviceSectorSize, bytes.data(), DeviceSectorSize);
  return bytes;
}

// The staged run's charges cover it in sector order, each sector charged to the source of the
// newest write to it (`newest_source`, by sector; "" where none wrote it: a joined gap).
void expect_charges(const StagedRun& staged, const std::vector<std::string>& newest_source) {
  std::uint32_t next = staged.first_sector;
  for (const StagedRun::Source& held : staged.sources) {
    ASSERT_EQ(held.first_sector, next);
    ASSERT_GT(held.count, 0u);
    ASSERT_LT(held.name, staged.names.size());
    for (std::uint32_t sector = held.first_sector; sector < held.end(); ++sector) {
      ASSERT_EQ(staged.names[held.name], newest_source.at(sector)) << "sector " << sector;
    }
    next = held.end();
  }
  ASSERT_EQ(next, staged.end());
}

class HeldBackWritesTable : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldBackWritesTable, HoldsWritesOutAndReports) {
  const HeldCase& c = GetParam();
  FaultyStore store(std::make_unique<MemoryStore>("nand.img"));
  store.fail_write_number = c.fail_write;
  HeldBackWrites writes(256 * DeviceSectorSize);
  writes.set_holding(store, true);
  // Named again only when it changes, as a build names each file once for all its writes.
  std::string source;
  std::vector<std::string> newest_source(512);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const Step& step = c.steps[i];
    bool raised = false;
    try {
      switch (step.op) {
        case Op::Read:
          EXPECT_EQ(read_through(writes, store, step.first), Bytes(DeviceSectorSize, step.fill));
          break;
        case Op::Write: {
          if (source != step.source) {
            source = step.source;
            writes.set_source(source);
          }
          const Bytes bytes(std::size_t{step.count} * DeviceSectorSize, step.fill);
          EXPECT_EQ(writes.write(store, bytes.data(), step.first, step.count), step.accepted);
          if (step.accepted) {
            std::fill_n(newest_source.begin() + step.first, step.count, source);
          }
          break;
        }
        case Op::Hold: writes.set_holding(store, step.on); break;
        case Op::WriteOut: writes.write_out(store); break;
      }
    } catch (const HostFileError&) {
      raised = true;
    }
    EXPECT_EQ(raised, step.raises);
    // A sector is held in one place at most.
    const StagedRun& staged = writes.staged();
    for (std::uint32_t sector = staged.first_sector; sector < staged.end(); ++sector) {
      EXPECT_FALSE(writes.has_copy(sector)) << "sector " << sector << " is staged and copied";
    }
    expect_charges(staged, newest_source);
    if (!writes.holding()) {
      EXPECT_EQ(staged.count(), 0u);
      EXPECT_EQ(writes.dirty_copies(), 0u);
    }
  }
  EXPECT_EQ(store.writes(), c.store_writes);
  for (const auto& [sector, fill] : c.stored) {
    EXPECT_EQ(stored_sector(store.inner(), sector), Bytes(DeviceSectorSize, fill)) << "sector " << sector;
  }
  EXPECT_EQ(writes.highest_sector(), c.highest);
  EXPECT_EQ(writes.length(), std::uint64_t{c.length_sectors} * DeviceSectorSize);
  ASSERT_EQ(writes.lost().has_value(), c.lost.has_value());
  if (c.lost) {
    EXPECT_EQ(writes.lost()->first_sector, c.lost->first_sector);
    EXPECT_EQ(writes.lost()->count, c.lost->count);
    EXPECT_EQ(writes.lost()->source, c.lost->source);
  }
}

constexpr std::uint64_t Never = FaultyStore::Never;
constexpr std::uint32_t Far = 2 + StagedRun::MaxGapSectors;  // further behind a run than it joins

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldBackWritesTable,
    ::testing::Values(
        HeldCase{"SectorDirtiedTwiceGoesOutOnce", Never,
                 {read(10, 0), write(10, 1), write(10, 2), read(10, 2), write_out()},
                 1, {{10, 2}}, 10},
        HeldCase{"RewriteInsideTheRunTakesItsPlace", Never,
                 {write(20, 1, "a", 3), write(21, 2, "b"), read(21, 2), read(22, 1), write_out()},
                 1, {{20, 1}, {21, 2}, {22, 1}}, 22},
        // Once a sector read from the run and written again was held twice, and only the order
        // at the close made the newer bytes win.
        HeldCase{"SectorReadFromTheRunAndRewrittenIsHeldOnce", Never,
                 {write(30, 1), read(30, 1), write(30, 2), read(30, 2), write_out()},
                 1, {{30, 2}}, 30},
        HeldCase{"RunOverACopyTakesTheSector", Never,
                 {read(60, 0), write(59, 5, "", 3), read(60, 5), write_out()},
                 1, {{59, 5}, {60, 5}, {61, 5}}, 61},
        HeldCase{"RunOverADirtyCopyTakesTheSector", Never,
                 {read(40, 0), write(40, 1), write(39, 2, "", 2), read(40, 2), write_out()},
                 1, {{39, 2}, {40, 2}}, 40},
        HeldCase{"DirtyCopyBehindTheRunGoesOutOnItsOwn", Never,
                 {write(50, 1), read(51, 0), write(51, 2), write_out()},
                 2, {{50, 1}, {51, 2}}, 51},
        HeldCase{"UnwrittenGapIsJoinedAsZeros", Never,
                 {write(10, 1), write(13, 2), read(12, 0), write_out()},
                 1, {{10, 1}, {11, 0}, {12, 0}, {13, 2}}, 13},
        HeldCase{"GapIsNotJoinedOnceASectorBehindTheRunWasWritten", Never,
                 {write(10, 1), read(20, 0), write(20, 3), write(13, 2), write_out()},
                 3, {{10, 1}, {13, 2}, {20, 3}}, 20},
        HeldCase{"WideGapIsNotJoined", Never,
                 {write(1, 1), write(1 + Far, 2), write_out()},
                 2, {{1, 1}, {2, 0}, {1 + Far, 2}}, 1 + Far},
        HeldCase{"LongWriteGoesStraightOutAfterTheRun", Never,
                 {write(5, 1), read(40, 0), write(30, 4, "", StagedRun::MaxWriteSectors + 1),
                  read(40, 4), write_out()},
                 2, {{5, 1}, {30, 4}, {40, 4}, {30 + StagedRun::MaxWriteSectors, 4}},
                 30 + StagedRun::MaxWriteSectors},
        // Writes beyond the length the device knows: one at its end grows it, one past it is
        // refused but still raises the mark the close cuts behind.
        HeldCase{"WriteAtTheEndGrowsTheLengthOnePastIsRefused", Never,
                 {write(256, 1), refused(258, 2), read(257, 0), write_out()},
                 1, {{256, 1}, {258, 0}}, 258, 257},
        HeldCase{"WriteFromInsideRunsPastTheEnd", Never,
                 {write(255, 1, "", 3), write_out()},
                 1, {{255, 1}, {257, 1}}, 257, 258},
        HeldCase{"HoldingOffWritesThrough", Never,
                 {holding(false), write(3, 1), read(3, 1), write(4, 2)},
                 2, {{3, 1}, {4, 2}}, 4},
        HeldCase{"TurningHoldingOffWritesOutWhatIsHeld", Never,
                 {write(9, 1), read(20, 0), write(20, 2), holding(false), write(21, 3)},
                 3, {{9, 1}, {20, 2}, {21, 3}}, 21},
        // Failures: the sectors the failed write held, and the first file among them.
        HeldCase{"FailedRunNamesTheFirstFileInIt", 1,
                 {write(40, 1), write(41, 2, "a.txt"), write(42, 3, "b.txt"), write_out(true)},
                 1, {{40, 0}, {41, 0}, {42, 0}}, 42, 256, Loss{40, 3, "a.txt"}},
        HeldCase{"FailedRunOfVolumeSectorsNamesNoFile", 1,
                 {write(40, 1), write(42, 2), write_out(true)},
                 1, {{40, 0}}, 42, 256, Loss{40, 3, ""}},
        HeldCase{"FileBytesOverwrittenInTheRunAreNotBlamed", 1,
                 {write(50, 1, "a.txt"), write(50, 2, ""), write_out(true)},
                 1, {{50, 0}}, 50, 256, Loss{50, 1, ""}},
        HeldCase{"FileBytesPartlyOverwrittenAreStillBlamed", 1,
                 {write(50, 1, "a.txt", 2), write(50, 2, ""), write_out(true)},
                 1, {{50, 0}, {51, 0}}, 51, 256, Loss{50, 2, "a.txt"}},
        // Charges split around newer bytes keep their files on both sides.
        HeldCase{"FileOverwrittenInTheMiddleIsBlamedBehindIt", 1,
                 {write(50, 1, "a.txt", 3), write(51, 2, "b.txt"), write(50, 3, ""), write_out(true)},
                 1, {{50, 0}}, 52, 256, Loss{50, 3, "b.txt"}},
        HeldCase{"WriteOverSeveralFilesAndPastTheRunTakesThemAll", 1,
                 {write(60, 1, "a.txt", 2), write(62, 2, "b.txt", 2), write(61, 3, "c.txt", 4),
                  write(60, 4, ""), read(61, 3), read(64, 3), write_out(true)},
                 1, {{60, 0}}, 64, 256, Loss{60, 5, "c.txt"}},
        // A file that goes on writing after its run went out is named in the next run, for
        // each of its writes there.
        HeldCase{"FileWritingOnIntoANewRunIsBlamedThere", 2,
                 {write(10, 1, "a.txt"), write(10 + Far, 2, "a.txt"), write(11 + Far, 3, "a.txt"),
                  write(10 + Far, 4, ""), write_out(true)},
                 2, {{10, 1}, {10 + Far, 0}}, 11 + Far, 256, Loss{10 + Far, 2, "a.txt"}},
        HeldCase{"RunPushedOutByALaterWriteBlamesItsOwnFile", 1,
                 {write(10, 1, "a.txt"), write_raising(10 + Far, 2, "b.txt"), read(10 + Far, 0),
                  write_out()},
                 1, {{10, 0}, {10 + Far, 0}}, 10 + Far, 256, Loss{10, 1, "a.txt"}},
        HeldCase{"FailedDirtyCopiesBlameTheVolume", 2,
                 {write(30, 1, "a.txt"), read(5, 0), read(6, 0), write(5, 2, "b.txt"),
                  write(6, 3, "b.txt"), write_out(true)},
                 2, {{30, 1}, {5, 0}, {6, 0}}, 30, 256, Loss{5, 2, ""}},
        // Not held back: the failure is the writer's own, and reported to it.
        HeldCase{"FailedStraightWriteIsNoLostHeldBackWrite", 1,
                 {holding(false), read(7, 0), write_raising(7, 1, "a.txt"), read(7, 0)},
                 1, {{7, 0}}, 7}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// Any mix of reads, short and long writes, rewrites and switches of holding, checked against a
// plain model of the sectors: every read gives the newest bytes, and the store ends up with
// exactly them. Once on a store that starts empty, as a build's new file does, and once on one
// that came with bytes of its own in every sector, which no write may lose (unwritten sectors
// between two held writes used to be joined as zeros over them).
void check_against_model(bool store_starts_filled) {
  constexpr std::uint32_t Sectors = 600;
  std::mt19937 random(20261217);
  MemoryStore store("nand.img");
  std::vector<std::uint8_t> model(Sectors + StagedRun::MaxWriteSectors * 2, 0);
  if (store_starts_filled) {
    for (std::uint32_t sector = 0; sector < model.size(); ++sector) {
      model[sector] = static_cast<std::uint8_t>(0x80 | (sector % 127));
      const Bytes bytes(DeviceSectorSize, model[sector]);
      store.write_at(std::uint64_t{sector} * DeviceSectorSize, bytes.data(), bytes.size());
    }
  }
  HeldBackWrites writes(Sectors * DeviceSectorSize);
  writes.set_holding(store, true);
  std::uint8_t next_fill = 1;
  std::vector<std::string> newest_source(model.size());
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t kind = random() % 10;
    const std::uint32_t sector = random() % Sectors;
    if (kind < 4) {
      ASSERT_EQ(read_through(writes, store, sector), Bytes(DeviceSectorSize, model[sector]))
          << "operation " << i << ", sector " << sector;
    } else if (kind < 9) {
      // Mostly short writes, now and then one too long to be held back.
      const std::uint32_t count = random() % 8 == 0 ? 1 + random() % (StagedRun::MaxWriteSectors * 2)
                                                    : 1 + random() % 4;
      const Bytes bytes(std::size_t{count} * DeviceSectorSize, next_fill);
      // Files of a few names, each writing a few times in a row, and the volume's own sectors.
      const int file = next_fill / 4;
      const std::string source = file % 3 == 0 ? "" : "file " + std::to_string(file % 5);
      writes.set_source(source);
      ASSERT_TRUE(writes.write(store, bytes.data(), sector, count));
      for (std::uint32_t k = 0; k < count; ++k) {
        model[sector + k] = next_fill;
        newest_source[sector + k] = source;
      }
      next_fill = static_cast<std::uint8_t>(next_fill % 127 + 1);
    } else {
      writes.set_holding(store, random() % 4 != 0);
    }
    ASSERT_NO_FATAL_FAILURE(expect_charges(writes.staged(), newest_source)) << "operation " << i;
  }
  writes.write_out(store);
  for (std::uint32_t sector = 0; sector < model.size(); ++sector) {
    ASSERT_EQ(stored_sector(store, sector), Bytes(DeviceSectorSize, model[sector])) << sector;
  }
}

// The gap between two held writes is joined as zeros only where the store has nothing.
TEST(HeldBackWrites, GapOverBytesTheStoreCameWithKeepsThem) {
  MemoryStore store("nand.img");
  const Bytes old(4 * DeviceSectorSize, 7);
  store.write_at(std::uint64_t{10} * DeviceSectorSize, old.data(), old.size());  // sectors 10-13
  HeldBackWrites writes(256 * DeviceSectorSize);
  writes.set_holding(store, true);
  const Bytes one(DeviceSectorSize, 1);
  const Bytes two(DeviceSectorSize, 2);
  ASSERT_TRUE(writes.write(store, one.data(), 10, 1));
  ASSERT_TRUE(writes.write(store, two.data(), 14, 1));
  writes.write_out(store);
  EXPECT_EQ(stored_sector(store, 10), one);
  for (std::uint32_t sector : {11u, 12u, 13u}) {
    EXPECT_EQ(stored_sector(store, sector), Bytes(DeviceSectorSize, 7)) << sector;
  }
  EXPECT_EQ(stored_sector(store, 14), two);
}

TEST(HeldBackWrites, ReadsAndTheStoreFollowEveryWrite) { check_against_model(false); }

TEST(HeldBackWrites, ReadsAndTheStoreFollowEveryWriteOnAStoreWithBytesOfItsOwn) {
  check_against_model(true);
}

}  // namespace
}  // namespace dovrel
