/*
 * Turns the arguments of the extract sub-command into a request, has the volume written into a
 * folder and reports the result. The option table and the callbacks are bundled in one constant,
 * which both parsing and running pass to the shared sub-command code. Operands are first
 * collected, then checked and moved into the request, which the extraction reads. Problems go to
 * standard error and the summary to standard output.
 */
#include "cli/extract_command.h"

#include <ostream>

#include "cli/image_options.h"
#include "platform/visible_text.h"

namespace dovrel {

namespace {

using Command = ExtractCommand;

// A setter answers an empty string when it took the value and the error text otherwise;
// take_operand and check keep the same convention.
const OptionSpec<Command> ExtractOptions[] = {
    flag_option<Command, &Command::quiet>("--quiet", "-q"),
    {"--volume-at", "", true,
     [](Command& c, const std::string& v) { return set_volume_at(c.request.volume_start, v); }},
    HelpOption<Command>,
};

// Accepts any operand, even an empty or surplus one, because check judges the number and the names
// together.
std::string take_operand(Command& c, const std::string& operand) {
  c.operands.push_back(operand);
  return {};
}

std::string check(Command& c) {
  const std::vector<std::string>& operands = c.operands;
  // The count is judged before the names, as the indexing below needs two operands: none gives "no
  // image given", one gives "no folder given".
  if (operands.size() < 2) return operands.empty() ? "no image given" : "no folder given";
  if (operands.size() > 2) return "more than an image and a folder given: \"" + operands[2] + "\"";
  if (operands[0].empty()) return "the image name is empty";
  if (operands[1].empty()) return "the folder's name is empty";
  // The request gets its names only once all the checks above have passed.
  c.request.image_file = operands[0];
  c.request.folder = operands[1];
  return {};
}

int extract(const Command& command, std::ostream& out, std::ostream& err) {
  const ImageExtractReport report = extract_image(command.request);
  print_problems(err, report.warnings, report.problems);
  // Quiet silences the summary of a complete run only; after an incomplete one the counts are
  // still printed. Warnings and problems are printed either way.
  if (!report.complete() || !command.quiet) {
    out << visible_text(extract_summary(command.request, report)) << '\n';
  }
  return report.complete() ? 0 : ExitFailed;
}

// The entries are matched by position, so their order must follow the members of SubCommand.
const SubCommand<Command> Extract{ExtractWord,           ExtractOptions, take_operand, check,
                                  extract_command_usage, extract};

}  // namespace

ExtractCommand parse_extract_command(const std::vector<std::string>& arguments) {
  return parse_sub_command(Extract, arguments);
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
  return run_sub_command(Extract, parse_extract_command(arguments), out, err);
}

}  // namespace dovrel
