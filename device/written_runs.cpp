#include "device/written_runs.h"

#include <algorithm>
#include <iterator>

namespace dovrel {

void WrittenRuns::add(std::uint64_t first, std::uint64_t count) {
  if (count == 0) return;
  std::uint64_t end = first + count;
  // The first run that may touch [first, end): the one starting at or before `first`, else the
  // one after it.
  auto run = runs_.upper_bound(first);
  if (run != runs_.begin() && std::prev(run)->second >= first) --run;
  // Most writes continue the run they follow (a file's data): that run just grows.
  while (run != runs_.end() && run->first <= end) {
    first = std::min(first, run->first);
    end = std::max(end, run->second);
    run = runs_.erase(run);
  }
  runs_.emplace_hint(run, first, end);
}

void WrittenRuns::for_each_gap(
    std::uint64_t end,
    const std::function<void(std::uint64_t first, std::uint64_t count)>& gap) const {
  std::uint64_t at = 0;
  for (const auto& [first, behind] : runs_) {
    if (first >= end) break;
    if (first > at) gap(at, first - at);
    at = std::max(at, behind);
  }
  if (at < end) gap(at, end - at);
}

}  // namespace dovrel
