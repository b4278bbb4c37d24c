// The build's host faults made through the host it is handed, on every host: a disk that is full
// while the volume is formatted, and a file that may grow no further when the checksum goes
// behind the image. On Linux the same faults are also made for real (a full tmpfs, a file-size
// limit) by the tests beside the build's own.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/image_build_request.h"
#include "builder/make_action.h"
#include "platform/host_file.h"
#include "tests/support/faulty_store.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

constexpr const char* DiskFullText = "No space left on device";
constexpr const char* FileTooLargeText = "File too large";

// Every call the action makes on its notifier, in order.
class HostEventNotifier : public MakeNotifier {
 public:
  void notify(MessageKind kind, const std::string& text) override {
    events.push_back((kind == MessageKind::Error ? "error: " : "information: ") + text);
  }
  void warn(const std::string& text) override { events.push_back("warning: " + text); }
  void show_busy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
  std::vector<std::string> events;
};

class BuildHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(folder_.path() / "source");
    std::filesystem::create_directory(folder_.path() / "out");
    request_.source_folder = folder_.file("source");
    request_.output_file = output_;
    request_.target_size_text = "4";
    request_.start_offset_text = "1";
  }
  // The names left in the output's folder.
  std::vector<std::string> left_beside_output() const { return testing::names_in(folder_.path() / "out"); }

  testing::TempFolder folder_;
  std::string output_ = (folder_.path() / "out" / "nand.img").string();
  ImageBuildRequest request_;
};

// A full disk while formatting: each refused write is a warning that names the output (not the
// temporary file) with the host's cause, and the build's error says it could not write the
// output, not that no volume fits the size.
TEST_F(BuildHostTest, FullDiskWhileFormattingIsAWriteError) {
  request_.target_size_text = "64";  // a 62 MiB FAT32 volume: its FAT alone is 496 KiB
  request_.host_files = testing::host_with_room(128 * 1024, DiskFullText);
  HostEventNotifier notifier;
  BuildSummary summary;
  EXPECT_EQ(run_make_action(request_, notifier, nullptr, &summary), BuildOutcome::Failed);
  EXPECT_EQ(summary.error_kind, BuildError::OutputUnwritable);
  ASSERT_GE(notifier.events.size(), 4u);
  EXPECT_EQ(notifier.events.front(), "busy");
  EXPECT_EQ(notifier.events.back(), "idle");
  const std::string& error = notifier.events[notifier.events.size() - 2];
  EXPECT_EQ(error.rfind("error: can not write \"" + output_ + "\": formatting failed", 0), 0u)
      << error;
  for (std::size_t i = 1; i + 2 < notifier.events.size(); ++i) {
    const std::string& warning = notifier.events[i];
    EXPECT_EQ(warning, "warning: \"" + output_ + "\": " + DiskFullText);
  }
  EXPECT_TRUE(left_beside_output().empty());
}

// The checksum can not go behind the volume's last written sector: the host error escapes the
// build naming the output, not the temporary file, which is gone; the older output is kept.
TEST_F(BuildHostTest, HostErrorEscapingTheBuildNamesTheOutputAndLeavesNothingBehind) {
  testing::write_host_file(output_, "an older image");
  request_.add_checksum = true;
  request_.host_files = testing::host_with_room(58 * 512, FileTooLargeText);
  HostEventNotifier notifier;
  try {
    make_image(request_, notifier, nullptr, nullptr);
    ADD_FAILURE() << "no host error escaped the build";
  } catch (const HostFileError& failure) {
    EXPECT_EQ(failure.path(), output_);
    EXPECT_EQ(failure.description(), FileTooLargeText);
  }
  EXPECT_EQ(left_beside_output(), std::vector<std::string>{"nand.img"});
  EXPECT_EQ(testing::read_host_file(output_), "an older image");
}

// The same error through the Make action: shown as the build's error, naming the output, after
// the busy cursor went off; nothing escapes.
TEST_F(BuildHostTest, MakeActionShowsTheEscapedHostError) {
  request_.add_checksum = true;
  request_.host_files = testing::host_with_room(58 * 512, FileTooLargeText);
  HostEventNotifier notifier;
  EXPECT_FALSE(run_make_action(request_, notifier));
  ASSERT_GE(notifier.events.size(), 3u);
  const std::string& error = notifier.events.back();
  EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
  EXPECT_NE(error.find(output_), std::string::npos) << error;
  EXPECT_NE(error.find(FileTooLargeText), std::string::npos) << error;
  EXPECT_EQ(error.find(".dovrel-"), std::string::npos) << error;
  EXPECT_TRUE(left_beside_output().empty());
}

}  // namespace
}  // namespace dovrel
