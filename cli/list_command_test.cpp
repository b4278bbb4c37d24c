/*
 * Tests the list command at two levels: the parse alone, then whole runs on images that
 * run_command_line builds in a temporary folder. The run tests catch both streams in string
 * streams, which are emptied between runs so that each check sees one run's text. A source folder
 * passed in place of an image serves as the unreadable input.
 */
#include "cli/list_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_line.h"
#include "readback/image_list.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Args = std::vector<std::string>;
using ListAction = ListCommand::Action;

TEST(ParseListCommand, TakesAnImageAndItsOptions) {
  // The image stands between two options, and --volume-at=2 becomes 2 * 1048576 = 2097152 bytes.
  const ListCommand command = parse_list_command({"--volume-at=2", "nand.img", "--json"});
  ASSERT_EQ(command.action, ListAction::List);
  EXPECT_EQ(command.image_file, "nand.img");
  EXPECT_EQ(command.volume_start, 2u * 1048576);
  EXPECT_TRUE(command.json);
  EXPECT_EQ(parse_list_command({"a", "--help"}).action, ListAction::Help);
  // The largest offset, and leading zeros however many.
  EXPECT_EQ(parse_list_command({"a", "--volume-at", "16777216"}).volume_start, std::uint64_t{1} << 44);
  // Sixteen digits are accepted here while the eleven of 99999999999 below are refused, so the
  // range can not be judged by the length of the text.
  EXPECT_EQ(parse_list_command({"a", "--volume-at", "0000000000000003"}).volume_start, 3u * 1048576);
  // The empty list passes the options and fails in the check; the other rows fail while the
  // arguments are parsed. "-1" shows that a separate value is taken by its position, even when it
  // starts with a dash.
  const struct {
    Args arguments;
    const char* error;
  } invalid[] = {
      {{}, "no image given"},
      {{"a.img", "b.img"}, "more than one image given: \"b.img\""},
      {{"a.img", "--volume-at", "-1"}, "option --volume-at takes a whole decimal number of MiB, not \"-1\""},
      {{"a.img", "--volume-at=x"}, "option --volume-at takes a whole decimal number of MiB, not \"x\""},
      // Whole numbers, too large: said to be out of range, not to be no number.
      {{"a.img", "--volume-at=99999999"}, "option --volume-at 99999999 is out of range: at most 16777216 MiB (16 TiB)"},
      {{"a.img", "--volume-at", "99999999999"}, "option --volume-at 99999999999 is out of range: at most 16777216 MiB (16 TiB)"},
      {{"a.img", "--volume-at", "16777217"}, "option --volume-at 16777217 is out of range: at most 16777216 MiB (16 TiB)"},
      {{"a.img", "--volume-at", "184467440737095516160"}, "option --volume-at 184467440737095516160 is out of range: at most 16777216 MiB (16 TiB)"},
      {{"a.img", "--checksum"}, "unknown option \"--checksum\""},
  };
  // The expected text is streamed with the action check, so a failure names its row.
  for (const auto& c : invalid) {
    const ListCommand command = parse_list_command(c.arguments);
    EXPECT_EQ(command.action, ListAction::Invalid) << c.error;
    EXPECT_EQ(command.error, c.error);
  }
}

TEST(RunListCommand, LinesOrJsonAndTheExitStatus) {
  const testing::FixedClock clock;
  const testing::TempFolder folder;
  // Three bytes with the newline, which is the size both outputs must show.
  testing::write_host_file(folder.path() / "src" / "Read me first.txt", "hi\n");
  std::ostringstream out;
  std::ostringstream err;
  const std::string image = folder.file("nand.img");
  ASSERT_EQ(run_command_line({"--source", folder.file("src"), "--output", image}, out, err), 0) << err.str();

  out.str("");
  EXPECT_EQ(run_list_command({image}, out, err), 0);
  EXPECT_EQ(out.str(), "----a  2023-11-14 22:13:20           3  /Read me first.txt  (README~1.TXT)\n");
  out.str("");
  EXPECT_EQ(run_list_command({image, "--json"}, out, err), 0);
  // Only the entries array is compared, not the head before it or the tail behind it. Attribute
  // value 32 is the FAT archive bit, hence the single letter a.
  EXPECT_NE(out.str().find("\"entries\":[{\"path\":\"/Read me first.txt\",\"alias\":\"README~1.TXT\","
                           "\"folder\":false,\"size\":3,\"attributes\":32,\"attribute_letters\":\"----a\","
                           "\"time\":\"2023-11-14 22:13:20\"}]"),
            std::string::npos)
      << out.str();
  // err has not been emptied since the build, so this covers the build and both listings.
  EXPECT_EQ(err.str(), "");

  out.str("");
  // A folder can not be read as an image: the reason goes to err, and without --json nothing at
  // all is written to out.
  EXPECT_EQ(run_list_command({folder.file("src")}, out, err), ExitFailed);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("can not open it"), std::string::npos) << err.str();
  err.str("");
  EXPECT_EQ(run_list_command({}, out, err), ExitUsage);
  EXPECT_EQ(err.str(), "dovrel list: no image given\nTry 'dovrel list --help'.\n");
}

// The command prints entries as the tree is walked; what it prints is the listing held whole,
// byte for byte: lines, the JSON document (nested folders, long names, an unreadable image).
TEST(RunListCommand, StreamsWhatTheWholeListingHolds) {
  const testing::FixedClock clock;
  const testing::TempFolder folder;
  testing::write_host_file(folder.path() / "src" / "b" / "Inner name.txt", "inner\n");
  testing::write_host_file(folder.path() / "src" / "b" / "c" / "d" / "E.TXT", "");
  testing::write_host_file(folder.path() / "src" / "a.txt", "a");
  testing::write_host_file(folder.path() / "src" / "Zeta folder" / "z", "zz");
  std::ostringstream out;
  std::ostringstream err;
  const std::string image = folder.file("nand.img");
  ASSERT_EQ(run_command_line({"--source", folder.file("src"), "--output", image}, out, err), 0) << err.str();

  // The second name is a folder, so the comparison also covers a failed listing, whose JSON must
  // still be the same document.
  for (const std::string& listed : {image, folder.file("src")}) {
    const ImageListing whole = list_image(listed, 0);
    std::string lines;
    // The command passes its lines through visible_text and this loop does not; they agree because
    // these names hold no control characters.
    for (const ListedEntry& entry : whole.entries) lines += listing_line(entry) + "\n";
    out.str("");
    run_list_command({listed}, out, err);
    EXPECT_EQ(out.str(), lines);
    out.str("");
    run_list_command({listed, "--json"}, out, err);
    EXPECT_EQ(out.str(), listing_json(whole) + "\n");
  }
  // Four folders (b, c, d, Zeta folder) and four files. Without this count, two equally empty
  // listings would pass the loop above.
  EXPECT_EQ(list_image(image, 0).entries.size(), 8u);
}

}  // namespace
}  // namespace dovrel
