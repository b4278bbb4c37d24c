/*
 * Exercises the command line in layers: parsing, judging the parsed values, running a build in
 * this process, and starting the built executable. Tables of arguments go through
 * parse_command_line first, then those that parse as a build go on to build_usage_problem. The
 * later tests run whole commands and compare exit status, both output streams and the files left
 * on disk. They share a fixture that gives each test a fresh empty source folder and an output
 * path beside it, so a default image has a known size. Tests that need signals or resource limits
 * fork, and the child reports a failed check through its exit code.
 */
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/extract_command.h"
#include "cli/list_command.h"
#include "cli/verify_command.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "platform/host_file.h"
#include "platform/json_text.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/temp_image.h"
#include "tests/support/write_hook_store.h"

namespace dovrel {
namespace {

using Args = std::vector<std::string>;
using testing::TempFolder;
using Action = CommandLine::Action;

// --- Parsing -------------------------------------------------------------------------------

struct ParseCase {
  // Names the case in test output through operator<<; the parser does not see it.
  const char* what;
  Args arguments;
  // Decides what is compared: Invalid looks at the message, Build at the request fields below,
  // Help and Version at nothing beyond the action itself.
  Action action;
  // For Build: the request; for Invalid: the error in `source`.
  std::string source, output, size, label, offset;
  // Rows that leave this out expect the checksum to be off, so they also check that no other
  // option turns it on.
  bool checksum = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing case would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.what; }

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

// One body serves every row of the table. Since a request holds the options' final values, a
// repeated option is checked simply by its last value: --size 8 followed by --size=16 must leave
// "16".
TEST_P(ParseCommandLineTest, FillsTheRequest) {
  const ParseCase& c = GetParam();
  const CommandLine line = parse_command_line(c.arguments);
  // An assertion, not an expectation: the action selects which fields are meaningful, so comparing
  // further after a mismatch would only add misleading failures.
  ASSERT_EQ(line.action, c.action);
  if (c.action == Action::Invalid) {
    EXPECT_EQ(line.error, c.source);
    return;
  }
  // Help and Version rows are finished here; their empty strings are fillers, not expected values.
  if (c.action != Action::Build) return;
  EXPECT_EQ(line.request.source_folder, c.source);
  EXPECT_EQ(line.request.output_file, c.output);
  // Size and offset are compared as text, which is how the request carries them. "0064" must come
  // back with its zeros, and 99999999999 must survive although it exceeds 32 bits, because range
  // is judged later by build_usage_problem.
  EXPECT_EQ(line.request.target_size_text, c.size);
  EXPECT_EQ(line.request.volume_label, c.label);
  EXPECT_EQ(line.request.start_offset_text, c.offset);
  EXPECT_EQ(line.request.add_checksum, c.checksum);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"no options: the dialog's defaults", {},
                  Action::Build, "", "", "4", "MERIDOX", "1"},
        ParseCase{"source and output", {"--source", "src", "--output", "out.img"},
                  Action::Build, "src", "out.img", "4", "MERIDOX", "1"},
        ParseCase{"every option with =",
                  {"--source=src", "--output=out.img", "--size=64", "--label=DATA", "--offset=0",
                   "--checksum"},
                  Action::Build, "src", "out.img", "64", "DATA", "0", true},
        ParseCase{"both spellings mixed",
                  {"--checksum", "--size", "128", "--offset=2", "--label", "X Y"},
                  Action::Build, "", "", "128", "X Y", "2", true},
        ParseCase{"an = inside the value", {"--label=A=B", "--source", "a=b"},
                  Action::Build, "a=b", "", "4", "A=B", "1"},
        ParseCase{"empty value after =", {"--label="},
                  Action::Build, "", "", "4", "", "1"},
        ParseCase{"empty separate value", {"--label", ""},
                  Action::Build, "", "", "4", "", "1"},
        ParseCase{"the next argument is the value", {"--label", "--checksum"},
                  Action::Build, "", "", "4", "--checksum", "1"},
        ParseCase{"numbers are kept as typed", {"--size", "0064", "--offset", "99999999999"},
                  Action::Build, "", "", "0064", "MERIDOX", "99999999999"},
        // Only whole decimal numbers: anything else would be read as another number.
        ParseCase{"size with spaces", {"--size", " 64 "}, Action::Invalid,
                  "option --size takes a whole decimal number of MiB, not \" 64 \"", "", "", "", ""},
        ParseCase{"size with a decimal comma", {"--size=8,5"}, Action::Invalid,
                  "option --size takes a whole decimal number of MiB, not \"8,5\"", "", "", "", ""},
        ParseCase{"size with a unit", {"--size", "4 MiB"}, Action::Invalid,
                  "option --size takes a whole decimal number of MiB, not \"4 MiB\"", "", "", "", ""},
        ParseCase{"size with a sign", {"--size", "+8"}, Action::Invalid,
                  "option --size takes a whole decimal number of MiB, not \"+8\"", "", "", "", ""},
        ParseCase{"offset of letters", {"--offset", "abc"}, Action::Invalid,
                  "option --offset takes a whole decimal number of MiB, not \"abc\"", "", "", "", ""},
        ParseCase{"empty offset", {"--offset="}, Action::Invalid,
                  "option --offset takes a whole decimal number of MiB, not \"\"", "", "", "", ""},
        ParseCase{"hexadecimal offset", {"--offset", "0x1"}, Action::Invalid,
                  "option --offset takes a whole decimal number of MiB, not \"0x1\"", "", "", "", ""},
        ParseCase{"full-width digit", {"--offset", "\xEF\xBC\x91"}, Action::Invalid,
                  "option --offset takes a whole decimal number of MiB, not \"\xEF\xBC\x91\"", "",
                  "", "", ""},
        ParseCase{"fractional offset", {"--offset", "1.5"}, Action::Invalid,
                  "option --offset takes a whole decimal number of MiB, not \"1.5\"", "", "", "", ""},
        ParseCase{"offset in exponent form", {"--offset", "1e2"}, Action::Invalid,
                  "option --offset takes a whole decimal number of MiB, not \"1e2\"", "", "", "", ""},
        ParseCase{"negative offset", {"--offset", "-1"}, Action::Invalid,
                  "option --offset takes a whole decimal number of MiB, not \"-1\"", "", "", "", ""},
        ParseCase{"the last of a repeated option wins", {"--size", "8", "--size=16"},
                  Action::Build, "", "", "16", "MERIDOX", "1"},
        ParseCase{"help", {"--help"}, Action::Help, "", "", "", "", ""},
        ParseCase{"short help", {"-h"}, Action::Help, "", "", "", "", ""},
        ParseCase{"help after other options", {"--source", "s", "--help"},
                  Action::Help, "", "", "", "", ""},
        ParseCase{"version", {"--version"}, Action::Version, "", "", "", "", ""},
        ParseCase{"unknown option", {"--bogus"},
                  Action::Invalid, "unknown option \"--bogus\"", "", "", "", ""},
        ParseCase{"unknown option with a value", {"--bogus=1"},
                  Action::Invalid, "unknown option \"--bogus=1\"", "", "", "", ""},
        ParseCase{"stray argument", {"--source", "s", "stray"},
                  Action::Invalid, "unexpected argument \"stray\"", "", "", "", ""},
        // "--" ends the options; the build takes no other arguments, so anything after it is
        // refused, an option's spelling included.
        ParseCase{"-- at the end", {"--source", "s", "--output", "o", "--"},
                  Action::Build, "s", "o", "4", "MERIDOX", "1"},
        ParseCase{"an option after --", {"--", "--source", "s"},
                  Action::Invalid, "unexpected argument \"--source\"", "", "", "", ""},
        ParseCase{"help after -- is no help", {"--", "--help"},
                  Action::Invalid, "unexpected argument \"--help\"", "", "", "", ""},
        ParseCase{"-- as an option's value", {"--output", "--", "--label", "-"},
                  Action::Build, "", "--", "4", "-", "1"},
        ParseCase{"a lone dash is an argument", {"-"},
                  Action::Invalid, "unexpected argument \"-\"", "", "", "", ""},
        ParseCase{"short quiet takes no value", {"-q=1"},
                  Action::Invalid, "unknown option \"-q=1\"", "", "", "", ""},
        ParseCase{"help wins over what follows it", {"--help", "--bogus"},
                  Action::Help, "", "", "", "", ""},
        ParseCase{"an error before help is reported", {"--bogus", "--help"},
                  Action::Invalid, "unknown option \"--bogus\"", "", "", "", ""},
        ParseCase{"single-dash spelling", {"-s", "x"},
                  Action::Invalid, "unknown option \"-s\"", "", "", "", ""},
        ParseCase{"missing value", {"--size"},
                  Action::Invalid, "option --size needs a value", "", "", "", ""},
        ParseCase{"missing value at the end", {"--source", "s", "--output"},
                  Action::Invalid, "option --output needs a value", "", "", "", ""},
        ParseCase{"checksum takes no value", {"--checksum=yes"},
                  Action::Invalid, "option --checksum takes no value", "", "", "", ""},
        ParseCase{"quiet takes no value", {"--quiet=no"},
                  Action::Invalid, "option --quiet takes no value", "", "", "", ""},
        ParseCase{"summary and json together", {"--json", "--summary"},
                  Action::Invalid, "options --summary and --json exclude each other", "", "", "",
                  ""}));
