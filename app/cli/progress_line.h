#pragma once
// The command line's progress: one line on standard error, rewritten in place, with how much of
// the tree is copied, how fast and how long the rest will take.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "app/build_progress.h"

namespace dovrel {

// The line for `done` of `total` bytes at `bytes_per_second` (0 while not yet known), e.g.
// " 42%  1720.3 of 4096.0 MiB  85.3 MiB/s  0:28 left". `finishing`: every file is in.
std::string progress_text(std::uint64_t done, std::uint64_t total, double bytes_per_second,
                          bool finishing);

class ProgressLine final : public BuildProgress {
 public:
  using Clock = std::function<double()>;  // seconds from any fixed point

  // `shown`: draw the line (a terminal, or asked for); otherwise only `stop` is passed on.
  ProgressLine(std::ostream& err, bool shown, std::function<bool()> stop, Clock clock = {});

  void started(const BuildTotals& totals) override;
  void advanced(std::uint64_t bytes_done, const std::string& current_file) override;
  bool stop_requested() override { return stop_ && stop_(); }
  bool wants_totals() const override { return shown_; }

  // Takes the line away, so that a message starts at the left edge of a clean line.
  void clear();

 private:
  void draw(const std::string& text);

  std::ostream& err_;
  bool shown_;
  std::function<bool()> stop_;
  Clock clock_;
  std::uint64_t total_ = 0;
  double drawn_at_ = -1;
  // The speed is taken over the last second or so, not since the start: a slow start or a run of
  // small files would otherwise skew the time left for the rest.
  double sample_time_ = 0;
  std::uint64_t sample_bytes_ = 0;
  double speed_ = 0;
  std::size_t width_ = 0;  // characters on the line now
};

}  // namespace dovrel
