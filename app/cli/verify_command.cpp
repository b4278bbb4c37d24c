/*
 * Parses and runs "dovrel verify". parse_verify_command turns the arguments into a request for
 * verify_image, with the image, an optional source folder to compare with, excludes, checksum and
 * volume start, and adds the output switches. run_verify_command prints the warnings and problems
 * of the report to standard error, and then JSON or a summary line to standard output. The exit
 * status depends on report.verified(), not on the chosen form of output.
 */
#include "app/cli/verify_command.h"

#include "app/cli/command_line.h"
#include "app/cli/image_options.h"

#include <ostream>

namespace dovrel {

// Works from left to right and returns at the first error or at --help. Rules that concern a
// single option are checked where it is read; the missing image and the clash of --checksum with
// --volume-at wait until the end, because they depend on all arguments.
VerifyCommand parse_verify_command(const std::vector<std::string>& arguments) {
  VerifyCommand command;
  // The copy returned keeps what was read so far; only its action and error are meant for use.
  auto invalid = [&command](std::string text) {
    command.action = VerifyCommand::Action::Invalid;
    command.error = std::move(text);
    return command;
  };
  bool have_image = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    auto [name, value, has_value] = split_option(arguments[i]);
    if (name == "--help" || name == "-h") {
      command.action = VerifyCommand::Action::Help;
      return command;
    }
    if (name == "--checksum") {
      if (has_value) return invalid("option --checksum takes no value");
      command.request.checksum = true;
      continue;
    }
    // The switches that only change the output share one path. The pointer stays null for other
    // names, which then go on to the options below.
    bool* flag = nullptr;
    if (name == "--json") flag = &command.json;
    if (name == "--quiet" || name == "-q") flag = &command.quiet;
    if (flag) {
      if (has_value) return invalid("option " + name + " takes no value");
      *flag = true;
      continue;
    }
    if (name == "--exclude" || name == "--exclude-from") {
      if (!has_value) {
        if (i + 1 >= arguments.size()) return invalid("option " + name + " needs a value");
        value = arguments[++i];
      }
      std::string error;
      // Both options feed the same pattern list, in the order given, and can be repeated and
      // mixed. To compare fairly, the patterns have to be those of the build, or files it left out
      // are looked for in the image.
      const bool added = name == "--exclude" ? command.request.excludes.add(value, &error)
                                             : command.request.excludes.add_from_file(value, &error);
      if (!added) return invalid(error);
      continue;
    }
    if (name == "--volume-at") {
      if (!has_value) {
        if (i + 1 >= arguments.size()) return invalid("option --volume-at needs a value");
        value = arguments[++i];
      }
      std::string error;
      // The parser stores bytes, not MiB: "--volume-at 3" puts 3 * 1048576 = 3145728 into the
      // request.
      if (!parse_volume_at(value, command.request.volume_start, error)) return invalid(error);
      continue;
    }
    if (name == "--source") {
      if (!has_value) {
        if (i + 1 >= arguments.size()) return invalid("option --source needs a value");
        value = arguments[++i];
      }
      // An empty source_folder stands for no comparison at all. Without this check "--source="
      // would quietly verify less than was asked for.
      if (value.empty()) return invalid("option --source needs a folder");
      command.request.source_folder = value;
      continue;
    }
    // A lone "-" counts as an image name; other arguments with a leading dash that got this far
    // are unknown options.
    if (name.rfind("-", 0) == 0 && name != "-") return invalid("unknown option \"" + arguments[i] + "\"");
    if (have_image) return invalid("more than one image given: \"" + arguments[i] + "\"");
    command.request.image_file = arguments[i];
    have_image = true;
  }
  if (!have_image) return invalid("no image given");
  // A checksum follows a build's image, not the volume inside a dump of a whole memory.
  if (command.request.checksum && command.request.volume_start != 0) {
    // The start is compared, not the presence of the option, so "--volume-at 0" goes together with
    // --checksum.
    return invalid("options --checksum and --volume-at exclude each other");
  }
  return command;
}

std::string verify_command_usage() {
  return "Usage: dovrel verify IMAGE [--source DIR] [--checksum] [--volume-at MIB]\n"
         "                            [--exclude PATTERN] [--exclude-from FILE] [--json | --quiet]\n"
         "\n"
         "Reads the image IMAGE back: mounts its volume, walks every folder, follows every\n"
         "cluster chain and reads every file.\n"
         "\n"
         "  --source DIR     also compare every name and every byte with the folder DIR\n"
         "  --exclude PATTERN, --exclude-from FILE\n"
         "                   with --source: what the build left out, as it was given to it\n"
         "  --checksum       the image must end in its correct 4-byte checksum\n"
         "  --volume-at MIB  the volume starts MIB MiB into the file; its length comes from its\n"
         "                   boot sector\n"
         "  --json           print the report as one JSON object on standard output, and\n"
         "                   nothing else there\n"
         "  -q, --quiet      no line when the image holds (problems are still shown)\n"
         "  --help           show this text\n"
         "\n"
         "Each problem is one line on standard error; a sound image gives one line on standard\n"
         "output. Exit status 0 only when the image holds, 1 when it does not, 2 for a usage\n"
         "error.\n";
}

// Help returns 0 and wrong arguments return 2, both before the image is opened. After that the
// result is 0 only for a verified image, and 1 otherwise.
int run_verify_command(const std::vector<std::string>& arguments, std::ostream& out,
                       std::ostream& err) {
  const VerifyCommand command = parse_verify_command(arguments);
  switch (command.action) {
    case VerifyCommand::Action::Help:
      out << verify_command_usage();
      return 0;
    case VerifyCommand::Action::Invalid:
      err << "dovrel verify: " << command.error << "\n\n" << verify_command_usage();
      return 2;
    case VerifyCommand::Action::Verify:
      break;
  }
  const ImageVerifyReport report = verify_image(command.request);
  // Warnings and problems are printed in every mode, even with --quiet or --json, so standard
  // error reads the same whichever output was chosen.
  for (const std::string& warning : report.warnings) err << "warning: " << warning << '\n';
  for (const std::string& problem : report.problems) err << problem << '\n';
  // Comes before the check of the result, so that a failed image gets its JSON report too. --quiet
  // does not hold the report back.
  if (command.json) out << verify_json(command.request, report) << '\n';
  if (!report.verified()) return 1;
  // Returns before the summary line, which would otherwise follow the JSON object on standard
  // output and spoil it for a parser.
  if (command.json) return 0;
  if (!command.quiet) out << verify_summary(command.request, report) << '\n';
  return 0;
}

}  // namespace dovrel