// clang-format on

TEST(ParseCommandLine, ReportingOptionsAreSetAndOffByDefault) {
  const CommandLine plain = parse_command_line({"--source", "s"});
  EXPECT_FALSE(plain.quiet || plain.progress || plain.summary || plain.json);
  // --json is absent here because it excludes --summary and the line would then be Invalid; it
  // gets a parse of its own below.
  const CommandLine all = parse_command_line({"-q", "--progress", "--summary"});
  EXPECT_TRUE(all.quiet && all.progress && all.summary);
  EXPECT_FALSE(all.json);
  EXPECT_TRUE(parse_command_line({"--quiet", "--json"}).json);
}

// What the command line judges without the host: every such problem is a usage error.
struct UsageCase {
  const char* what;
  // Must parse as a build. Arguments the parser already refuses belong in the ParseCase table.
  Args arguments;
  std::string problem;  // empty: none
};

std::ostream& operator<<(std::ostream& out, const UsageCase& c) { return out << c.what; }

class BuildUsageProblemTest : public ::testing::TestWithParam<UsageCase> {};

// The offset rows sit on both sides of the limit. With 2 % of 64 MiB counted as one whole MiB, 63
// remain: offset 62 leaves 1 and is accepted, offset 63 leaves 0 and is refused. Offset 4294967297
// is 2^32 + 1 and would pass as offset 1 if it were cut to 32 bits.
TEST_P(BuildUsageProblemTest, NamesTheProblem) {
  const UsageCase& c = GetParam();
  const CommandLine line = parse_command_line(c.arguments);
  // Stops the case if the parser refused the arguments, and prints the parser's reason, since
  // build_usage_problem would then be asked about a line that is no build.
  ASSERT_EQ(line.action, Action::Build) << line.error;
  EXPECT_EQ(build_usage_problem(line), c.problem);
}

