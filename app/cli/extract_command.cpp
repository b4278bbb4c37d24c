/*
 * Parses and runs "dovrel extract". parse_extract_command collects the options and exactly two
 * operands, image and folder, into an ExtractCommand; run_extract_command then prints help or the
 * usage error, or hands the request to extract_image. Warnings and problems from the report go to
 * standard error, the closing count to standard output, and whether the report is complete decides
 * the exit status.
 */
#include "app/cli/extract_command.h"

#include <ostream>

#include "app/cli/command_line.h"
#include "app/cli/image_options.h"

namespace dovrel {

// Options and operands may come in any order. The operands are counted only after the loop, so an
// unknown option is reported before a missing folder, and --help works without any operand as long
// as nothing before it was refused.
ExtractCommand parse_extract_command(const std::vector<std::string>& arguments) {
  ExtractCommand command;
  auto invalid = [&command](std::string text) {
    command.action = ExtractCommand::Action::Invalid;
    command.error = std::move(text);
    return command;
  };
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The same splitting as for the build, so "--volume-at=2" and "--volume-at 2" mean the same.
    auto [name, value, has_value] = split_option(arguments[i]);
    if (name == "--help" || name == "-h") {
      command.action = ExtractCommand::Action::Help;
      return command;
    }
    if (name == "--quiet" || name == "-q") {
      if (has_value) return invalid("option " + name + " takes no value");
      command.quiet = true;
      continue;
    }
    if (name == "--volume-at") {
      if (!has_value) {
        if (i + 1 >= arguments.size()) return invalid("option --volume-at needs a value");
        value = arguments[++i];
      }
      std::string error;
      // Writes the start straight into the request. On a bad number the command turns Invalid, so
      // whatever the field holds then is not used.
      if (!parse_volume_at(value, command.request.volume_start, error)) return invalid(error);
      continue;
    }
    // rfind from position 0 only tests the first character. A lone "-" is let through as an
    // operand; other arguments with a leading dash that were not taken above are refused, so that
    // a mistyped option does not become a file name.
    if (name.rfind("-", 0) == 0 && name != "-") return invalid("unknown option \"" + arguments[i] + "\"");
    operands.push_back(arguments[i]);
  }
  // One operand is taken as the image, so the message then asks for the folder. With three, the
  // message below names the third, the first one too many.
  if (operands.size() < 2) return invalid(operands.empty() ? "no image given" : "no folder given");
  if (operands.size() > 2) return invalid("more than an image and a folder given: \"" + operands[2] + "\"");
  // An argument can be there and still be empty, as "" in a shell; the count above does not catch
  // that.
  if (operands[1].empty()) return invalid("the folder's name is empty");
  command.request.image_file = operands[0];
  command.request.folder = operands[1];
  return command;
}

std::string extract_command_usage() {
  return "Usage: dovrel extract IMAGE DIR [--volume-at MIB] [--quiet]\n"
         "\n"
         "Writes every folder and file of the volume in IMAGE into the folder DIR (made when\n"
         "missing), with their long names and the times their entries hold. Nothing is written\n"
         "outside DIR and nothing there is overwritten: DIR may exist only when it holds none of\n"
         "the names the image would write. Names a host can not take (\".\", \"..\", empty,\n"
         "holding a separator or a character Windows refuses; on Windows also device names\n"
         "such as CON) are skipped with a message. A damaged image gives what can be read.\n"
         "\n"
         "  --volume-at MIB  the volume starts MIB MiB into the file; its length comes from its\n"
         "                   boot sector\n"
         "  -q, --quiet      no line when everything was written\n"
         "  --help           show this text\n"
         "\n"
         "Each problem is one line on standard error; one line on standard output counts what\n"
         "was written. Exit status 0 when everything was written, 1 when not, 2 for a usage\n"
         "error.\n";
}

// Returns 0 for help, ExitUsage for wrong arguments, and otherwise 0 only when the report is
// complete. An incomplete extraction is no reason to stop early: what was reported is printed in
// full first.
int run_extract_command(const std::vector<std::string>& arguments, std::ostream& out,
                        std::ostream& err) {
  const ExtractCommand command = parse_extract_command(arguments);
  switch (command.action) {
    case ExtractCommand::Action::Help:
      out << extract_command_usage();
      return 0;
    case ExtractCommand::Action::Invalid:
      err << "dovrel extract: " << command.error << "\n\n" << extract_command_usage();
      return ExitUsage;
    case ExtractCommand::Action::Extract:
      break;
  }
  const ImageExtractReport report = extract_image(command.request);
  for (const std::string& warning : report.warnings) err << "warning: " << warning << '\n';
  for (const std::string& problem : report.problems) err << problem << '\n';
  // Quiet silences the count only when everything was written. After an incomplete extraction the
  // line still appears, so that the user learns how much arrived.
  if (!report.complete() || !command.quiet) out << extract_summary(command.request, report) << '\n';
  return report.complete() ? 0 : ExitFailed;
}

}  // namespace dovrel
