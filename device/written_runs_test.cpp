/*
 * Each case replays a list of writes into a fresh WrittenRuns, then compares the gaps it reports
 * below a given end, and the number of runs it holds, with the expected values.
 */
#include "device/written_runs.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace dovrel {
namespace {

using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // first, count

Runs gaps_below(const WrittenRuns& written, std::uint64_t end) {
  Runs gaps;
  written.for_each_gap(end, [&](std::uint64_t first, std::uint64_t count) {
    gaps.emplace_back(first, count);
  });
  return gaps;
}

struct RunsCase {
  // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  Runs writes;  // first, count, in the order written
  std::uint64_t end;
  Runs gaps;
  // Counts runs beyond `end` too: past_the_end expects 2, though one starts at 9 and `end` is 6.
  std::size_t runs;
};

class WrittenRunsTest : public ::testing::TestWithParam<RunsCase> {};

TEST_P(WrittenRunsTest, LeavesExactlyTheUnwrittenSectors) {
  const RunsCase& c = GetParam();
  WrittenRuns written;
  for (const auto& [first, count] : c.writes) written.add(first, count);
  EXPECT_EQ(gaps_below(written, c.end), c.gaps);
  // Gaps alone can't show a missed join: "appended" left as three touching runs would still report
  // only {6, 2}.
  EXPECT_EQ(written.runs(), c.runs);
}

// In "bridging", sectors 1 to 5 touch both [0, 2) and [5, 7), giving [0, 7) and the gap {7, 2}.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenRunsTest,
    ::testing::Values(
        RunsCase{"nothing", {}, 10, {{0, 10}}, 0},
        RunsCase{"nothing_below_nothing", {}, 0, {}, 0},
        RunsCase{"appended", {{0, 2}, {2, 3}, {5, 1}}, 8, {{6, 2}}, 1},
        RunsCase{"apart", {{1, 1}, {4, 2}}, 8, {{0, 1}, {2, 2}, {6, 2}}, 2},
        RunsCase{"backwards", {{6, 2}, {4, 2}, {0, 1}}, 8, {{1, 3}}, 2},
        RunsCase{"bridging", {{0, 2}, {5, 2}, {1, 5}}, 9, {{7, 2}}, 1},
        RunsCase{"inside", {{0, 10}, {3, 2}}, 12, {{10, 2}}, 1},
        RunsCase{"covering", {{3, 1}, {5, 1}, {7, 1}, {2, 8}}, 12, {{0, 2}, {10, 2}}, 1},
        RunsCase{"overlapping_end", {{2, 4}, {4, 4}}, 9, {{0, 2}, {8, 1}}, 1},
        RunsCase{"past_the_end", {{2, 2}, {9, 5}}, 6, {{0, 2}, {4, 2}}, 2},
        RunsCase{"run_across_the_end", {{2, 10}}, 6, {{0, 2}}, 1},
        RunsCase{"beyond_32_bits", {{0x100000000ull, 1}}, 0x100000002ull,
                 {{0, 0x100000000ull}, {0x100000001ull, 1}}, 1},
        RunsCase{"empty_write", {{3, 0}}, 4, {{0, 4}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dovrel
