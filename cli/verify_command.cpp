/*
 * Parses the arguments of the verify word into a request, has verify_image carry it out and prints
 * the report. The Verify row ties the option table, operand handler, check and work together for
 * parse_sub_command and run_sub_command. Options that shape the verification go into
 * command.request, while json and quiet stay beside it because they only decide what is printed.
 * Problems go to err, the JSON object or the summary line to out.
 */
#include "cli/verify_command.h"

#include <ostream>

#include "cli/image_options.h"
#include "platform/visible_text.h"

namespace dovrel {

namespace {

using Command = VerifyCommand;

// Answers the empty string that means no problem, so an option's lambda can set a flag inside the
// nested request and return in one expression; flag_option reaches only direct members of the
// command.
std::string set_flag(bool& flag) {
  flag = true;
  return {};
}

const OptionSpec<Command> VerifyOptions[] = {
    {"--source", "", true, [](Command& c, const std::string& v) -> std::string {
       // Both "--source=" and an empty next argument arrive here as an empty value.
       if (v.empty()) return "option --source needs a folder";
       c.request.source_folder = v;
       return {};
     }},
    {"--checksum", "", false,
     [](Command& c, const std::string&) { return set_flag(c.request.checksum); }},
    flag_option<Command, &Command::json>("--json"),
    flag_option<Command, &Command::quiet>("--quiet", "-q"),
    {"--exclude", "", true,
     [](Command& c, const std::string& v) { return add_exclude(c.request.excludes, v); }},
    {"--exclude-from", "", true,
     [](Command& c, const std::string& v) { return add_exclude_file(c.request.excludes, v); }},
    {"--volume-at", "", true,
     [](Command& c, const std::string& v) { return set_volume_at(c.request.volume_start, v); }},
    HelpOption<Command>,
};

// The test for an earlier image comes first, so an empty second name is reported as one image too
// many, not as empty.
std::string take_image(Command& c, const std::string& image) {
  if (!c.request.image_file.empty()) return "more than one image given: \"" + image + "\"";
  if (image.empty()) return "the image name is empty";
  c.request.image_file = image;
  return {};
}

// Runs after all arguments are parsed, so the order of --checksum and --volume-at does not matter.
// The offset's value counts, not the option's presence: --volume-at 0 goes together with
// --checksum.
std::string check(Command& c) {
  if (c.request.image_file.empty()) return "no image given";
  // A checksum follows a build's image, not the volume inside a dump of a whole memory.
  if (c.request.checksum && c.request.volume_start != 0) {
    return "options --checksum and --volume-at exclude each other";
  }
  return {};
}

int verify(const Command& command, std::ostream& out, std::ostream& err) {
  const ImageVerifyReport report = verify_image(command.request);
  print_problems(err, report.warnings, report.problems);
  // Written before the outcome is tested, so a failed verification also gets its JSON document.
  if (command.json) out << verify_json(command.request, report) << '\n';
  if (!report.verified()) return ExitFailed;
  // Leaves before the summary line, which would otherwise follow the object on standard output and
  // break it for a JSON parser.
  if (command.json) return 0;
  if (!command.quiet) out << visible_text(verify_summary(command.request, report)) << '\n';
  return 0;
}

// Used for usage errors only, when no image was read, so "verified" is false.
void usage_json(JsonObject& json, const Command& c) {
  json.text("image", c.request.image_file).flag("verified", false);
}

const SubCommand<Command> Verify{VerifyWord, VerifyOptions, take_image, check,
                                 verify_command_usage, verify, usage_json};

}  // namespace

VerifyCommand parse_verify_command(const std::vector<std::string>& arguments) {
  VerifyCommand command;
  // take_image and check read an empty name as no image given yet. Any initial value left here
  // would make the first image count as a second one.
  command.request.image_file.clear();
  return parse_sub_command(Verify, arguments, command);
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
  // A parse problem travels inside the command as Action::Invalid, so it needs no test here;
  // run_sub_command prints it and answers ExitUsage.
  return run_sub_command(Verify, parse_verify_command(arguments), out, err);
}

}  // namespace dovrel
