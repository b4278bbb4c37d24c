#pragma once
// The dovrel command: the same build as the dialog, from options.

#include <iosfwd>
#include <string>
#include <vector>

#include "app/image_build_request.h"

namespace dovrel {

// One argument as the option parsers take it: "--name=value" is split at its first "=".
struct OptionArgument {
  std::string name;
  std::string value;
  bool has_value = false;
};
OptionArgument split_option(const std::string& argument);

struct CommandLine {
  enum class Action { Build, Help, Version, Invalid };
  Action action = Action::Build;
  ImageBuildRequest request;
  std::string error;  // for Invalid
};

// Defaults as the dialog opens: size 4, label MERIDOX, offset 1, no checksum.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

std::string command_line_usage();

// Runs the command (arguments without the program name); returns the exit status: 0 only when
// the image was generated (or help or the version was asked for).
int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err);

}  // namespace dovrel