// The sizes as the message prints them, doubling from 4 to 32768. They are written out by hand, so
// a change in the sizes the message offers has to be repeated here and in the usage-error tables
// below.
const std::string SizeList = "4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    CommandLine, BuildUsageProblemTest,
    ::testing::Values(
        UsageCase{"nothing given", {}, "missing --source"},
        UsageCase{"no source", {"--output", "o"}, "missing --source"},
        UsageCase{"no output", {"--source", "s"}, "missing --output"},
        UsageCase{"empty source", {"--source=", "--output", "o"},
                  "option --source needs a folder, not \"\""},
        UsageCase{"empty output", {"--source", "s", "--output", ""},
                  "option --output needs a file, not \"\""},
        UsageCase{"size not offered", {"--source", "s", "--output", "o", "--size", "100"},
                  "option --size takes one of " + SizeList + " (MiB), not \"100\""},
        UsageCase{"size 0", {"--source", "s", "--output", "o", "--size", "0"},
                  "option --size takes one of " + SizeList + " (MiB), not \"0\""},
        // 4294967300 would wrap to 4 in 32 bits.
        UsageCase{"size past 32 bits", {"--source", "s", "--output", "o", "--size", "4294967300"},
                  "option --size takes one of " + SizeList + " (MiB), not \"4294967300\""},
        UsageCase{"offset eats the memory", {"--source", "s", "--output", "o", "--offset", "4"},
                  "option --offset 4 leaves no room for a volume on a 4 MiB memory (2 % of it is "
                  "set aside for invalid blocks)"},
        UsageCase{"offset eats the rest after 2 %",
                  {"--source", "s", "--output", "o", "--size", "64", "--offset", "63"},
                  "option --offset 63 leaves no room for a volume on a 64 MiB memory (2 % of it "
                  "is set aside for invalid blocks)"},
        UsageCase{"offset past 32 bits",
                  {"--source", "s", "--output", "o", "--size", "64", "--offset", "4294967297"},
                  "option --offset 4294967297 leaves no room for a volume on a 64 MiB memory (2 % "
                  "of it is set aside for invalid blocks)"},
        UsageCase{"label outside code page 437",
                  {"--source", "s", "--output", "o", "--label", "\xE2\x82\xACuro"},
                  "volume label \"\xE2\x82\xACuro\" holds a character that code page 437 lacks"},
        UsageCase{"label too long", {"--source", "s", "--output", "o", "--label", "ABCDEFGHIJKL"},
                  "volume label \"ABCDEFGHIJKL\" can not be stored: it is longer than 11 characters"},
        UsageCase{"label with a character a label can not hold",
                  {"--source", "s", "--output", "o", "--label", "A?B", "--checksum"},
                  "volume label \"A?B\" can not be stored: a volume label can not hold \"?\""},
        UsageCase{"the largest offset that leaves room",
                  {"--source", "s", "--output", "o", "--size", "64", "--offset", "62"}, ""},
        UsageCase{"an empty label is no label", {"--source", "s", "--output", "o", "--label="}, ""},
        // Whether the paths are there is the build's question, not the command line's.
        UsageCase{"paths that do not exist", {"--source", "/no/such", "--output", "/no/such/o"},
                  ""}));
// clang-format on

// --- Running -------------------------------------------------------------------------------

struct Outcome {
  // What run_command_line returned. The tests expect 0 for success, 1 for a failed build, 2 for a
  // usage error and 130 for a build stopped by SIGINT.
  int status;
  // Kept apart, so that a text written to the wrong stream fails a test even when its wording is
  // right.
  std::string out, err;
};

// Runs the command inside the test process with string streams in place of the real ones. Most
// tests leave host_files null; SigintStopsTheBuild passes a store with a hook in order to act in
// the middle of a build.
Outcome run(const Args& arguments, std::shared_ptr<HostFileSystem> host_files = {}) {
  std::ostringstream out, err;
  const int status = run_command_line(arguments, out, err, false, std::move(host_files));
  return {status, out.str(), err.str()};
}

// Throws when the file is missing, which GoogleTest reports as a failure, so a missing image can
// not be mistaken for an empty one.
std::uint64_t size_of(const std::string& path) { return std::filesystem::file_size(path); }

class RunCommandLineTest : public ::testing::Test {
 protected:
  // Creates the source folder but not the output, so finding or missing the output after a run
  // says something about that run.
  void SetUp() override { std::filesystem::create_directory(source_); }

  // Declared first because members are initialised in this order and both paths below are built
  // from it.
  TempFolder folder_;
  std::string source_ = folder_.file("source");
  // Beside the source folder, not in it: a build whose output lies in its own source is refused,
  // as a FailedBuildTest case checks.
  std::string output_ = folder_.file("nand.img");
};

TEST_F(RunCommandLineTest, HelpGoesToStandardOutput) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, command_line_usage());
  EXPECT_EQ(r.err, "");
  // The comparison above would also hold if both texts were empty; this shows that the usage
  // really describes the options.
  EXPECT_NE(r.out.find("--source DIR"), std::string::npos);
}

// Both usages fit an 80-column terminal and name units as the README and manual page do.
TEST(CommandLineUsage, FitsEightyColumnsAndSaysMiB) {
  for (const std::string& usage : {command_line_usage(), verify_command_usage()}) {
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
      // Counts bytes, which equals columns as long as the usage text is plain ASCII.
      EXPECT_LE(line.size(), 80u) << line;
      EXPECT_EQ(line.find("Mbyte"), std::string::npos) << line;
    }
  }
  // Every target size is listed.
  for (std::int32_t size : TargetSizes) {
    // The space before and the separator after make the match exact: " 4," is not found inside "
    // 64,". The largest size ends the list, so a line break follows it instead of a comma.
    EXPECT_NE(command_line_usage().find(" " + std::to_string(size) + (size == 32768 ? "\n" : ",")),
              std::string::npos)
        << size;
  }
}

