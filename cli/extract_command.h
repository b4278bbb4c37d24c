#pragma once
// dovrel extract IMAGE DIR [--volume-at MIB]: writes every folder and file of the volume into DIR.

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/sub_command.h"
#include "readback/image_extract.h"

namespace dovrel {

inline constexpr const char* ExtractWord = "extract";

struct ExtractCommand {
  enum class Action { Extract, Help, Invalid };
  Action action = Action::Extract;
  ImageExtractRequest request;
  bool quiet = false;
  std::string error;  // for Invalid
  // IMAGE and DIR as given, judged once every argument was read.
  std::vector<std::string> operands;
};

// The arguments after the word "extract".
ExtractCommand parse_extract_command(const std::vector<std::string>& arguments);

std::string extract_command_usage();

// One line per problem on `err`, the count of what was written on `out`. Exit status 0 when
// everything was written, 1 when not, 2 for a usage error.
int run_extract_command(const std::vector<std::string>& arguments, std::ostream& out,
                        std::ostream& err);

}  // namespace dovrel
