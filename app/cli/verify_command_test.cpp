/*
 * Tests the verify command on two levels. The parser tests pass argument lists to
 * parse_verify_command and look at the resulting command, most of them from one table of cases.
 * The run tests build a small real image with run_command_line, call run_verify_command on it with
 * string streams, and compare the exit status and both outputs. They change the source folder or
 * wrap the image in a larger file to provoke the failures, so build and verification are tested
 * against each other.
 */
#include "app/cli/verify_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Args = std::vector<std::string>;
using Action = VerifyCommand::Action;
using testing::TempFolder;

// One row of the table. Which members count depends on the action: source and checksum are
// compared only for Verify, and for Help nothing but the action is.
struct ParseCase {
  const char* what;
  Args arguments;
  Action action;
  std::string image_or_error;  // the image for Verify, the error for Invalid
  std::string source;
  bool checksum = false;
};

// Lets GoogleTest print the description of a case when it fails, instead of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.what; }

class ParseVerifyCommandTest : public ::testing::TestWithParam<ParseCase> {};

// Runs once for each row of the table below.
TEST_P(ParseVerifyCommandTest, FillsTheRequest) {
  const ParseCase& c = GetParam();
  const VerifyCommand command = parse_verify_command(c.arguments);
  // An ASSERT, because the action decides how image_or_error is to be read; with the wrong action
  // the checks below would only add misleading failures.
  ASSERT_EQ(command.action, c.action);
  if (c.action == Action::Invalid) {
    EXPECT_EQ(command.error, c.image_or_error);
    // A refused command is judged by its message alone; its request may be half filled.
    return;
  }
  if (c.action != Action::Verify) return;
  EXPECT_EQ(command.request.image_file, c.image_or_error);
  EXPECT_EQ(command.request.source_folder, c.source);
  EXPECT_EQ(command.request.checksum, c.checksum);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseVerifyCommandTest,
    ::testing::Values(
        ParseCase{"image alone", {"nand.img"}, Action::Verify, "nand.img", "", false},
        ParseCase{"all options", {"--checksum", "nand.img", "--source", "dir"}, Action::Verify, "nand.img", "dir", true},
        ParseCase{"source with equals", {"nand.img", "--source=my dir"}, Action::Verify, "nand.img", "my dir", false},
        ParseCase{"help", {"nand.img", "--help"}, Action::Help, "", "", false},
        ParseCase{"no image", {"--checksum"}, Action::Invalid, "no image given", "", false},
        ParseCase{"two images", {"a.img", "b.img"}, Action::Invalid, "more than one image given: \"b.img\"", "", false},
        ParseCase{"source without value", {"a.img", "--source"}, Action::Invalid, "option --source needs a value", "", false},
        ParseCase{"empty source", {"a.img", "--source="}, Action::Invalid, "option --source needs a folder", "", false},
        ParseCase{"checksum with value", {"a.img", "--checksum=1"}, Action::Invalid, "option --checksum takes no value", "", false},
        ParseCase{"unknown option", {"a.img", "--size", "4"}, Action::Invalid, "unknown option \"--size\"", "", false},
        ParseCase{"short help", {"-h"}, Action::Help, "", "", false},
        ParseCase{"a lone dash is an image name", {"-"}, Action::Verify, "-", "", false},
        // "--" ends the options: an image whose name starts with a dash, and options after it
        // taken as names.
        ParseCase{"image after --", {"--checksum", "--", "-x.img"}, Action::Verify, "-x.img", "", true},
        ParseCase{"options after -- are names", {"--", "--help"}, Action::Verify, "--help", "", false},
        ParseCase{"a second -- is a name", {"--", "--"}, Action::Verify, "--", "", false},
        ParseCase{"two images after --", {"a.img", "--", "--source"}, Action::Invalid, "more than one image given: \"--source\"", "", false},
        ParseCase{"empty image name", {""}, Action::Invalid, "the image name is empty", "", false},
        ParseCase{"volume at a fraction", {"a.img", "--volume-at", "1.5"}, Action::Invalid, "option --volume-at takes a whole decimal number of MiB, not \"1.5\"", "", false},
        ParseCase{"volume at without value", {"a.img", "--volume-at"}, Action::Invalid, "option --volume-at needs a value", "", false},
        ParseCase{"volume at with checksum", {"a.img", "--volume-at=1", "--checksum"}, Action::Invalid, "options --checksum and --volume-at exclude each other", "", false},
        ParseCase{"json with value", {"a.img", "--json=yes"}, Action::Invalid, "option --json takes no value", "", false},
        ParseCase{"exclude nothing", {"a.img", "--exclude", ""}, Action::Invalid, "the exclude pattern \"\" holds an empty name", "", false}));
