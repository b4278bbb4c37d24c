// What the command line adds around a build for people and scripts: the progress line, --quiet,
// --summary, --json, and Ctrl-C, which stops the build and leaves no image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/progress_line.h"
#include "device/image_device.h"
#include "tests/support/pattern.h"
#include "tests/support/temp_image.h"
#include "tests/support/write_hook_store.h"

namespace dovrel {
namespace {

using Args = std::vector<std::string>;

// --- The progress line ---------------------------------------------------------------------

struct TextCase {
  std::uint64_t done, total;
  double speed;
  bool finishing;
  const char* text;
};

TEST(ProgressText, ShowsShareAmountSpeedAndTimeLeft) {
  constexpr std::uint64_t MiB = 1048576;
  const TextCase cases[] = {
      {0, 4096 * MiB, 0, false, "  0%  0.0 of 4096.0 MiB"},
      {1720 * MiB + MiB / 4, 4096 * MiB, 85.5 * MiB, false,
       " 41%  1720.2 of 4096.0 MiB  85.5 MiB/s  0:28 left"},
      // Never 100 % before every byte is in.
      {4096 * MiB - 1, 4096 * MiB, 100.0 * MiB, false,
       " 99%  4096.0 of 4096.0 MiB  100.0 MiB/s  0:00 left"},
      {30 * MiB, 32768 * MiB, 5.0 * MiB, false,
       "  0%  30.0 of 32768.0 MiB  5.0 MiB/s  1:49:08 left"},
      {4096 * MiB, 4096 * MiB, 0, true, "100%  4096.0 of 4096.0 MiB  finishing the image"},
      // An empty tree, and a file that grew after it was counted.
      {0, 0, 0, true, "100%  0.0 of 0.0 MiB  finishing the image"},
      {3 * MiB, 2 * MiB, 0, false, "100%  3.0 of 3.0 MiB"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(progress_text(c.done, c.total, c.speed, c.finishing), c.text);
  }
}

TEST(ProgressLine, RedrawsAtMostFiveTimesASecondAndClearsItsLine) {
  double now = 100.0;
  std::ostringstream err;
  ProgressLine line(err, ProgressStyle::Terminal, nullptr, [&now] { return now; },
                    [] { return 60; });
  line.started({2, 0, 8 * 1048576});
  EXPECT_EQ(err.str(), "\r  0%  0.0 of 8.0 MiB");

  err.str("");
  now += 0.1;
  line.advanced(1048576, "/src/a.bin");  // too soon after the last drawing
  EXPECT_EQ(err.str(), "");
  now += 0.15;
  line.advanced(2 * 1048576, "/src/a.bin");
  EXPECT_EQ(err.str(), "\r 25%  2.0 of 8.0 MiB");
  err.str("");
  now += 0.75;  // a second after the start: the speed is known
  line.advanced(4 * 1048576, "/src/b.bin");
  const std::string half = " 50%  4.0 of 8.0 MiB  4.0 MiB/s  0:01 left";
  EXPECT_EQ(err.str(), "\r" + half);

  // Finishing is shown at once; where it is shorter, spaces wipe what the longer line left.
  err.str("");
  line.advanced(8 * 1048576, "");
  const std::string finishing = "100%  8.0 of 8.0 MiB  finishing the image";
  ASSERT_LT(finishing.size(), half.size());
  EXPECT_EQ(err.str(), "\r" + finishing + std::string(half.size() - finishing.size(), ' '));

  // The wipe covers the whole line but its last column, the "^C" a terminal echoes behind the
  // text included.
  err.str("");
  line.clear();
  EXPECT_EQ(err.str(), "\r" + std::string(59, ' ') + "\r");
  err.str("");
  line.clear();  // nothing left to clear
  EXPECT_EQ(err.str(), "");
}

// On a narrow terminal the line is cut to the width, less room for the echoed "^C": it never
// wraps, so the carriage return always reaches its start. The width is read at every drawing.
TEST(ProgressLine, NeverWiderThanTheTerminal) {
  double now = 0;
  int columns = 20;
  std::ostringstream err;
  ProgressLine line(err, ProgressStyle::Terminal, nullptr, [&now] { return now; },
                    [&columns] { return columns; });
  line.started({1, 0, 8 * 1048576});
  EXPECT_EQ(err.str(), "\r  0%  0.0 of 8.0 ");  // 17 columns
  err.str("");
  columns = 12;  // the window was made narrower
  now += 1;
  line.advanced(4 * 1048576, "/src/a.bin");
  EXPECT_EQ(err.str(), "\r 50%  4.0");
  err.str("");
  line.clear();
  EXPECT_EQ(err.str(), "\r" + std::string(11, ' ') + "\r");
  for (const int tiny : {3, 1, 0}) {  // 0: width unknown, as 80
    SCOPED_TRACE(tiny);
    columns = tiny;
    err.str("");
    now += 1;
    line.advanced(4 * 1048576, "/src/a.bin");
    const std::string drawn = err.str();
    EXPECT_LE(drawn.size(), 1u + (tiny == 0 ? 77u : 1u)) << drawn;
    line.clear();
  }
}

// Off a terminal, --progress writes whole lines for a log: one at the start, one per tenth of
// the bytes (however many updates fall into it), one after LogSeconds without a new tenth, one
// when the image is being finished; no carriage return, no padding.
TEST(ProgressLine, InALogWholeLinesAFewPerBuild) {
  double now = 0;
  std::ostringstream err;
  ProgressLine line(err, ProgressStyle::Log, nullptr, [&now] { return now; });
  line.started({1, 0, 100 * 1048576});
  EXPECT_EQ(err.str(), "  0%  0.0 of 100.0 MiB\n");
  err.str("");
  for (int step = 1; step <= 200; ++step) {  // 0.5 MiB at a time, 0.01 s apart
    now += 0.01;
    line.advanced(static_cast<std::uint64_t>(step) * 524288, "/src/a.bin");
  }
  const std::string log = err.str();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 10) << log;
  EXPECT_EQ(log.find('\r'), std::string::npos);
  EXPECT_EQ(log.substr(0, 4), " 10%");
  EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1, 4), "100%");
  EXPECT_EQ(log.back(), '\n');

