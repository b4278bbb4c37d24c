/*
 * Checks that clock_time turns a SOURCE_DATE_EPOCH value into the expected UTC fields, running one
 * test body over a table of values from zero to one too large for the calendar.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "tests/support/fixed_clock.h"

namespace dovrel {
namespace {

using testing::EpochVariable;

struct EpochCase {
  const char* epoch;
  CivilTime expected;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its epoch text.
std::ostream& operator<<(std::ostream& out, const EpochCase& c) {
  return out << "SOURCE_DATE_EPOCH=" << c.epoch;
}

class ClockTimeTest : public ::testing::TestWithParam<EpochCase> {};

TEST_P(ClockTimeTest, GivesThatInstantInUtc) {
  const EpochCase& c = GetParam();
  EpochVariable epoch(c.epoch);
  EXPECT_EQ(clock_time(), c.expected);
}

constexpr int Latest = std::numeric_limits<int>::max();

// The last value has 20 digits, more than a long long holds, so it takes the ERANGE path rather
// than a failed gmtime call.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockTimeTest,
    ::testing::Values(EpochCase{"0", {1970, 1, 1, 0, 0, 0}},
                      EpochCase{"1700000000", {2023, 11, 14, 22, 13, 20}},
                      EpochCase{"4354819199", {2107, 12, 31, 23, 59, 59}},
                      // Beyond what the calendar functions can show: later than any year
                      EpochCase{"99999999999999999999", {Latest, 1, 1, 0, 0, 0}}));

}  // namespace
}  // namespace dovrel
