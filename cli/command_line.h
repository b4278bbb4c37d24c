#pragma once
// The dovrel command: the same build as the dialog, from options.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "builder/build_summary_text.h"
#include "builder/image_build_request.h"
#include "cli/sub_command.h"

namespace dovrel {

struct CommandLine {
  enum class Action { Build, Help, Version, Invalid };
  Action action = Action::Build;
  ImageBuildRequest request;
  std::string error;  // for Invalid
  bool quiet = false;     // no line for a generated image
  bool progress = false;  // the progress line even when standard error is no terminal
  bool summary = false;   // what the image holds, after it was generated
  bool json = false;      // the outcome as one JSON object on standard output, and nothing else
  bool terminal = false;  // standard error is a terminal: the progress line is drawn there
  bool source_given = false;
  bool output_given = false;
  bool size_given = false;
  bool offset_given = false;
};

// Defaults as the dialogs open (build_defaults.h). Only the form of the arguments is checked
// here.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// What is wrong with a parsed build that the command line can judge by itself, without the host:
// a missing --source or --output, a size off the list, an offset that leaves no room, a label
// the volume cannot store. Empty when nothing is. (Whether the folders and files are there is
// the build's to find out.)
std::string build_usage_problem(const CommandLine& line);

std::string command_line_usage();

// Runs the command (arguments without the program name); returns the exit status.
// `terminal`: standard error is a terminal, so the progress line is drawn there. `host_files`:
// what the build works on, none for the real host (ImageBuildRequest::host_files).
int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, bool terminal = false,
                     std::shared_ptr<HostFileSystem> host_files = {});


}  // namespace dovrel