  // A slow stretch: no new tenth, yet a line after LogSeconds, and not before.
  ProgressLine slow(err, ProgressStyle::Log, nullptr, [&now] { return now; });
  slow.started({1, 0, 100 * 1048576});
  err.str("");
  now += ProgressLine::LogSeconds - 1;
  slow.advanced(1048576, "/src/big.bin");
  EXPECT_EQ(err.str(), "");
  now += 1;
  slow.advanced(2 * 1048576, "/src/big.bin");
  const std::string late = err.str();
  EXPECT_EQ(std::count(late.begin(), late.end(), '\n'), 1) << late;
  EXPECT_EQ(late.rfind("  2%  2.0 of 100.0 MiB", 0), 0u) << late;

  err.str("");
  slow.advanced(100 * 1048576, "");
  slow.advanced(100 * 1048576, "");
  EXPECT_EQ(err.str(), "100%  100.0 of 100.0 MiB  finishing the image\n");
  err.str("");
  slow.clear();  // whole lines need no wiping
  EXPECT_EQ(err.str(), "");
}

TEST(ProgressLine, DrawsNothingWhenNotShownButStillPassesTheStopOn) {
  std::ostringstream err;
  bool stop = false;
  ProgressLine line(err, ProgressStyle::Hidden, [&stop] { return stop; });
  line.started({1, 0, 100});
  line.advanced(100, "/src/a");
  line.advanced(100, "");
  line.clear();
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(line.stop_requested());
  EXPECT_FALSE(line.wants_totals());
  stop = true;
  EXPECT_TRUE(line.stop_requested());
}

