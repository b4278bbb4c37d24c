#include "cli/progress_line.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "cli/console.h"

namespace dovrel {

namespace {

constexpr double Mebibyte = 1048576.0;
// At most this often the line is drawn again: a terminal that is written to thousands of times a
// second slows the build down.
constexpr double RedrawSeconds = 0.2;
constexpr double SpeedWindowSeconds = 1.0;

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string formatted(const char* format, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string duration_text(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

std::string progress_text(std::uint64_t done, std::uint64_t total, double bytes_per_second,
                          bool finishing) {
  // A file that grew since it was counted may carry the count past the total.
  const std::uint64_t shown_total = std::max(done, total);
  const double percent =
      shown_total == 0 ? 100.0 : std::floor(100.0 * static_cast<double>(done) / shown_total);
  std::string text = formatted("%3.0f%%  ", percent);
  text += formatted("%.1f of %.1f MiB", done / Mebibyte, shown_total / Mebibyte);
  if (finishing) return text + "  finishing the image";
  if (bytes_per_second > 0) {
    text += formatted("  %.1f MiB/s", bytes_per_second / Mebibyte);
    text += "  " + duration_text(static_cast<double>(shown_total - done) / bytes_per_second) +
            " left";
  }
  return text;
}

ProgressLine::ProgressLine(std::ostream& err, ProgressStyle style, std::function<bool()> stop,
                           Clock clock, Columns columns)
    : err_(err),
      style_(style),
      stop_(std::move(stop)),
      clock_(clock ? std::move(clock) : steady_seconds),
      columns_(columns ? std::move(columns) : standard_error_columns) {}

void ProgressLine::started(const BuildTotals& totals) {
  total_ = totals.bytes;
  sample_time_ = clock_();
  sample_bytes_ = 0;
  logged_tenth_ = 0;
  logged_finishing_ = false;
  switch (style_) {
    case ProgressStyle::Hidden: return;
    case ProgressStyle::Terminal:
      drawn_at_ = sample_time_;
      draw(progress_text(0, total_, 0, false));
      return;
    case ProgressStyle::Log:
      log(progress_text(0, total_, 0, false), sample_time_);
      return;
  }
}

void ProgressLine::advanced(std::uint64_t bytes_done, const std::string& current_file) {
  if (style_ == ProgressStyle::Hidden) return;
  const double now = clock_();
  const bool finishing = current_file.empty();
  if (now - sample_time_ >= SpeedWindowSeconds) {
    speed_ = static_cast<double>(bytes_done - std::min(bytes_done, sample_bytes_)) /
             (now - sample_time_);
    sample_time_ = now;
    sample_bytes_ = bytes_done;
  }
  if (style_ == ProgressStyle::Log) {
    const std::uint64_t tenth =
        total_ == 0 ? 10 : std::min<std::uint64_t>(10, bytes_done * 10 / total_);
    if (finishing ? logged_finishing_ : tenth <= logged_tenth_ && now - drawn_at_ < LogSeconds) {
      return;
    }
    logged_finishing_ = finishing;
    logged_tenth_ = std::max(logged_tenth_, tenth);
    log(progress_text(bytes_done, total_, speed_, finishing), now);
    return;
  }
  if (!finishing && drawn_at_ >= 0 && now - drawn_at_ < RedrawSeconds) return;
  drawn_at_ = now;
  draw(progress_text(bytes_done, total_, speed_, finishing));
}

std::size_t ProgressLine::usable_columns() const {
  const int columns = columns_();
  // Never the last column (the cursor would wrap on some terminals), and room for the "^C" that
  // the terminal echoes behind the line when Ctrl-C is pressed: the wipe must reach it.
  return static_cast<std::size_t>(columns > 3 ? columns - 3 : columns > 0 ? 1 : 77);
}

void ProgressLine::draw(const std::string& text) {
  // Carriage return and spaces, not terminal escapes: every console understands them.
  const std::size_t room = usable_columns();
  const std::string shown = text.substr(0, room);
  err_ << '\r' << shown;
  const std::size_t wipe = std::min(width_, room);
  if (shown.size() < wipe) err_ << std::string(wipe - shown.size(), ' ');
  err_.flush();
  width_ = std::max(wipe, shown.size());
}

void ProgressLine::log(const std::string& text, double now) {
  drawn_at_ = now;
  err_ << text << '\n';
  err_.flush();
}

void ProgressLine::clear() {
  if (width_ == 0) return;
  // The whole line, the echoed "^C" behind the text included.
  err_ << '\r' << std::string(usable_columns() + 2, ' ') << '\r';
  err_.flush();
  width_ = 0;
  drawn_at_ = -1;
}

}  // namespace dovrel
