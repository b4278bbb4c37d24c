#include "cli/verify_command.h"

#include "cli/command_line.h"
#include "cli/image_options.h"

#include <ostream>

#include "platform/visible_text.h"

namespace dovrel {

namespace {

using Command = VerifyCommand;

std::string set_flag(bool& flag) {
  flag = true;
  return {};
}

const OptionSpec<Command> VerifyOptions[] = {
    {"--source", "", true, [](Command& c, const std::string& v) -> std::string {
       if (v.empty()) return "option --source needs a folder";
       c.request.source_folder = v;
       return {};
     }},
    {"--checksum", "", false,
     [](Command& c, const std::string&) { return set_flag(c.request.checksum); }},
    {"--json", "", false, [](Command& c, const std::string&) { return set_flag(c.json); }},
    {"--quiet", "-q", false, [](Command& c, const std::string&) { return set_flag(c.quiet); }},
    {"--exclude", "", true,
     [](Command& c, const std::string& v) { return add_exclude(c.request.excludes, v); }},
    {"--exclude-from", "", true,
     [](Command& c, const std::string& v) { return add_exclude_file(c.request.excludes, v); }},
    {"--volume-at", "", true, [](Command& c, const std::string& v) -> std::string {
       std::string error;
       return parse_volume_at(v, c.request.volume_start, error) ? std::string() : error;
     }},
    {"--help", "-h", false, [](Command& c, const std::string&) -> std::string {
       c.action = Command::Action::Help;
       return {};
     }, true},
};

}  // namespace

VerifyCommand parse_verify_command(const std::vector<std::string>& arguments) {
  VerifyCommand command;
  command.request.image_file.clear();
  std::string problem = parse_options(
      arguments, VerifyOptions, command, [](Command& c, const std::string& image) -> std::string {
        if (!c.request.image_file.empty()) return "more than one image given: \"" + image + "\"";
        if (image.empty()) return "the image name is empty";
        c.request.image_file = image;
        return {};
      });
  if (problem.empty() && command.action == Command::Action::Verify) {
    if (command.request.image_file.empty()) {
      problem = "no image given";
    } else if (command.request.checksum && command.request.volume_start != 0) {
      // A checksum follows a build's image, not the volume inside a dump of a whole memory.
      problem = "options --checksum and --volume-at exclude each other";
    }
  }
  if (!problem.empty()) {
    command.action = Command::Action::Invalid;
    command.error = problem;
  }
  return command;
}

std::string verify_command_usage() {
  return "Usage: dovrel verify [--source DIR] [--checksum] [--volume-at MIB]\n"
         "                     [--exclude PATTERN] [--exclude-from FILE]\n"
         "                     [--json | --quiet] [--] IMAGE\n"
         "\n"
         "Reads the image IMAGE back: mounts its volume, walks every folder, follows\n"
         "every cluster chain and reads every file.\n"
         "\n"
         "  --source DIR     also compare every name and every byte with the folder DIR\n"
         "  --exclude PATTERN, --exclude-from FILE\n"
         "                   with --source: what the build left out, as it was given\n"
         "  --checksum       the image must end in its correct 4-byte checksum\n"
         "  --volume-at MIB  the volume starts MIB MiB into the file; its length comes\n"
         "                   from its boot sector\n"
         "  --json           the report as one JSON object on standard output, and\n"
         "                   nothing else there\n"
         "  -q, --quiet      no line when the image holds (problems are still shown)\n"
         "  -h, --help       show this text\n"
         "  --               end of the options (an IMAGE that starts with -)\n"
         "\n"
         "Each problem is one line on standard error; a sound image gives one line on\n"
         "standard output. Exit status 0 only when the image holds, 1 when it does not\n"
         "(or standard output could not be written), 2 for a usage error.\n";
}

int run_verify_command(const std::vector<std::string>& arguments, std::ostream& out,
                       std::ostream& err) {
  const VerifyCommand command = parse_verify_command(arguments);
  switch (command.action) {
    case VerifyCommand::Action::Help:
      out << verify_command_usage();
      return 0;
    case VerifyCommand::Action::Invalid:
      err << usage_error_text("dovrel verify", command.error);
      return ExitUsage;
    case VerifyCommand::Action::Verify:
      break;
  }
  const ImageVerifyReport report = verify_image(command.request);
  // Names come from the image (any bytes) or the host: control characters are made visible.
  for (const std::string& warning : report.warnings) {
    err << "warning: " << visible_text(warning) << '\n';
  }
  for (const std::string& problem : report.problems) err << visible_text(problem) << '\n';
  if (command.json) out << verify_json(command.request, report) << '\n';
  if (!report.verified()) return 1;
  if (command.json) return 0;
  if (!command.quiet) out << visible_text(verify_summary(command.request, report)) << '\n';
  return 0;
}

}  // namespace dovrel
