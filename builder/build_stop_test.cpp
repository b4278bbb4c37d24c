// A build followed by a front end: the totals it is told up front, the progress as it goes, the
// summary of what it made, and a stop at any point it asks, which must leave no image (an older
// output keeps every byte) and never say "was generated".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "builder/build_progress.h"
#include "builder/image_build_request.h"
#include "readback/image_verify.h"
#include "device/image_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/pattern.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct StopMessage {
  MessageKind kind;
  bool stop;
  std::string text;
};

class StopNotifier : public BuildNotifier {
 public:
  void notify(MessageKind kind, const std::string& text) override {
    messages.push_back({kind, false, text});
  }
  void stopped(const std::string& text) override { messages.push_back({MessageKind::Information, true, text}); }
  std::string all() const {
    std::string text;
    for (const StopMessage& m : messages) text += (m.stop ? "stopped: " : "") + m.text + "\n";
    return text;
  }
  std::vector<StopMessage> messages;
};

// Answers "stop" at its Nth question (never when 0) and keeps what it was told.
class RecordingProgress : public BuildProgress {
 public:
  explicit RecordingProgress(std::uint64_t stop_at = 0) : stop_at_(stop_at) {}
  void started(const BuildTotals& t) override {
    ++starts;
    totals = t;
  }
  void advanced(std::uint64_t bytes_done, const std::string& current_file) override {
    steps.emplace_back(bytes_done, current_file);
  }
  bool stop_requested() override { return ++questions == stop_at_; }

  int starts = 0;
  BuildTotals totals;
  std::vector<std::pair<std::uint64_t, std::string>> steps;
  std::uint64_t questions = 0;

 private:
  std::uint64_t stop_at_;
};

using testing::read_host_bytes;

struct StopScenario {
  const char* name;
  const char* size;
  bool checksum;
};

class BuildStopTest : public ::testing::TestWithParam<StopScenario> {
 protected:
  void SetUp() override {
    // A file of several pieces, small and empty files, a folder two deep and an empty one.
    std::filesystem::create_directories(source_ / "data" / "deep");
    std::filesystem::create_directories(source_ / "empty folder");
    std::filesystem::create_directories(folder_.path() / "out");
    testing::write_host_file(source_ / "README.TXT", "read me\r\n");
    testing::write_host_file(source_ / "data" / "pieces.bin", testing::pattern_text(2 * 1048576 + 4321, 3));
    testing::write_host_file(source_ / "data" / "deep" / "small file.txt", testing::pattern_text(700, 4));
    testing::write_host_file(source_ / "data" / "empty.txt", "");
    request_.source_folder = source_.string();
    request_.output_file = output_.string();
    request_.target_size_text = GetParam().size;
    request_.add_checksum = GetParam().checksum;
    request_.volume_label = "MERIDOX";
    request_.start_offset_text = "1";
  }


  testing::FixedClock clock_;
  testing::TempFolder folder_;
  std::filesystem::path source_ = folder_.path() / "source";
  std::filesystem::path output_ = folder_.path() / "out" / "nand.img";
  ImageBuildRequest request_;
};

