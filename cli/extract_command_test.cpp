/*
 * Tests the extract sub-command at two levels. The parsing test checks the request or the exact
 * error text that a list of arguments gives, with no image on disk. The running test builds a real
 * image from a small folder tree, then extracts it three times, and the later runs depend on what
 * the first one left behind.
 */
#include "cli/extract_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/command_line.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Args = std::vector<std::string>;
using ExtractAction = ExtractCommand::Action;

TEST(ParseExtractCommand, TakesAnImageAFolderAndOptions) {
  // The option with its value stands between the two operands, so this also shows that options
  // need not come first.
  const ExtractCommand command = parse_extract_command({"nand.img", "--volume-at", "1", "out", "-q"});
  ASSERT_EQ(command.action, ExtractAction::Extract);
  EXPECT_EQ(command.request.image_file, "nand.img");
  EXPECT_EQ(command.request.folder, "out");
  // 1 MiB is 1 * 1048576 bytes.
  EXPECT_EQ(command.request.volume_start, 1048576u);
  EXPECT_TRUE(command.quiet);
  // "--" ends the options: an image whose name starts with a dash.
  const ExtractCommand dashed = parse_extract_command({"-q", "--", "-x.img", "--out"});
  ASSERT_EQ(dashed.action, ExtractAction::Extract) << dashed.error;
  EXPECT_EQ(dashed.request.image_file, "-x.img");
  EXPECT_EQ(dashed.request.folder, "--out");
  const struct {
    Args arguments;
    const char* error;
  } invalid[] = {
      {{}, "no image given"},
      {{"a.img"}, "no folder given"},
      {{"a.img", "out", "more"}, "more than an image and a folder given: \"more\""},
      {{"a.img", ""}, "the folder's name is empty"},
      {{"a.img", "out", "--json"}, "unknown option \"--json\""},
      {{"", "out"}, "the image name is empty"},
      {{"a.img", "out", "--volume-at"}, "option --volume-at needs a value"},
  };
  // The expected error text is printed on failure to tell which case broke.
  for (const auto& c : invalid) {
    const ExtractCommand command = parse_extract_command(c.arguments);
    EXPECT_EQ(command.action, ExtractAction::Invalid) << c.error;
    EXPECT_EQ(command.error, c.error);
  }
}

TEST(RunExtractCommand, CountsWhatWasWrittenAndRefusesToOverwrite) {
  const testing::TempFolder folder;
  testing::write_host_file(folder.path() / "src" / "a.txt", "alpha\n");
  testing::write_host_file(folder.path() / "src" / "sub" / "b.txt", "beta\n");
  std::ostringstream out;
  std::ostringstream err;
  const std::string image = folder.file("nand.img");
  // Extraction needs an image, so a failed build ends the test here.
  ASSERT_EQ(run_command_line({"--source", folder.file("src"), "--output", image}, out, err), 0) << err.str();

  // Only the build's standard output is dropped; err is kept, so the check that it is empty covers
  // the build as well.
  out.str("");
  const std::string target = folder.file("out");
  EXPECT_EQ(run_extract_command({image, target}, out, err), 0) << err.str();
  // The 11 bytes are "alpha\n" (6) and "beta\n" (5); the one folder is sub, as the root is not
  // counted.
  EXPECT_EQ(out.str(), "\"" + image + "\": 2 files, 1 folder, 11 bytes written into \"" + target + "\"\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "out" / "sub" / "b.txt"));

  out.str("");
  // The target now holds the names from the first run, so nothing is written, and the zero counts
  // appear in spite of -q.
  EXPECT_EQ(run_extract_command({image, target, "-q"}, out, err), ExitFailed);
  EXPECT_NE(err.str().find("is there already"), std::string::npos) << err.str();
  EXPECT_NE(out.str().find("0 files, 0 folders, 0 bytes"), std::string::npos) << out.str();

  out.str("");
  err.str("");
  // A new folder name avoids the clash, and a complete run with -q leaves both streams empty.
  EXPECT_EQ(run_extract_command({image, folder.file("again"), "-q"}, out, err), 0) << err.str();
  EXPECT_EQ(out.str() + err.str(), "");
}

}  // namespace
}  // namespace dovrel