// --- JSON ----------------------------------------------------------------------------------

TEST(OutcomeJson, EscapesWhatJsonMustAndReplacesBytesThatAreNoUtf8) {
  const BuildSummary none;
  EXPECT_EQ(outcome_json(BuildOutcome::Failed, "a\"b\\c\nd\x01\t.img", none,
                         "can not open \"\xC3\xA9\xFF\xC0\xAF\xED\xA0\x80\xF0\x9F\x98\x80\": x"),
            "{\"generated\":false,\"stopped\":false,\"output\":\"a\\\"b\\\\c\\nd\\u0001\\t.img\","
            "\"error\":\"can not open \\\"\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80\\\": x\",\"error_kind\":\"internal\"}");
  EXPECT_EQ(outcome_json(BuildOutcome::Stopped, "o", none, "stopped"),
            "{\"generated\":false,\"stopped\":true,\"output\":\"o\",\"error\":\"stopped\","
            "\"error_kind\":\"stopped\"}");
  BuildSummary refused;
  refused.error_kind = BuildError::NameRefused;
  EXPECT_EQ(outcome_json(BuildOutcome::Failed, "o", refused, "bad name"),
            "{\"generated\":false,\"stopped\":false,\"output\":\"o\",\"error\":\"bad name\","
            "\"error_kind\":\"name_refused\"}");
}

TEST(OutcomeJson, GivesEveryFieldOfTheSummary) {
  BuildSummary summary;
  summary.files = 3;
  summary.folders = 2;
  summary.bytes_copied = 5000000000ULL;
  summary.fat_type = "FAT32";
  summary.cluster_bytes = 4096;
  summary.clusters_used = 10;
  summary.clusters_free = 20;
  summary.image_bytes = 1024;
  summary.image_bytes_with_checksum = 1028;
  EXPECT_EQ(outcome_json(BuildOutcome::Generated, "o.img", summary, ""),
            "{\"generated\":true,\"stopped\":false,\"output\":\"o.img\",\"files\":3,\"folders\":2,"
            "\"bytes_copied\":5000000000,\"fat_type\":\"FAT32\",\"cluster_bytes\":4096,"
            "\"clusters_used\":10,\"clusters_free\":20,\"image_bytes\":1024,"
            "\"image_bytes_with_checksum\":1028,\"checksum_added\":false,\"label\":\"\","
            "\"size_mib\":0,\"offset_mib\":0,\"usable_mib\":0,\"declared_sectors\":0,"
            "\"declared_bytes\":0,\"full_size\":false,\"output_bytes\":0,\"excluded\":0,"
            "\"fats\":0,\"fat_sectors\":0,\"reserved_sectors\":0,\"root_entries\":0,"
            "\"data_start_sector\":0,\"volume_id\":\"0000-0000\"}");
  summary.checksum_added = true;
  summary.checksum = 0xFFFFFFFF;
  summary.label = "NAND";
  summary.target_mib = 64;
  summary.offset_mib = 1;
  summary.usable_mib = 62;
  summary.declared_sectors = 126976;
  summary.full_size = true;
  summary.output_bytes = 65011716;
  summary.excluded = 7;
  summary.fat_copies = 2;
  summary.fat_sectors = 1000;
  summary.reserved_sectors = 256;
  summary.data_start = 2304;
  summary.volume_id = 0x1A2B3C4D;
  summary.size_chosen = "target";
  const std::string json = outcome_json(BuildOutcome::Generated, "o.img", summary, "");
  const std::string end =
      ",\"checksum_added\":true,\"checksum\":4294967295,\"label\":\"NAND\",\"size_mib\":64,"
      "\"offset_mib\":1,\"usable_mib\":62,\"declared_sectors\":126976,"
      "\"declared_bytes\":65011712,\"full_size\":true,\"output_bytes\":65011716,\"excluded\":7,"
      "\"fats\":2,\"fat_sectors\":1000,\"reserved_sectors\":256,\"root_entries\":0,"
      "\"data_start_sector\":2304,\"volume_id\":\"1A2B-3C4D\",\"size_chosen\":\"target\"}";
  ASSERT_GT(json.size(), end.size());
  EXPECT_EQ(json.substr(json.size() - end.size()), end);
}

