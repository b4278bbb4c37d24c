#include "cli/extract_command.h"

#include <ostream>

#include "cli/command_line.h"
#include "cli/image_options.h"
#include "platform/visible_text.h"

namespace dovrel {

namespace {

using Command = ExtractCommand;

struct ExtractParse {
  Command command;
  std::vector<std::string> operands;
};

const OptionSpec<ExtractParse> ExtractOptions[] = {
    {"--quiet", "-q", false, [](ExtractParse& p, const std::string&) -> std::string {
       p.command.quiet = true;
       return {};
     }},
    {"--volume-at", "", true, [](ExtractParse& p, const std::string& v) -> std::string {
       std::string error;
       return parse_volume_at(v, p.command.request.volume_start, error) ? std::string() : error;
     }},
    {"--help", "-h", false, [](ExtractParse& p, const std::string&) -> std::string {
       p.command.action = Command::Action::Help;
       return {};
     }, true},
};

}  // namespace

ExtractCommand parse_extract_command(const std::vector<std::string>& arguments) {
  ExtractParse parse;
  std::string problem = parse_options(
      arguments, ExtractOptions, parse, [](ExtractParse& p, const std::string& operand) -> std::string {
        p.operands.push_back(operand);
        return {};
      });
  Command& command = parse.command;
  const std::vector<std::string>& operands = parse.operands;
  if (problem.empty() && command.action == Command::Action::Extract) {
    if (operands.size() < 2) {
      problem = operands.empty() ? "no image given" : "no folder given";
    } else if (operands.size() > 2) {
      problem = "more than an image and a folder given: \"" + operands[2] + "\"";
    } else if (operands[0].empty()) {
      problem = "the image name is empty";
    } else if (operands[1].empty()) {
      problem = "the folder's name is empty";
    } else {
      command.request.image_file = operands[0];
      command.request.folder = operands[1];
    }
  }
  if (!problem.empty()) {
    command.action = Command::Action::Invalid;
    command.error = problem;
  }
  return command;
}

std::string extract_command_usage() {
  return "Usage: dovrel extract [--volume-at MIB] [--quiet] [--] IMAGE DIR\n"
         "\n"
         "Writes every folder and file of the volume in IMAGE into the folder DIR (made\n"
         "when missing), with their long names and the times their entries hold. Nothing\n"
         "is written outside DIR and nothing there is overwritten: DIR may exist only\n"
         "when it holds none of the names the image would write. Names a host can not\n"
         "take (\".\", \"..\", empty, holding a separator or a character Windows refuses; on\n"
         "Windows also device names such as CON) are skipped with a message. A damaged\n"
         "image gives what can be read; folders nested more than 1000 deep are left\n"
         "out with a message.\n"
         "\n"
         "  --volume-at MIB  the volume starts MIB MiB into the file; its length comes\n"
         "                   from its boot sector\n"
         "  -q, --quiet      no line when everything was written\n"
         "  -h, --help       show this text\n"
         "  --               end of the options (an IMAGE that starts with -)\n"
         "\n"
         "Each problem is one line on standard error; one line on standard output counts\n"
         "what was written. Exit status 0 when everything was written, 1 when not, 2 for\n"
         "a usage error.\n";
}

int run_extract_command(const std::vector<std::string>& arguments, std::ostream& out,
                        std::ostream& err) {
  const ExtractCommand command = parse_extract_command(arguments);
  switch (command.action) {
    case ExtractCommand::Action::Help:
      out << extract_command_usage();
      return 0;
    case ExtractCommand::Action::Invalid:
      err << usage_error_text("dovrel extract", command.error);
      return ExitUsage;
    case ExtractCommand::Action::Extract:
      break;
  }
  const ImageExtractReport report = extract_image(command.request);
  // Names come from the image (any bytes): control characters are made visible.
  for (const std::string& warning : report.warnings) {
    err << "warning: " << visible_text(warning) << '\n';
  }
  for (const std::string& problem : report.problems) err << visible_text(problem) << '\n';
  if (!report.complete() || !command.quiet) {
    out << visible_text(extract_summary(command.request, report)) << '\n';
  }
  return report.complete() ? 0 : ExitFailed;
}

}  // namespace dovrel
