#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

#include "tests/support/fixed_clock.h"

namespace dovrel {
namespace {

using testing::EpochVariable;

struct BrokenDown {
  int year, month, day, hour, minute, second;
};

BrokenDown decode(FatTimestamp stamp) {
  return {static_cast<int>(stamp >> 25) + 1980, static_cast<int>((stamp >> 21) & 0x0F),
          static_cast<int>((stamp >> 16) & 0x1F), static_cast<int>((stamp >> 11) & 0x1F),
          static_cast<int>((stamp >> 5) & 0x3F),  static_cast<int>(stamp & 0x1F) * 2};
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
  EXPECT_EQ(fat_timestamp_from(c.year, c.month, c.day, c.hour, c.minute, c.second), c.expected)
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Clock, FatFormTest,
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
    Clock, SourceDateEpochTest,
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

TEST(Clock, SameEpochGivesSameStampOnEveryCall) {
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
    return fat_timestamp_from(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                              parts.tm_hour, parts.tm_min, parts.tm_sec);
  };
  const FatTimestamp before = local_stamp(std::time(nullptr));
  const FatTimestamp stamp = fat_timestamp();
  const FatTimestamp after = local_stamp(std::time(nullptr));
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
  const BrokenDown parts = decode(stamp);
  EXPECT_GE(parts.month, 1);
  EXPECT_LE(parts.month, 12);
  EXPECT_GE(parts.day, 1);
  EXPECT_LE(parts.day, 31);
}

TEST(Clock, WithoutSourceDateEpochUsesLocalTime) {
  EpochVariable epoch(nullptr);
  expect_local_now();
}

TEST(Clock, EmptySourceDateEpochUsesLocalTime) {
  EpochVariable epoch("");
  expect_local_now();
}

TEST(Clock, MalformedSourceDateEpochUsesLocalTime) {
  for (const char* text : {"17e8", "abc"}) {
    SCOPED_TRACE(text);
    EpochVariable epoch(text);
    expect_local_now();
  }
}

}  // namespace
}  // namespace dovrel
