#pragma once
// The sectors of an image file that something wrote, as runs: the close fills every other
// sector below the file's end. Runs, not a bit per sector: a volume of 2 TiB has 4G sectors, and
// a build writes them in few long runs (a file's data, a FAT, a directory).

#include <cstdint>
#include <functional>
#include <map>

namespace dovrel {

class WrittenRuns {
 public:
  // Marks `count` sectors from `first` on as written, joining the runs they touch.
  void add(std::uint64_t first, std::uint64_t count);
  // Calls `gap(first, count)` for each run of sectors below `end` that nothing wrote, in order.
  void for_each_gap(std::uint64_t end,
                    const std::function<void(std::uint64_t first, std::uint64_t count)>& gap) const;
  std::size_t runs() const { return runs_.size(); }

 private:
  std::map<std::uint64_t, std::uint64_t> runs_;  // first sector -> the sector behind the run
};

}  // namespace dovrel
