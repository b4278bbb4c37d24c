/*
 * Checks the verify command on two levels. The parse tests hand argument lists to
 * parse_verify_command and look at the fields it fills. The run tests share a fixture that builds
 * a real image from a folder with one six-byte file, then run the command in-process and compare
 * exit status, standard output and standard error. Several of them alter the source folder or wrap
 * the image after it was built, so the expected texts depend on the exact bytes SetUp writes.
 */
#include "cli/verify_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Args = std::vector<std::string>;
using VerifyAction = VerifyCommand::Action;
using testing::TempFolder;

// One row of the parse table. For a Help row only the action is compared, and for an Invalid row
// only the action and the error, so source and checksum count just for Verify rows.
struct VerifyParseCase {
  const char* what;
  Args arguments;
  VerifyAction action;
  std::string image_or_error;  // the image for Verify, the error for Invalid
  std::string source;
  bool checksum = false;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its words; it has
// to stay in the namespace of the struct.
std::ostream& operator<<(std::ostream& out, const VerifyParseCase& c) { return out << c.what; }

class ParseVerifyCommandTest : public ::testing::TestWithParam<VerifyParseCase> {};

TEST_P(ParseVerifyCommandTest, FillsTheRequest) {
  const VerifyParseCase& c = GetParam();
  const VerifyCommand command = parse_verify_command(c.arguments);
  // Fatal, because the action decides which of the other fields mean anything.
  ASSERT_EQ(command.action, c.action);
  if (c.action == VerifyAction::Invalid) {
    EXPECT_EQ(command.error, c.image_or_error);
    return;
  }
  if (c.action != VerifyAction::Verify) return;
  EXPECT_EQ(command.request.image_file, c.image_or_error);
  EXPECT_EQ(command.request.source_folder, c.source);
  EXPECT_EQ(command.request.checksum, c.checksum);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseVerifyCommandTest,
    ::testing::Values(
        VerifyParseCase{"image alone", {"nand.img"}, VerifyAction::Verify, "nand.img", "", false},
        VerifyParseCase{"all options", {"--checksum", "nand.img", "--source", "dir"}, VerifyAction::Verify, "nand.img", "dir", true},
        VerifyParseCase{"source with equals", {"nand.img", "--source=my dir"}, VerifyAction::Verify, "nand.img", "my dir", false},
        VerifyParseCase{"help", {"nand.img", "--help"}, VerifyAction::Help, "", "", false},
        VerifyParseCase{"no image", {"--checksum"}, VerifyAction::Invalid, "no image given", "", false},
        VerifyParseCase{"two images", {"a.img", "b.img"}, VerifyAction::Invalid, "more than one image given: \"b.img\"", "", false},
        VerifyParseCase{"source without value", {"a.img", "--source"}, VerifyAction::Invalid, "option --source needs a value", "", false},
        VerifyParseCase{"empty source", {"a.img", "--source="}, VerifyAction::Invalid, "option --source needs a folder", "", false},
        VerifyParseCase{"checksum with value", {"a.img", "--checksum=1"}, VerifyAction::Invalid, "option --checksum takes no value", "", false},
        VerifyParseCase{"unknown option", {"a.img", "--size", "4"}, VerifyAction::Invalid, "unknown option \"--size\"", "", false},
        VerifyParseCase{"short help", {"-h"}, VerifyAction::Help, "", "", false},
        VerifyParseCase{"a lone dash is an image name", {"-"}, VerifyAction::Verify, "-", "", false},
        // "--" ends the options: an image whose name starts with a dash, and options after it
        // taken as names.
        VerifyParseCase{"image after --", {"--checksum", "--", "-x.img"}, VerifyAction::Verify, "-x.img", "", true},
        VerifyParseCase{"options after -- are names", {"--", "--help"}, VerifyAction::Verify, "--help", "", false},
        VerifyParseCase{"a second -- is a name", {"--", "--"}, VerifyAction::Verify, "--", "", false},
        VerifyParseCase{"two images after --", {"a.img", "--", "--source"}, VerifyAction::Invalid, "more than one image given: \"--source\"", "", false},
        VerifyParseCase{"empty image name", {""}, VerifyAction::Invalid, "the image name is empty", "", false},
        VerifyParseCase{"volume at a fraction", {"a.img", "--volume-at", "1.5"}, VerifyAction::Invalid, "option --volume-at takes a whole decimal number of MiB, not \"1.5\"", "", false},
        VerifyParseCase{"volume at without value", {"a.img", "--volume-at"}, VerifyAction::Invalid, "option --volume-at needs a value", "", false},
        VerifyParseCase{"volume at with checksum", {"a.img", "--volume-at=1", "--checksum"}, VerifyAction::Invalid, "options --checksum and --volume-at exclude each other", "", false},
        VerifyParseCase{"json with value", {"a.img", "--json=yes"}, VerifyAction::Invalid, "option --json takes no value", "", false},
        VerifyParseCase{"exclude nothing", {"a.img", "--exclude", ""}, VerifyAction::Invalid, "the exclude pattern \"\" holds an empty name", "", false}));
// clang-format on

TEST(ParseVerifyCommand, TakesTheNewOptions) {
  // Gives each value as a separate argument, where the table above also covers the form with an
  // equals sign.
  const VerifyCommand command =
      parse_verify_command({"a.img", "--volume-at", "3", "--json", "-q", "--exclude", "*.o"});
  ASSERT_EQ(command.action, VerifyAction::Verify);
  // The option counts MiB but the request holds bytes: 3 becomes 3145728.
  EXPECT_EQ(command.request.volume_start, 3u * 1048576);
  EXPECT_TRUE(command.json);
  EXPECT_TRUE(command.quiet);
  // The pattern names no folder, yet it has to match a file inside one.
  EXPECT_TRUE(command.request.excludes.excludes("x/main.o", false));
}

struct VerifyOutcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the command in-process with string streams, so a test can tell which stream a line went to.
// The arguments are those after the word "verify".
VerifyOutcome run_verify(const Args& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_verify_command(arguments, out, err);
  return {status, out.str(), err.str()};
}

// GoogleTest makes a new fixture object for each test and runs SetUp again, so a test may rewrite
// the source folder without touching what the next one sees.
class RunVerifyCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to come first: an ofstream creates a file but not its parent folder.
    std::filesystem::create_directory(source_);
    std::ofstream(source_ + "/hello.txt", std::ios::binary) << "hello\n";  // six bytes on Windows too
    std::ostringstream out;
    std::ostringstream err;
    // The source is read into the image here, so later edits to the folder make the two differ. A
    // fatal failure in SetUp keeps the test body from running on a missing image.
    ASSERT_EQ(run_command_line({"--source", source_, "--output", image_, "--checksum"}, out, err), 0)
        << err.str();
  }

  // Must stay the first member: members are initialised in declaration order, and the two paths
  // below are made from it.
  TempFolder folder_;
  std::string source_ = folder_.file("source");
  std::string image_ = folder_.file("nand.img");
};