TEST_P(BuildStopTest, ProgressAndSummaryDescribeTheImageItMade) {
  StopNotifier plain_notifier;
  ASSERT_TRUE(make_image(request_, plain_notifier)) << plain_notifier.all();
  const Bytes without_progress = read_host_bytes(output_);

  StopNotifier notifier;
  RecordingProgress progress;
  BuildSummary summary;
  ASSERT_EQ(make_image(request_, notifier, &progress, &summary), BuildOutcome::Generated)
      << notifier.all();
  EXPECT_TRUE(read_host_bytes(output_) == without_progress) << "following the build changed the image";

  const std::uint64_t bytes = 2 * 1048576 + 4321 + 700 + 9;
  EXPECT_EQ(progress.starts, 1);
  EXPECT_EQ(progress.totals.files, 4u);
  EXPECT_EQ(progress.totals.folders, 3u);
  EXPECT_EQ(progress.totals.bytes, bytes);

  // Each file is named as it starts and after every piece; the count only grows, and the last
  // step, with every byte in, says the image is being finished.
  ASSERT_FALSE(progress.steps.empty());
  for (std::size_t i = 1; i < progress.steps.size(); ++i) {
    EXPECT_GE(progress.steps[i].first, progress.steps[i - 1].first);
  }
  EXPECT_EQ(progress.steps.back(), std::make_pair(bytes, std::string()));
  // The large file: named at its start, then after each of its three pieces.
  std::vector<std::uint64_t> large_file_steps;
  for (const auto& [done, path] : progress.steps) {
    if (path == (source_ / "data" / "pieces.bin").string()) large_file_steps.push_back(done);
  }
  ASSERT_EQ(large_file_steps.size(), 4u);
  EXPECT_EQ(large_file_steps[1] - large_file_steps[0], 1048576u);
  EXPECT_EQ(large_file_steps[2] - large_file_steps[1], 1048576u);
  EXPECT_EQ(large_file_steps[3] - large_file_steps[2], 4321u);
  for (const auto& [done, path] : progress.steps) {
    if (!path.empty()) {
      EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
  }

  // The summary agrees with what the image holds when read back.
  const ImageVerifyReport report =
      verify_image({output_.string(), source_.string(), GetParam().checksum});
  EXPECT_TRUE(report.verified());
  EXPECT_EQ(summary.files, report.files);
  EXPECT_EQ(summary.folders, report.folders);
  EXPECT_EQ(summary.bytes_copied, bytes);
  EXPECT_EQ(summary.fat_type, std::string(GetParam().size) == "4" ? "FAT16" : "FAT32");
  EXPECT_GT(summary.clusters_used, 0u);
  EXPECT_GT(summary.clusters_free, 0u);
  // Each file takes at least its bytes in whole clusters, each folder one more cluster.
  EXPECT_GE(std::uint64_t{summary.clusters_used} * summary.cluster_bytes, bytes);
  const std::uint64_t length = std::filesystem::file_size(output_);
  EXPECT_EQ(summary.image_bytes_with_checksum, summary.image_bytes + 4);
  EXPECT_EQ(length, GetParam().checksum ? summary.image_bytes_with_checksum : summary.image_bytes);
  EXPECT_EQ(summary.checksum_added, GetParam().checksum);
  if (GetParam().checksum) {
    const Bytes image = read_host_bytes(output_);
    const std::uint32_t stored = image[length - 4] | image[length - 3] << 8 |
                                 image[length - 2] << 16 | std::uint32_t{image[length - 1]} << 24;
    EXPECT_EQ(summary.checksum, stored);
  }
}

// Stops at the first, second, ... question the build asks, up to the last one: the counting, each
// entry, each piece, the checksum. Every stop is a clean one.
TEST_P(BuildStopTest, AStopAtAnyPointLeavesNoImage) {
  StopNotifier first_notifier;
  RecordingProgress full_run;
  ASSERT_EQ(make_image(request_, first_notifier, &full_run, nullptr), BuildOutcome::Generated);
  const Bytes reference = read_host_bytes(output_);
  ASSERT_GT(full_run.questions, 8u);

  const std::string older = "an older image";
  for (std::uint64_t n = 1; n <= full_run.questions + 1; ++n) {
    SCOPED_TRACE("stop at question " + std::to_string(n) + " of " +
                 std::to_string(full_run.questions));
    const bool keep_older = n % 2 == 0;
    if (keep_older) {
      testing::write_host_file(output_, older);
    } else {
      std::filesystem::remove(output_);
    }
    StopNotifier notifier;
    RecordingProgress progress(n);
    BuildSummary summary;
    const BuildOutcome outcome = make_image(request_, notifier, &progress, &summary);
    if (n > full_run.questions) {
      EXPECT_EQ(outcome, BuildOutcome::Generated) << notifier.all();
      EXPECT_TRUE(read_host_bytes(output_) == reference);
      continue;
    }
    EXPECT_EQ(outcome, BuildOutcome::Stopped) << notifier.all();
    ASSERT_EQ(notifier.messages.size(), 1u) << notifier.all();
    EXPECT_TRUE(notifier.messages[0].stop);
    EXPECT_EQ(notifier.messages[0].text,
              "The build was stopped; \"" + output_.string() + "\" was not written.");
    if (keep_older) {
      EXPECT_EQ(testing::names_in(folder_.path() / "out"), std::vector<std::string>{"nand.img"});
      const Bytes kept = read_host_bytes(output_);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), older);
    } else {
      EXPECT_EQ(testing::names_in(folder_.path() / "out"), std::vector<std::string>{});
    }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(BuildStops, BuildStopTest,
                         ::testing::Values(StopScenario{"Fat16", "4", false},
                                           StopScenario{"Fat32WithChecksum", "64", true}),
                         [](const ::testing::TestParamInfo<StopScenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dovrel