// --- Running -------------------------------------------------------------------------------

struct ProgressOutcome {
  int status;
  std::string out, err;
};

ProgressOutcome run_progress(const Args& arguments, bool terminal = false,
                             std::shared_ptr<HostFileSystem> host_files = {}) {
  std::ostringstream out, err;
  const int status = run_command_line(arguments, out, err, terminal, std::move(host_files));
  return {status, out.str(), err.str()};
}

class CommandLineProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(source_ + "/folder");
    std::ofstream(source_ + "/folder/big.bin", std::ios::binary)
        << testing::pattern_text(3 * 1048576 + 100, 7);
    std::ofstream(source_ + "/small.txt", std::ios::binary) << "small";
    std::filesystem::create_directory(out_folder_);
  }
  // Ctrl-C as `action` gives it at the Nth write of a build run with hook_.
  void interrupt_at(std::uint64_t write, std::function<void()> action) {
    writes_ = 0;
    hook_ = testing::write_hook([this, write, action](std::size_t) {
      if (++writes_ == write) action();
    });
  }

  testing::TempFolder folder_;
  std::string source_ = folder_.file("source");
  std::string out_folder_ = folder_.file("out");
  std::string output_ = out_folder_ + "/nand.img";
  Args build_ = {"--source", source_, "--output", output_, "--size", "8"};
  std::shared_ptr<HostFileSystem> hook_;
  std::uint64_t writes_ = 0;
};

