#include "fat/fat_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

#include "tests/support/fixed_clock.h"

namespace dovrel {
namespace {

using testing::EpochVariable;

CivilTime decode(FatTimestamp stamp) {
  return fat_time_fields(static_cast<std::uint16_t>(stamp), static_cast<std::uint16_t>(stamp >> 16));
}

struct FormCase {
  const char* what;
  int year, month, day, hour, minute, second;
  FatTimestamp expected;
};

std::ostream& operator<<(std::ostream& out, const FormCase& c) { return out << c.what; }

class FatFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FatFormTest, PacksDateHighAndTimeLow) {
  const FormCase& c = GetParam();
  EXPECT_EQ(fat_timestamp_from({c.year, c.month, c.day, c.hour, c.minute, c.second}), c.expected)
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    FatTime, FatFormTest,
    ::testing::Values(
        FormCase{"first instant FAT can hold", 1980, 1, 1, 0, 0, 0, 0x00210000},
        FormCase{"2023-11-14 22:13:20", 2023, 11, 14, 22, 13, 20, 0x576EB1AA},
        // An odd second is halved, so 59 and 58 give the same stamp.
        FormCase{"odd second rounds down", 2000, 2, 29, 23, 59, 59, 0x285DBF7D},
        FormCase{"last instant FAT can hold", 2107, 12, 31, 23, 59, 58, 0xFF9FBF7D},
        FormCase{"1979 pins to the start", 1979, 12, 31, 23, 59, 59, 0x00210000},
        FormCase{"1900 pins to the start", 1900, 6, 15, 12, 0, 0, 0x00210000},
        FormCase{"2108 pins to the end", 2108, 1, 1, 0, 0, 0, 0xFF9FBF7D},
        FormCase{"far future pins to the end", 3000, 7, 4, 1, 2, 3, 0xFF9FBF7D}));

// Reading a stamp back gives the fields it was made from (the second rounded down to even).
TEST_P(FatFormTest, ReadsBackItsFields) {
  const FormCase& c = GetParam();
  if (c.year < 1980 || c.year > 2107) return;  // pinned: the fields are the end's, not these
  const CivilTime fields = decode(c.expected);
  EXPECT_EQ(fields, (CivilTime{c.year, c.month, c.day, c.hour, c.minute, c.second / 2 * 2}));
  EXPECT_TRUE(fat_time_valid(fields));
}

struct StoredCase {
  const char* what;
  std::uint16_t time, date;
  bool valid;
};

std::ostream& operator<<(std::ostream& out, const StoredCase& c) { return out << c.what; }

class StoredStampTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredStampTest, TellsARealTimeFromNoise) {
  const StoredCase& c = GetParam();
  EXPECT_EQ(fat_time_valid(fat_time_fields(c.time, c.date)), c.valid) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    FatTime, StoredStampTest,
    ::testing::Values(
        StoredCase{"2023-11-14 22:13:20", 0xB1AA, 0x576E, true},
        StoredCase{"last of every field", 0xBF7D, 0xFF9F, true},
        StoredCase{"no stamp at all (month 0)", 0x0000, 0x0000, false},
        StoredCase{"month 13", 0x0000, 0x01A1, false},
        StoredCase{"day 0", 0x0000, 0x0020, false},
        StoredCase{"hour 24", 0xC000, 0x0021, false},
        StoredCase{"minute 60", 0x0780, 0x0021, false},
        StoredCase{"second 60", 0x001E, 0x0021, false}));

struct EpochCase {
  const char* epoch;
  FatTimestamp expected;
};

std::ostream& operator<<(std::ostream& out, const EpochCase& c) {
  return out << "SOURCE_DATE_EPOCH=" << c.epoch;
}

class SourceDateEpochTest : public ::testing::TestWithParam<EpochCase> {};

TEST_P(SourceDateEpochTest, StampsThatInstantInUtc) {
  const EpochCase& c = GetParam();
  EpochVariable epoch(c.epoch);
  EXPECT_EQ(fat_timestamp(), c.expected) << "SOURCE_DATE_EPOCH=" << c.epoch;
}

INSTANTIATE_TEST_SUITE_P(
    FatTime, SourceDateEpochTest,
    ::testing::Values(
        // 2023-11-14 22:13:20 UTC
        EpochCase{"1700000000", 0x576EB1AA},
        // 1980-01-01 00:00:00 UTC exactly
        EpochCase{"315532800", 0x00210000},
        // 1970 lies before the FAT epoch: pinned to 1980-01-01
        EpochCase{"0", 0x00210000},
        // 2107-12-31 23:59:59 UTC: the odd second is halved
        EpochCase{"4354819199", 0xFF9FBF7D},
        // 2108-01-01 00:00:00 UTC: pinned to the last FAT instant
        EpochCase{"4354819200", 0xFF9FBF7D},
        // Beyond what the calendar functions can show, and beyond 64 bits: still pinned
        EpochCase{"9223372036854775807", 0xFF9FBF7D},
        EpochCase{"99999999999999999999", 0xFF9FBF7D}));

TEST(FatTime, SameEpochGivesSameStampOnEveryCall) {
  EpochVariable epoch("1700000000");
  EXPECT_EQ(fat_timestamp(), fat_timestamp());
}

// Without the variable (or with one that is not a number) the stamp is the local time now. The
// stamp must lie between the local times read just before and just after the call.
void expect_local_now() {
  const auto local_stamp = [](std::time_t instant) {
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &instant);
#else
    localtime_r(&instant, &parts);
#endif
    return fat_timestamp_from({parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                               parts.tm_hour, parts.tm_min, parts.tm_sec});
  };
  const FatTimestamp before = local_stamp(std::time(nullptr));
  const FatTimestamp stamp = fat_timestamp();
  const FatTimestamp after = local_stamp(std::time(nullptr));
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
  const CivilTime parts = decode(stamp);
  EXPECT_GE(parts.month, 1);
  EXPECT_LE(parts.month, 12);
  EXPECT_GE(parts.day, 1);
  EXPECT_LE(parts.day, 31);
}

TEST(FatTime, WithoutSourceDateEpochUsesLocalTime) {
  EpochVariable epoch(nullptr);
  expect_local_now();
}

TEST(FatTime, EmptySourceDateEpochUsesLocalTime) {
  EpochVariable epoch("");
  expect_local_now();
}

TEST(FatTime, MalformedSourceDateEpochUsesLocalTime) {
  for (const char* text : {"17e8", "abc"}) {
    SCOPED_TRACE(text);
    EpochVariable epoch(text);
    expect_local_now();
  }
}

}  // namespace
}  // namespace dovrel