TEST_F(RunVerifyCommandTest, SoundImageExitsZeroWithOneLineOnStandardOutput) {
  const VerifyOutcome r = run_verify({image_, "--source", source_, "--checksum"});
  EXPECT_EQ(r.status, 0);
  // Pins the singular and plural too: "1 file" but "0 folders". The 6 bytes are "hello" and its
  // newline.
  EXPECT_EQ(r.out, "\"" + image_ + "\" verified: 1 file, 0 folders, 6 bytes\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(RunVerifyCommandTest, ProblemsExitOneOneLineEachOnStandardError) {
  // Same length as before, so only the content differs. Counting from 0, the changed letter is
  // byte 4; the image still holds the old text.
  std::ofstream(source_ + "/hello.txt", std::ios::binary) << "hellO\n";
  std::ofstream(source_ + "/more.txt") << "more\n";
  const VerifyOutcome r = run_verify({image_, "--source", source_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The source path is spelt as the host lists it.
  const std::string first = "/hello.txt: it differs from the source file from byte 4 on\n";
  // Stops at the source folder, since the separator the host puts after it may vary; the end of
  // the line is checked on its own below.
  const std::string second = "/more.txt: missing in the image (in the source: \"" + source_;
  EXPECT_EQ(r.err.substr(0, first.size()), first);
  EXPECT_EQ(r.err.substr(first.size(), second.size()), second);
  // The 11 characters are "more.txt" (8), the quote, the bracket and the newline.
  EXPECT_EQ(r.err.substr(r.err.size() - 11), "more.txt\")\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
}

TEST_F(RunVerifyCommandTest, QuietSaysNothingJsonSaysItAll) {
  VerifyOutcome r = run_verify({image_, "-q", "--checksum"});
  EXPECT_EQ(r.status, 0);
  // The joined text is empty only if both streams are.
  EXPECT_EQ(r.out + r.err, "");
  r = run_verify({image_, "--json", "--source", source_});
  EXPECT_EQ(r.status, 0);
  // A search limited to position 0 is a prefix test. The path that follows is not compared.
  EXPECT_EQ(r.out.rfind("{\"image\":", 0), 0u) << r.out;
  // The layout figures hang together: 6144 sectors of 512 bytes are 3145728 bytes, and the data
  // starts at 1 reserved + 25 FAT + 32 root directory sectors = 58, as 512 entries of 32 bytes
  // fill 32 sectors. A change to the default geometry changes this text. The checksum flag is
  // false because this run did not ask for it.
  EXPECT_NE(r.out.find(",\"verified\":true,\"compared_with_source\":true,\"checksum_checked\":false,"
                       "\"files\":1,\"folders\":0,\"bytes\":6,\"fat_type\":\"FAT16\","
                       "\"label\":\"MERIDOX\",\"cluster_bytes\":512,\"declared_sectors\":6144,"
                       "\"declared_bytes\":3145728,\"fats\":1,\"fat_sectors\":25,\"reserved_sectors\":1,"
                       "\"root_entries\":512,\"data_start_sector\":58,\"volume_start_sector\":0,"
                       "\"problems\":[],\"warnings\":[]}\n"),
            std::string::npos)
      << r.out;
  std::ofstream(source_ + "/hello.txt", std::ios::binary) << "hellO\n";
  r = run_verify({image_, "--json", "--source", source_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"verified\":false"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"problems\":[\"/hello.txt: it differs from the source file from byte 4 on\"]"),
            std::string::npos)
      << r.out;
  // With --json the problem lines still go to standard error as well, so standard output stays a
  // single object.
  EXPECT_EQ(r.err, "/hello.txt: it differs from the source file from byte 4 on\n");
}

TEST_F(RunVerifyCommandTest, ReadsAVolumeInsideALargerFile) {
  const std::string dump = folder_.file("dump.bin");
  {
    // The inner block closes both streams, which flushes the dump to disk before the command opens
    // it.
    std::ifstream in(image_, std::ios::binary);
    std::ofstream out(dump, std::ios::binary);
    // Two MiB of filler, then the whole image, so the volume begins at byte 2097152.
    out << std::string(2 * 1048576, '\x42') << in.rdbuf();
  }
  VerifyOutcome r = run_verify({dump, "--volume-at", "2", "--source", source_});
  EXPECT_EQ(r.status, 0) << r.err;
  // One MiB in is still filler: the file can be read there, but no volume starts at that place.
  // That is a failed check with status 1, not a usage error.
  r = run_verify({dump, "--volume-at", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a FAT volume"), std::string::npos) << r.err;
}

TEST_F(RunVerifyCommandTest, MissingImageExitsOne) {
  const VerifyOutcome r = run_verify({folder_.file("none.img")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Only the start of the line is compared; the reason after the colon is left open.
  EXPECT_EQ(r.err.rfind("\"" + folder_.file("none.img") + "\": can not open it: ", 0), 0u) << r.err;
}

TEST_F(RunVerifyCommandTest, UsageErrorsExitTwoWithOneLineAndAPointerToHelp) {
  // The first element spells out its type because the braced ones after it give the compiler
  // nothing to deduce from. Its empty list stands for a call with no arguments.
  for (const auto& [arguments, problem] :
       {std::pair<Args, std::string>{{}, "no image given"},
        {{"--bogus", image_}, "unknown option \"--bogus\""},
        {{image_, "--source"}, "option --source needs a value"}}) {
    const VerifyOutcome r = run_verify(arguments);
    // The image exists in the last two rows, so status 2 comes from the arguments alone.
    EXPECT_EQ(r.status, 2) << problem;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dovrel verify: " + problem + "\nTry 'dovrel verify --help'.\n");
  }
}

TEST_F(RunVerifyCommandTest, HelpGoesToStandardOutput) {
  const VerifyOutcome r = run_verify({"--help"});
  EXPECT_EQ(r.status, 0);
  // Help that was asked for is a success, so its text goes to standard output, unlike the hint
  // after a usage error.
  EXPECT_EQ(r.out, verify_command_usage());
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace dovrel
