#pragma once
// dovrel verify IMAGE [--source DIR] [--checksum]: reads an image back and says whether it holds.

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/sub_command.h"
#include "readback/image_verify.h"

namespace dovrel {

inline constexpr const char* VerifyWord = "verify";

struct VerifyCommand {
  enum class Action { Verify, Help, Invalid };
  Action action = Action::Verify;
  ImageVerifyRequest request;
  bool json = false;   // the report as one JSON object on standard output, and nothing else there
  bool quiet = false;  // no line when the image holds
  std::string error;  // for Invalid
};

// The arguments after the word "verify".
VerifyCommand parse_verify_command(const std::vector<std::string>& arguments);

std::string verify_command_usage();

// Runs the command (arguments after "verify"): one line per problem on `err`, the summary on
// `out` when the image holds. Exit status 0 when it holds, 1 when it does not, 2 for a usage
// error.
int run_verify_command(const std::vector<std::string>& arguments, std::ostream& out,
                       std::ostream& err);

}  // namespace dovrel