// clang-format on

TEST(ParseVerifyCommand, TakesTheNewOptions) {
  // Mixes options with and without values after the image, so a value that was not stepped over
  // would show up as a second image.
  const VerifyCommand command =
      parse_verify_command({"a.img", "--volume-at", "3", "--json", "-q", "--exclude", "*.o"});
  ASSERT_EQ(command.action, Action::Verify);
  // The number is given in MiB and kept in bytes: 3 * 1048576 = 3145728.
  EXPECT_EQ(command.request.volume_start, 3u * 1048576);
  EXPECT_TRUE(command.json);
  EXPECT_TRUE(command.quiet);
  // "*.o" holds no "/", so it has to match the name at any depth, here one folder down.
  EXPECT_TRUE(command.request.excludes.excludes("x/main.o", false));
}

// What a caller of the program would see of one run: exit status, standard output and standard
// error.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the command with a string stream for each output, so that a test can tell which of the two
// a text went to.
Outcome run(const Args& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_verify_command(arguments, out, err);
  return {status, out.str(), err.str()};
}

// Gives each test its own temporary folder with a source tree of one six-byte file and an image
// built from it. The image carries a checksum, and apart from that the build uses its defaults,
// which is where the label MERIDOX in the expected JSON comes from.
class RunVerifyCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(source_);
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the build below reads it.
    std::ofstream(source_ + "/hello.txt", std::ios::binary) << "hello\n";  // six bytes on Windows too
    std::ostringstream out;
    std::ostringstream err;
    // A failed build fails SetUp, and GoogleTest then skips the test body; the build's own error
    // text is shown.
    ASSERT_EQ(run_command_line({"--source", source_, "--output", image_, "--checksum"}, out, err), 0)
        << err.str();
  }

  // Must stay the first member: the two paths below are initialized from it, and members are
  // initialized in the order of their declaration.
  TempFolder folder_;
  std::string source_ = folder_.file("source");
  std::string image_ = folder_.file("nand.img");
};

