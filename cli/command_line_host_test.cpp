// The command line's side of a host fault that ends a build, made through the host the build is
// handed, on every host (on Linux it is also made for real, under a file-size limit, beside the
// command line's other tests).

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "tests/support/faulty_store.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

// The image file grows only as sectors are written: room right behind the volume's last written
// sector refuses the checksum. The error is shown naming the output, and nothing half-made is
// left: no output, no temporary image.
TEST(CommandLineHostFault, EndsTheBuildAndLeavesNothingBehind) {
  const testing::TempFolder folder;
  const std::string source = folder.file("source");
  const std::string output = folder.file("nand.img");
  std::filesystem::create_directory(source);
  std::ostringstream out, err;
  const int status =
      run_command_line({"--source", source, "--output", output, "--checksum"}, out, err, false,
                       testing::host_with_room(58 * 512, "File too large"));
  EXPECT_EQ(status, ExitFailed);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("\"" + output + "\""), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("File too large"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find(".dovrel-"), std::string::npos) << err.str();
  EXPECT_EQ(testing::names_in(folder.path()), std::vector<std::string>{"source"});
}

}  // namespace
}  // namespace dovrel