TEST_F(RunCommandLineTest, VersionGoesToStandardOutput) {
  const Outcome r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Dovrel, Version ") + DOVREL_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

// Usage errors, of form or of value, exit 2 with one line naming the problem and one pointing at
// --help, as coreutils do; no file is touched, an older output stays as it was.
TEST_F(RunCommandLineTest, UsageErrorsExitTwoWithOneLineAndAPointerToHelp) {
  const std::pair<Args, std::string> cases[] = {
      {{"--source", source_, "--output", output_, "--bogus"}, "unknown option \"--bogus\""},
      {{"--output", output_}, "missing --source"},
      {{"--source", source_}, "missing --output"},
      {{"--source", source_, "--output", output_, "--size", "100"},
       "option --size takes one of 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, "
       "16384, 32768 (MiB), not \"100\""},
      {{"--source", source_, "--output", output_, "--size", "abc"},
       "option --size takes a whole decimal number of MiB, not \"abc\""},
  };
  // The temporary stream is destroyed, and so flushed and closed, at the end of this statement;
  // the text is on disk before the first run.
  std::ofstream(output_) << "an older image";
  for (const auto& [arguments, problem] : cases) {
    const Outcome r = run(arguments);
    EXPECT_EQ(r.status, 2) << problem;
    EXPECT_EQ(r.out, "") << problem;
    EXPECT_EQ(r.err, "dovrel: " + problem + "\nTry 'dovrel --help'.\n");
    // "an older image" is 14 bytes long. An output that had been opened for writing and truncated,
    // or replaced by an image, would show another size.
    EXPECT_EQ(size_of(output_), 14u) << problem;
  }
}

// With --json a usage error also answers one JSON object on standard output, wherever --json
// stands, so that a script piping into a JSON reader gets a document; standard error and the
// exit status stay those of any usage error.
TEST_F(RunCommandLineTest, UsageErrorsWithJsonAlsoAnswerAJsonObject) {
  using Runner = int (*)(const Args&, std::ostream&, std::ostream&);
  // The table holds plain function pointers, and default arguments are not part of a function's
  // type, so run_command_line with its further parameters does not fit Runner. A lambda without
  // captures converts to the pointer; the verify, list and extract commands fit as they are.
  const Runner build = [](const Args& a, std::ostream& out, std::ostream& err) {
    return run_command_line(a, out, err);
  };
  const struct {
    // Used twice in the expected error text: as the prefix of the problem line and in the line
    // that points at --help.
    const char* command;
    Runner runner;
    Args arguments;
    std::string problem;
    std::string json;  // what precedes "error"; empty: no JSON at all
  } cases[] = {
      {"dovrel", build, {"--json"}, "missing --source",
       R"({"generated":false,"stopped":false,"output":"")"},
      {"dovrel", build, {"--output", "a\"b.img", "--bogus", "--json"}, "unknown option \"--bogus\"",
       R"({"generated":false,"stopped":false,"output":"a\"b.img")"},
      {"dovrel", build, {"--source", "s", "--output", "o.img", "--json", "--size", "100"},
       "option --size takes one of 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, "
       "16384, 32768 (MiB), not \"100\"",
       R"({"generated":false,"stopped":false,"output":"o.img")"},
      {"dovrel", build, {"--source", "s", "--output", "o.img", "--json", "--summary"},
       "options --summary and --json exclude each other",
       R"({"generated":false,"stopped":false,"output":"o.img")"},
      // After "--" it is an operand, not the option; with a value it is a wrong option.
      {"dovrel", build, {"--", "--json"}, "unexpected argument \"--json\"", ""},
      {"dovrel", build, {"--json=1"}, "option --json takes no value", ""},
      {"dovrel", build, {"--bogus"}, "unknown option \"--bogus\"", ""},
      {"dovrel verify", run_verify_command, {"a.img", "--json", "--source"},
       "option --source needs a value", R"({"image":"a.img","verified":false)"},
      {"dovrel verify", run_verify_command, {"--json"}, "no image given",
       R"({"image":"","verified":false)"},
      {"dovrel verify", run_verify_command, {"a.img", "--bogus", "--json"},
       "unknown option \"--bogus\"", R"({"image":"a.img","verified":false)"},
      {"dovrel list", run_list_command, {"a.img", "b.img", "--json"},
       "more than one image given: \"b.img\"", R"({"image":"a.img","sound":false)"},
      {"dovrel list", run_list_command, {"a.img", "--volume-at=x"},
       "option --volume-at takes a whole decimal number of MiB, not \"x\"", ""},
      // extract has no --json: it is a wrong option like any other.
      {"dovrel extract", run_extract_command, {"--json", "a.img", "dir"},
       "unknown option \"--json\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(c.runner(c.arguments, out, err), 2);
    EXPECT_EQ(err.str(), std::string(c.command) + ": " + c.problem + "\nTry '" + c.command +
                             " --help'.\n");
    // The table holds the object up to its command-specific fields, and the shared ending is added
    // here. For a lone --json this gives
    // {"generated":false,"stopped":false,"output":"","error":"missing
    // --source","error_kind":"usage"} and a line break. A row without JSON expects standard output
    // to stay empty.
    const std::string json =
        c.json.empty()
            ? ""
            : c.json + ",\"error\":" + json_string(c.problem) + ",\"error_kind\":\"usage\"}\n";
    EXPECT_EQ(out.str(), json);
  }
  // A SOURCE_DATE_EPOCH no build can follow is a usage error too, named without the pointer.
  testing::EpochVariable epoch("abc");
  std::ostringstream out;
  std::ostringstream err;
  // Source and output are both valid here, so the environment variable is the one thing left that
  // can make the command fail.
  EXPECT_EQ(run_command_line({"--source", source_, "--output", output_, "--json"}, out, err), 2);
  const std::string problem =
      "SOURCE_DATE_EPOCH=\"abc\" is not a whole number of seconds from 0 to 4354819199 (2107-12-31 "
      "23:59:59 UTC, the last time a FAT time stamp holds)";
  EXPECT_EQ(err.str(), "dovrel: " + problem + "\n");
  // The path goes through json_string, not between bare quotes, so the expectation holds even if
  // the temporary folder's name needs escaping.
  EXPECT_EQ(out.str(), R"({"generated":false,"stopped":false,"output":)" + json_string(output_) +
                           ",\"error\":" + json_string(problem) + ",\"error_kind\":\"usage\"}\n");
  EXPECT_FALSE(std::filesystem::exists(output_));
}

// A malformed SOURCE_DATE_EPOCH stops the command before any file is touched: the build would
// otherwise stamp the current time and quietly not be reproducible. Empty means unset.
TEST_F(RunCommandLineTest, SourceDateEpochMustBeAWholeNumberOfSecondsAFatStampHolds) {
  struct EpochRun {
    // Text, not a number, because the cases include signs, spaces, leading zeros and a value too
    // large for 64 bits.
    const char* value;
    int status;
  };
  // The two values around the limit differ by one second: 4354819199 is accepted and 4354819200 is
  // refused. Leading zeros do not make a number malformed, so 000001700000000 is accepted like
  // 1700000000.
  const EpochRun runs[] = {
      {"abc", 2}, {"-5", 2}, {"+5", 2}, {" 5", 2}, {"5 ", 2}, {"1.5", 2}, {"1e9", 2},
      {"0x10", 2},
      // 2108-01-01 00:00:00 UTC, and far beyond: no FAT stamp holds them.
      {"4354819200", 2}, {"99999999999999999999", 2},
      {"", 0}, {"0", 0}, {"1700000000", 0}, {"4354819199", 0}, {"000001700000000", 0},
  };
  for (const EpochRun& c : runs) {
    SCOPED_TRACE(std::string("SOURCE_DATE_EPOCH=") + c.value);
    testing::EpochVariable epoch(c.value);
    // Clears what an earlier accepted value may have left, so that the check for a missing output
    // at the end speaks of this run. Removing a file that is not there is no error.
    std::filesystem::remove(output_);
    const Outcome r = run({"--source", source_, "--output", output_});
    EXPECT_EQ(r.status, c.status) << r.err;
    // Accepted values are checked by their status alone; what follows concerns the refusal.
    if (c.status == 0) continue;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("dovrel: SOURCE_DATE_EPOCH=\"") + c.value +
                         "\" is not a whole number of seconds from 0 to 4354819199 (2107-12-31 "
                         "23:59:59 UTC, the last time a FAT time stamp holds)\n");
    EXPECT_FALSE(std::filesystem::exists(output_));
  }
}

TEST_F(RunCommandLineTest, GeneratedImageExitsZeroWithInformationOnStandardOutput) {
  const Outcome r = run({"--source", source_, "--output", output_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"" + output_ + "\" was generated\n");
  EXPECT_EQ(r.err, "");
  // The defaults: a 4 MiB memory at offset 1, a 3 MiB FAT16 volume ending with its root at 57.
  EXPECT_EQ(size_of(output_), 58u * 512);
}

TEST_F(RunCommandLineTest, OptionsReachTheBuild) {
  // Uses both spellings, --name=value and --name value, with values that differ from the defaults;
  // an option lost on its way to the build would change the size or the label checked below.
  const Outcome r = run({"--source=" + source_, "--output=" + output_, "--size=64", "--offset", "0",
                         "--checksum", "--label", "DATA"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // 63 MiB FAT32 with 512-byte clusters: the root cluster is sector 1041; then the checksum.
  EXPECT_EQ(size_of(output_), 1042u * 512 + 4);
  std::ifstream image(output_, std::ios::binary);
  std::vector<char> root(512);
  image.seekg(1041 * 512);
  image.read(root.data(), 512);
  // A FAT directory entry starts with an 11-character name padded with spaces, followed by the
  // attribute byte; 0x08 marks a volume label. "DATA" therefore needs seven spaces before that
  // byte.
  EXPECT_EQ(std::string(root.data(), 12), std::string("DATA       \x08", 12));
}

struct FailureCase {
  const char* what;
  // Placeholders are needed because the table is set up without a fixture, while the real paths
  // exist only once a test's temporary folder does.
  Args arguments;          // "{src}", "{out}" and "{tmp}" stand for the test's paths
  const char* err_prefix;  // what standard error starts with, placeholders as above
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.what; }

// Adds the parameter to the existing fixture through WithParamInterface. TestWithParam would bring
// in a second ::testing::Test base beside the one RunCommandLineTest already has.
class FailedBuildTest : public RunCommandLineTest,
                        public ::testing::WithParamInterface<FailureCase> {};

// Fills in the placeholders: with src "/t/source", "{src}/x.img" becomes "/t/source/x.img". The
// text is taken by value, so the table's own strings stay untouched for later use.
std::string expand(std::string text, const std::string& src, const std::string& out,
                   const std::string& tmp) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{src}", src}, {"{out}", out}, {"{tmp}", tmp}}) {
    // Searches from the start again after each replacement, so repeated placeholders are handled.
    // This ends only if a value does not contain its own key, which holds for the paths used here.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// Every failure exits 1, says why on standard error, and says nothing on standard output: in
// particular never "was generated".
TEST_P(FailedBuildTest, ExitsOneWithTheErrorOnStandardError) {
  const FailureCase& c = GetParam();
  const std::string tmp = folder_.path().string();
  Args arguments;
  for (const std::string& a : c.arguments) arguments.push_back(expand(a, source_, output_, tmp));
  const Outcome r = run(arguments);
  EXPECT_EQ(r.status, 1) << c.what;
  EXPECT_EQ(r.out, "") << c.what;
  // The expected text goes through the same expansion as the arguments, so both name the same
  // paths.
  const std::string prefix = expand(c.err_prefix, source_, output_, tmp);
  // Compares just the beginning, and prints the whole text on a mismatch because the part after
  // the prefix is often what explains it.
  EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << c.what << "\n" << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

// The first two prefixes include the line break and so fix the first line completely. The third
// stops after the colon and leaves the reason that follows open.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, FailedBuildTest,
    ::testing::Values(
        FailureCase{"output in the source folder",
                    {"--source", "{src}", "--output", "{src}/x.img"},
                    "Error : Please select other Directory for destination! The output file "
                    "\"{src}/x.img\" lies in the source directory.\n"},
        FailureCase{"source missing",
                    {"--source", "{tmp}/none", "--output", "{out}"},
                    "Source directory \"{tmp}/none\" does not exist!\n"},
        FailureCase{"output folder missing",
                    {"--source", "{src}", "--output", "{tmp}/missing/x.img"},
                    "can not create \"{tmp}/missing/x.img\": "}));

// Host names reach the terminal with their control characters made visible, on both streams: a
// name that would set the terminal's title or garble the line cannot. --json escapes them its
// own way.
TEST_F(RunCommandLineTest, ControlCharactersOfNamesAreShownVisibly) {
  // The name holds an escape character and a bell, the sequence with which a terminal's title is
  // set. The build is expected to fail on this file and so to quote its name in the error.
  std::ofstream(source_ + "/t\x1b]0;x\x07") << "1";
  const Outcome r = run({"--source", source_, "--output", output_});
  EXPECT_EQ(r.status, 1);
  // Looks for the visible form, a backslash followed by "e" or "a", in place of the raw bytes. The
  // next check then makes sure that no raw escape character is left anywhere in the text.
  EXPECT_NE(r.err.find("/t\\e]0;x\\a\": "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  const Outcome json = run({"--source", source_, "--output", output_, "--json"});
  EXPECT_NE(json.out.find("/t\\u001b]0;x\\u0007\\\""), std::string::npos) << json.out;

  // An output name with a tab and a carriage return, on standard output.
  std::filesystem::remove(source_ + "/t\x1b]0;x\x07");
  // The source is empty again at this point, so this build succeeds and the odd name appears in
  // the success line instead of an error.
  const std::string odd = folder_.file("a\tb\rc.img");
  const Outcome made = run({"--source", source_, "--output", odd});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "\"" + folder_.file("a\\tb\\rc.img") + "\" was generated\n");
}

// Leftovers of killed builds beside the output are removed; the line that says so goes to
// standard error, so that standard output stays the one line scripts read.
TEST_F(RunCommandLineTest, RemovedLeftoversAreReportedOnStandardError) {
  // Lies in the output's own folder and matches the .dovrel-*.tmp pattern that the message names.
  const std::string leftover = std::filesystem::path(output_).parent_path() / ".dovrel-0000000000aa.tmp";
  std::ofstream(leftover) << "killed";
  const Outcome r = run({"--source", source_, "--output", output_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"" + output_ + "\" was generated\n");
  EXPECT_EQ(r.err, "Removed 1 temporary image (.dovrel-*.tmp) that builds which did not finish "
                   "had left beside \"" + output_ + "\".\n");
  EXPECT_FALSE(std::filesystem::exists(leftover));
  // The run before removed the file, so it is put back; otherwise the quiet run would have nothing
  // to report and its silence would prove nothing.
  std::ofstream(leftover) << "killed";
  const Outcome quiet = run({"--source", source_, "--output", output_, "--quiet"});
  // Joining the streams checks both at once: --quiet drops the success line as well as the note
  // about leftovers.
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_F(RunCommandLineTest, ImportFailureExitsOne) {
  // The two names differ only in case. FAT compares names without regard to case, so one folder
  // can not hold both. The host must keep them apart for this test, or the second write would
  // merely replace the first file's content.
  std::ofstream(source_ + "/name.txt") << "1";
  std::ofstream(source_ + "/NAME.TXT") << "2";
  const Outcome r = run({"--source", source_, "--output", output_, "--checksum"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(output_));  // no half-made image
}

// A host error that ends the build is reported and the output file is released, not held. The
// error is provoked with a file-size limit in a child (SIGXFSZ ignored): the 3 MiB output cannot
// be sized under a 1 MiB limit.
TEST_F(RunCommandLineTest, HostErrorEndsTheBuildAndReleasesTheOutput) {
  // The image file grows only as sectors are written: the limit right behind the volume's last
  // written sector makes the checksum's write fail.
  testing::expect_checks_under_file_size_limit(58 * 512, [&] {
    // The image without its checksum is exactly 58 * 512 = 29696 bytes, the limit itself, so the
    // volume still fits and the 4 bytes of the checksum are the first to go past it.
    const Outcome r = run({"--source", source_, "--output", output_, "--checksum"});
    // The checks here use _exit with different codes instead of EXPECT: a failure recorded in a
    // child process would not reach the parent's test result. _exit also skips destructors, so the
    // child does not clean up the folder the parent still uses.
    if (r.status != 1) ::_exit(11);
    if (!r.out.empty()) ::_exit(12);
    if (r.err.find(output_) == std::string::npos) ::_exit(13);
    // EFBIG is the error of a write past the file-size limit. Finding its text shows that the
    // build ended for the provoked reason and not for another.
    if (r.err.find(std::strerror(EFBIG)) == std::string::npos) ::_exit(14);
    // Nothing half-made is left: no output, no temporary image.
    if (std::filesystem::exists(output_)) ::_exit(16);
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(output_).parent_path())) {
      // rfind with position 0 tries the match only at the start of the name, so this asks whether
      // the name begins with ".dovrel-".
      if (entry.path().filename().string().rfind(".dovrel-", 0) == 0) ::_exit(17);
    }
  });
}

// Under a file-size limit (`ulimit -f`) the write fails with its error and the command says so;
// the process is not ended by the signal the host sends by default for such a write.
TEST_F(RunCommandLineTest, FileSizeLimitGivesTheWriteErrorNotASignal) {
  // Both the limit and the signal setting belong to a whole process, so they are changed in a
  // child and the test process keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A child inherits ignored signals, so the default, which ends the process, is set explicitly.
    // The test then passes only if the command itself keeps the signal from ending it.
    std::signal(SIGXFSZ, SIG_DFL);
    // Soft and hard limit are the same, 29696 bytes, so the volume fits and the checksum behind it
    // does not.
    const rlimit limit{58 * 512, 58 * 512};
    // Has a code of its own, so a limit that could not be set is told apart from a command that
    // behaved wrongly.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    const Outcome r = run({"--source", source_, "--output", output_, "--checksum"});
    if (r.status != 1) ::_exit(11);
    if (r.err.find(std::strerror(EFBIG)) == std::string::npos) ::_exit(12);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Must come before WEXITSTATUS, which has a meaning only for a child that exited by itself. A
  // child killed by SIGXFSZ ends up here, with the signal's number in the message.
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check number " << WEXITSTATUS(status);
}

// A real SIGINT in the middle of the build (raised at the image's second write): the handler the
// command installs turns it into a stop, the temporary image goes, the status is 130; and the
// handler is put back afterwards, so the next SIGINT ends the process as usual.
TEST_F(RunCommandLineTest, SigintStopsTheBuild) {
  // 3 MiB of data does not fit the default 3 MiB volume beside its own file system structures,
  // which is why the run below asks for --size 8. The content gives the build enough to write to
  // reach a second write.
  std::ofstream(source_ + "/data.bin", std::ios::binary) << std::string(3 * 1048576, 'x');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::uint64_t writes = 0;
    const std::shared_ptr<HostFileSystem> hook = testing::write_hook([&writes](std::size_t) {
      // The comparison is for equality, so the signal is sent once, however many writes follow. If
      // the command had no handler in place, the child would die here and the parent's WIFEXITED
      // check would fail.
      if (++writes == 2) ::kill(::getpid(), SIGINT);
    });
    const Outcome r = run({"--source", source_, "--output", output_, "--size", "8"}, hook);
    // 130 is 128 + 2, the status shells use for a process ended by SIGINT, whose number is 2.
    if (r.status != 130) ::_exit(11);
    if (r.err != "The build was stopped; \"" + output_ + "\" was not written.\n") ::_exit(12);
    if (std::filesystem::exists(output_)) ::_exit(13);
    // The output lies directly in this folder, and temporary images are made beside the output, so
    // this is the place where a forgotten one would be.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      if (entry.path().filename().string().rfind(".dovrel-", 0) == 0) ::_exit(14);
    }
    // The word struct is needed because a function of the same name hides the type. Passing a null
    // new action reads the current one without changing it.
    struct sigaction now {};
    // The child inherits its signal settings, so this expects SIGINT to be at its default when the
    // test program starts; a handler put back to "ignored" would be reported as code 15.
    if (::sigaction(SIGINT, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) ::_exit(15);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check number " << WEXITSTATUS(status);
}

// --- The executable ------------------------------------------------------------------------

std::string dovrel_binary() {
  // DOVREL_BIN takes precedence, so another executable can be tested; set but empty, it counts as
  // not set and the one in the build folder is used.
  if (const char* bin = std::getenv("DOVREL_BIN"); bin && *bin) return bin;
  return DOVREL_TEST_BINARY_DIR "/dovrel";
}

std::string read_text(const std::string& path) {
  // A file that can not be opened gives an empty string, not an error, so an empty result does not
  // by itself prove that the file exists.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RunCommandLineTest, ExecutableSeparatesItsStreamsAndExitStatus) {
  const std::string bin = dovrel_binary();
  // Skips instead of failing, so the in-process tests can be run without building the program.
  if (!std::filesystem::exists(bin)) GTEST_SKIP() << "no dovrel executable at " << bin;
  const std::string out = folder_.file("stdout.txt");
  const std::string err = folder_.file("stderr.txt");
  const auto call = [&](const std::string& options) {
    std::string ignored;
    // Each call truncates both files, so what is read afterwards belongs to the latest call. Paths
    // stand in single quotes to survive spaces and therefore must not contain a single quote;
    // options are pasted in as they are, so callers quote their own.
    return testing::run_command("{ '" + bin + "' " + options + " >'" + out + "' 2>'" + err + "'; }",
                                ignored);
  };

  EXPECT_EQ(call("--source '" + source_ + "' --output '" + output_ + "'"), 0) << read_text(err);
  EXPECT_EQ(read_text(out), "\"" + output_ + "\" was generated\n");
  EXPECT_EQ(read_text(err), "");
  EXPECT_EQ(size_of(output_), 58u * 512);

  // A folder that does not exist is found out by the build and gives 1; the missing option in the
  // next call is a usage error and gives 2.
  EXPECT_EQ(call("--source '" + folder_.file("none") + "' --output '" + output_ + "'"), 1);
  EXPECT_EQ(read_text(out), "");
  EXPECT_EQ(read_text(err), "Source directory \"" + folder_.file("none") + "\" does not exist!\n");

  EXPECT_EQ(call("--output '" + output_ + "'"), 2);
  EXPECT_EQ(read_text(out), "");
  EXPECT_EQ(read_text(err), "dovrel: missing --source\nTry 'dovrel --help'.\n");

  EXPECT_EQ(call("--bogus"), 2);
  EXPECT_EQ(read_text(out), "");
  EXPECT_EQ(read_text(err), "dovrel: unknown option \"--bogus\"\nTry 'dovrel --help'.\n");

  EXPECT_EQ(call("--version"), 0);
  EXPECT_EQ(read_text(out), std::string("Dovrel, Version ") + DOVREL_VERSION + "\n");
}

// --- Standard output that cannot be written ------------------------------------------------

// A stream whose every write fails, as standard output on a full disk does.
class FailingBuffer : public std::streambuf {
 protected:
  // Returning eof tells the stream that a character could not be stored, and the stream then
  // enters its error state.
  int_type overflow(int_type) override { return traits_type::eof(); }
  // Covers text written in blocks: reporting 0 characters taken, fewer than asked, is a failure to
  // the stream as well.
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(FinishStandardOutput, AFailedWriteIsReportedAndTurnsSuccessIntoOne) {
  FailingBuffer failing;
  // Pairs of the status handed in and the status expected back. Only 0 changes, to 1; a command
  // that had already failed or been stopped keeps its more precise status.
  for (const auto& [status, expected] : {std::pair{0, 1}, {1, 1}, {2, 2}, {130, 130}}) {
    // Made anew for each pair because a stream's error state stays set after the first failed
    // write.
    std::ostream out(&failing);
    out << "{\"generated\":true}\n";
    std::ostringstream err;
    EXPECT_EQ(finish_standard_output(out, err, "dovrel", status), expected) << status;
    const std::string text = err.str();
    // Compares the start only, since a reason may follow it. The count below makes sure that the
    // report is a single line.
    EXPECT_EQ(text.rfind("dovrel: can not write to standard output", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  }
  // The counterpart: with a stream that takes the text, success stays 0 and nothing is reported.
  std::ostringstream good, err;
  good << "text\n";
  EXPECT_EQ(finish_standard_output(good, err, "dovrel", 0), 0);
  EXPECT_EQ(err.str(), "");
}

// The real program, with its standard output on a full device and on a pipe nobody reads: the
// failure is reported on standard error with exit status 1, and the image is made all the same.
TEST_F(RunCommandLineTest, ExecutableReportsStandardOutputThatCannotBeWritten) {
  const std::string bin = dovrel_binary();
  if (!std::filesystem::exists(bin)) GTEST_SKIP() << "no dovrel executable at " << bin;
  // Starts the program by fork and execv, without a shell, so arguments need no quoting and any
  // descriptor can serve as its standard output. It returns the raw status from waitpid, which
  // callers must take apart with WIFEXITED and WEXITSTATUS.
  const auto run_with_stdout = [&](int fd, const Args& arguments, std::string& err_text) {
    const std::string err_path = folder_.file("stderr.txt");
    const pid_t child = ::fork();
    if (child == 0) {
      // Truncated on opening, so the text read back belongs to this call alone although the calls
      // share one file.
      const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Codes 120 and 121 mean that the program was not started at all; the tests expect neither
      // from the command itself.
      if (err_fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(120);
      // execv wants the program's name first and a null pointer last. It takes pointers to
      // non-const characters but does not change them, hence the casts; the strings live in bin
      // and arguments, which outlast the call.
      std::vector<char*> argv{const_cast<char*>(bin.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(bin.c_str(), argv.data());
      ::_exit(121);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Read after waitpid, when the child has ended and its error text is complete.
    err_text = read_text(err_path);
    return status;
  };
  const Args build = {"--source", source_, "--output", output_, "--json"};

  // A Linux device on which writing fails with ENOSPC, as on a full disk, without having to fill
  // one.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  std::string err;
  int status = run_with_stdout(full, build, err);
  ::close(full);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, std::string("dovrel: can not write to standard output: ") + std::strerror(ENOSPC) +
                     "\n");
  // The image is complete although the report about it could not be written, so status 1 here does
  // not mean that the build failed.
  EXPECT_EQ(size_of(output_), 58u * 512);

  // Removes the first run's image, so that the size checked below can come only from the second
  // run.
  std::filesystem::remove(output_);
  // The reading end is closed before the program is started. If it were still open, the child
  // would inherit a copy, the pipe would have a reader, and the write would succeed.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // nobody reads
  status = run_with_stdout(ends[1], {"--source", source_, "--output", output_}, err);
  ::close(ends[1]);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. This
  // checks that the program exits by itself instead, so that it can report EPIPE.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, std::string("dovrel: can not write to standard output: ") + std::strerror(EPIPE) +
                     "\n");
  EXPECT_EQ(size_of(output_), 58u * 512);

  // The help and verify's line too.
  for (const Args& arguments : {Args{"--help"}, Args{"verify", output_}}) {
    const int device = ::open("/dev/full", O_WRONLY);
    status = run_with_stdout(device, arguments, err);
    ::close(device);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << arguments.front();
    // Looks for the message alone, without its prefix, because the two commands need not introduce
    // themselves in the same way.
    EXPECT_NE(err.find("can not write to standard output"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace dovrel