TEST_F(CommandLineProgressTest, OffATerminalTheOutputIsAsAlways) {
  const ProgressOutcome r = run_progress(build_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"" + output_ + "\" was generated\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CommandLineProgressTest, OnATerminalTheLineIsDrawnAndWipedBeforeMessages) {
  Args args = build_;
  const ProgressOutcome r = run_progress(args, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"" + output_ + "\" was generated\n");
  EXPECT_NE(r.err.find("\r100%"), std::string::npos) << r.err;
  // Whatever was drawn, the line is blank again at the end.
  const std::size_t last_draw = r.err.rfind('\r', r.err.size() - 2);
  ASSERT_NE(last_draw, std::string::npos);
  EXPECT_EQ(r.err.back(), '\r');
  EXPECT_EQ(r.err.find_first_not_of(' ', last_draw + 1), r.err.size() - 1) << r.err;

  // A request refused by its checks shows no progress at all; an error of the import starts at
  // the left edge of a clean line.
  args[1] = folder_.file("none");
  const ProgressOutcome refused = run_progress(args, true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.find('\r'), std::string::npos) << refused.err;
  std::filesystem::remove(output_);
  // A file larger than the 7 MiB volume, found only once the import reaches it.
  std::ofstream(source_ + "/too large.bin", std::ios::binary) << std::string(8 * 1048576, 'x');
  const ProgressOutcome too_large = run_progress(build_, true);
  EXPECT_EQ(too_large.status, 1);
  const std::size_t wipe = too_large.err.rfind('\r');
  ASSERT_NE(wipe, std::string::npos) << too_large.err;
  // The file's path as the host spells it (a backslash between folders on Windows).
  const std::string file = std::filesystem::path(source_ + "/too large.bin").make_preferred().string();
  const std::string head = "\rNot enuough Free Space: \"" + file + "\" (8,388,608 bytes) does not fit";
  EXPECT_EQ(too_large.err.substr(wipe, head.size()), head) << too_large.err;
  const std::string tail = "the whole tree is 16 MiB (at a start offset of 1 MiB)\n";
  ASSERT_GT(too_large.err.size(), tail.size());
  EXPECT_EQ(too_large.err.substr(too_large.err.size() - tail.size()), tail) << too_large.err;
}

TEST_F(CommandLineProgressTest, QuietDropsOnlyTheSuccessLine) {
  Args args = build_;
  args.push_back("--quiet");
  ProgressOutcome r = run_progress(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  args[1] = folder_.file("none");
  r = run_progress(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Source directory \"" + folder_.file("none") + "\" does not exist!", 0), 0u)
      << r.err;
}

TEST_F(CommandLineProgressTest, SummaryFollowsTheSuccessLine) {
  Args args = build_;
  args.push_back("--summary");
  const ProgressOutcome r = run_progress(args);
  EXPECT_EQ(r.status, 0);
  const std::string first = "\"" + output_ + "\" was generated\n";
  ASSERT_EQ(r.out.substr(0, first.size()), first);
  for (const char* line : {"\nfiles:             2\n", "\nfolders:           1\n",
                           "\nbytes copied:      3145833\n", "\nFAT type:          FAT16\n",
                           "\nchecksum:          not appended\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  }
  const std::string length_line =
      "\nimage length:      " + std::to_string(std::filesystem::file_size(output_)) +
      " bytes without checksum, " + std::to_string(std::filesystem::file_size(output_) + 4) +
      " with\n";
  EXPECT_NE(r.out.find(length_line), std::string::npos) << r.out;
}

// Ctrl-C at the first write, a middle one and the last but one: a stop, told on standard error,
// status 130, no image, an older one kept. The last write is the checksum's own, made after the
// last point at which the build listens.
TEST_F(CommandLineProgressTest, CtrlCStopsTheBuildAndLeavesNoImage) {
  Args args = build_;
  args.push_back("--checksum");
  interrupt_at(0, [] {});  // only counts
  ASSERT_EQ(run_progress(args, false, hook_).status, 0);
  std::filesystem::remove(output_);
  const std::uint64_t writes = writes_;
  ASSERT_GE(writes, 4u);
  for (const std::uint64_t write : {std::uint64_t{1}, writes / 2, writes - 1}) {
    SCOPED_TRACE("Ctrl-C at write " + std::to_string(write));
    for (const bool older : {false, true}) {
      if (older) std::ofstream(output_) << "older";
      interrupt_at(write, [] { InterruptGuard::raise_for_test(); });
      const ProgressOutcome r = run_progress(args, false, hook_);
      EXPECT_EQ(r.status, ExitStopped);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "The build was stopped; \"" + output_ + "\" was not written.\n");
      if (older) {
        EXPECT_EQ(testing::names_in(out_folder_), std::vector<std::string>{"nand.img"});
        {
          std::ifstream in(output_);  // closed before the removal: Windows removes no open file
          EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older");
        }
        std::filesystem::remove(output_);
      } else {
        EXPECT_EQ(testing::names_in(out_folder_), std::vector<std::string>{});
      }
    }
  }
  // The next run is not taken for stopped.
  EXPECT_EQ(run_progress(args).status, 0);
}

TEST_F(CommandLineProgressTest, JsonIsTheOnlyStandardOutput) {
  Args args = build_;
  args.push_back("--json");
  ProgressOutcome r = run_progress(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("{\"generated\":true,\"stopped\":false,\"output\":", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(",\"files\":2,\"folders\":1,\"bytes_copied\":3145833,\"fat_type\":\"FAT16\""),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);

  interrupt_at(6, [] { InterruptGuard::raise_for_test(); });
  r = run_progress(args, false, hook_);
  EXPECT_EQ(r.status, ExitStopped);
  // A Windows path's backslashes are escaped in JSON.
  std::string escaped;
  for (const char c : output_) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(r.out, "{\"generated\":false,\"stopped\":true,\"output\":\"" + escaped +
                       "\",\"error\":\"The build was stopped; \\\"" + escaped +
                       "\\\" was not written.\",\"error_kind\":\"stopped\"}\n");
}

}  // namespace
}  // namespace dovrel