TEST_F(RunVerifyCommandTest, SoundImageExitsZeroWithOneLineOnStandardOutput) {
  const Outcome r = run({image_, "--source", source_, "--checksum"});
  EXPECT_EQ(r.status, 0);
  // The six bytes are "hello" and its newline; the folder count leaves out the root.
  EXPECT_EQ(r.out, "\"" + image_ + "\" verified: 1 file, 0 folders, 6 bytes\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(RunVerifyCommandTest, ProblemsExitOneOneLineEachOnStandardError) {
  // Changes the source after the image was built. The length stays the same, so only a comparison
  // of the contents finds it: the "o" at index 4, counted from 0, became "O".
  std::ofstream(source_ + "/hello.txt", std::ios::binary) << "hellO\n";
  // A file the image can not hold, since it was added after the build.
  std::ofstream(source_ + "/more.txt") << "more\n";
  const Outcome r = run({image_, "--source", source_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The source path is spelt as the host lists it.
  const std::string first = "/hello.txt: it differs from the source file from byte 4 on\n";
  // Ends at the source folder, because the separator that follows may differ between hosts. The
  // check below compares the last 11 characters instead: "more.txt" with the closing quote,
  // bracket and newline.
  const std::string second = "/more.txt: missing in the image (in the source: \"" + source_;
  EXPECT_EQ(r.err.substr(0, first.size()), first);
  EXPECT_EQ(r.err.substr(first.size(), second.size()), second);
  EXPECT_EQ(r.err.substr(r.err.size() - 11), "more.txt\")\n");
  // Two newlines prove that nothing else was printed besides the two problems.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
}

TEST_F(RunVerifyCommandTest, QuietSaysNothingJsonSaysItAll) {
  Outcome r = run({image_, "-q", "--checksum"});
  EXPECT_EQ(r.status, 0);
  // The streams are joined, so one comparison shows that both are empty.
  EXPECT_EQ(r.out + r.err, "");
  r = run({image_, "--json", "--source", source_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("{\"image\":", 0), 0u) << r.out;
  // Only the part behind the image name is compared, since the temporary path varies.
  // checksum_checked is false although the image has a checksum, because this run did not ask for
  // it. The declared size agrees with itself: 6144 sectors of 512 bytes are 3145728 bytes.
  EXPECT_NE(r.out.find(",\"verified\":true,\"compared_with_source\":true,\"checksum_checked\":false,"
                       "\"files\":1,\"folders\":0,\"bytes\":6,\"fat_type\":\"FAT16\","
                       "\"label\":\"MERIDOX\",\"cluster_bytes\":512,\"declared_sectors\":6144,"
                       "\"declared_bytes\":3145728,\"problems\":[],\"warnings\":[]}\n"),
            std::string::npos)
      << r.out;
  // Breaks the match again, to see the JSON of a failed run.
  std::ofstream(source_ + "/hello.txt", std::ios::binary) << "hellO\n";
  r = run({image_, "--json", "--source", source_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"verified\":false"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"problems\":[\"/hello.txt: it differs from the source file from byte 4 on\"]"),
            std::string::npos)
      << r.out;
  // The same problem is in the JSON and on standard error; --json does not take it away there.
  EXPECT_EQ(r.err, "/hello.txt: it differs from the source file from byte 4 on\n");
}

TEST_F(RunVerifyCommandTest, ReadsAVolumeInsideALargerFile) {
  const std::string dump = folder_.file("dump.bin");
  {
    // The inner block closes both streams, so the dump is fully written before the command opens
    // it.
    std::ifstream in(image_, std::ios::binary);
    std::ofstream out(dump, std::ios::binary);
    // Puts 2 MiB of filler in front of the image, as in a dump of a whole memory; the volume then
    // starts at byte 2097152.
    out << std::string(2 * 1048576, '\x42') << in.rdbuf();
  }
  // Points exactly at the volume, and the comparison with the source shows that the file contents
  // are also read relative to that start.
  Outcome r = run({dump, "--volume-at", "2", "--source", source_});
  EXPECT_EQ(r.status, 0) << r.err;
  // Points into the middle of the filler, where no boot sector is, so the run must fail with a
  // message and not find the volume further on.
  r = run({dump, "--volume-at", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a FAT volume"), std::string::npos) << r.err;
}

// A file that can not be opened is a failed verification with status 1, not a usage error, since
// the arguments themselves were fine.
TEST_F(RunVerifyCommandTest, MissingImageExitsOne) {
  const Outcome r = run({folder_.file("none.img")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Only the beginning is compared: the cause after the colon is worded by the host.
  EXPECT_EQ(r.err.rfind("\"" + folder_.file("none.img") + "\": can not open it: ", 0), 0u) << r.err;
}

TEST_F(RunVerifyCommandTest, UsageErrorsExitTwoWithOneLineAndAPointerToHelp) {
  for (const auto& [arguments, problem] :
       {std::pair<Args, std::string>{{}, "no image given"},
        {{"--bogus", image_}, "unknown option \"--bogus\""},
        {{image_, "--source"}, "option --source needs a value"}}) {
    const Outcome r = run(arguments);
    EXPECT_EQ(r.status, 2) << problem;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dovrel verify: " + problem + "\nTry 'dovrel verify --help'.\n");
  }
}

// Help that was asked for is a result, so it goes to standard output with status 0 and leaves
// standard error empty.
TEST_F(RunVerifyCommandTest, HelpGoesToStandardOutput) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, verify_command_usage());
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace dovrel
