#pragma once
// The command line's progress on standard error: how much of the tree is copied, how fast and
// how long the rest will take. On a terminal one line rewritten in place; in a log (a file, a
// pipe) whole lines, a few per build.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "builder/build_progress.h"

namespace dovrel {

// The line for `done` of `total` bytes at `bytes_per_second` (0 while not yet known), e.g.
// " 42%  1720.3 of 4096.0 MiB  85.3 MiB/s  0:28 left". `finishing`: every file is in.
std::string progress_text(std::uint64_t done, std::uint64_t total, double bytes_per_second,
                          bool finishing);

enum class ProgressStyle {
  Hidden,    // nothing drawn; only the stop request is passed on
  Terminal,  // one line rewritten in place, never wider than the terminal
  Log,       // one whole line per step: each tenth of the bytes, or after LogSeconds
};

class ProgressLine final : public BuildProgress {
 public:
  using Clock = std::function<double()>;  // seconds from any fixed point
  using Columns = std::function<int()>;   // the terminal's width now; 0 when unknown

  // A log gets a line at least this often while a step takes long.
  static constexpr double LogSeconds = 5.0;

  ProgressLine(std::ostream& err, ProgressStyle style, std::function<bool()> stop,
               Clock clock = {}, Columns columns = {});

  void started(const BuildTotals& totals) override;
  void advanced(std::uint64_t bytes_done, const std::string& current_file) override;
  bool stop_requested() override { return stop_ && stop_(); }
  bool wants_totals() const override { return style_ != ProgressStyle::Hidden; }

  // Takes the line away, so that a message starts at the left edge of a clean line.
  void clear();

 private:
  void draw(const std::string& text);
  void log(const std::string& text, double now);
  std::size_t usable_columns() const;

  std::ostream& err_;
  ProgressStyle style_;
  std::function<bool()> stop_;
  Clock clock_;
  Columns columns_;
  std::uint64_t total_ = 0;
  double drawn_at_ = -1;
  std::uint64_t logged_tenth_ = 0;  // the last tenth of the bytes a log line was written for
  bool logged_finishing_ = false;
  // The speed is taken over the last second or so, not since the start: a slow start or a run of
  // small files would otherwise skew the time left for the rest.
  double sample_time_ = 0;
  std::uint64_t sample_bytes_ = 0;
  double speed_ = 0;
  std::size_t width_ = 0;  // characters on the terminal's line now
};

}  // namespace dovrel
