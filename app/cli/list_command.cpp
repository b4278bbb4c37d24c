/*
 * Parses and runs "dovrel list". parse_list_command puts one image name and the options into a
 * ListCommand, and run_list_command passes name and volume start to list_image. The listing goes
 * to standard output as lines or as one JSON document; its failure, warnings and problems go to
 * standard error in both forms. The exit status follows from listing.sound().
 */
#include "app/cli/list_command.h"

#include <ostream>

#include "app/cli/command_line.h"
#include "app/cli/image_options.h"
#include "app/image_list.h"

namespace dovrel {

// Takes exactly one operand, before, between or after the options. Reading stops at the first
// error or at --help, so "a.img --help" shows the help, while "--bogus --help" reports the unknown
// option.
ListCommand parse_list_command(const std::vector<std::string>& arguments) {
  ListCommand command;
  // Gives back a copy of the command marked Invalid, so each check can refuse and return in one
  // statement.
  auto invalid = [&command](std::string text) {
    command.action = ListCommand::Action::Invalid;
    command.error = std::move(text);
    return command;
  };
  bool have_image = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    auto [name, value, has_value] = split_option(arguments[i]);
    if (name == "--help" || name == "-h") {
      command.action = ListCommand::Action::Help;
      return command;
    }
    if (name == "--json") {
      // Without this check "--json=no" would switch JSON on, because only the name is compared.
      if (has_value) return invalid("option --json takes no value");
      command.json = true;
      continue;
    }
    if (name == "--volume-at") {
      if (!has_value) {
        if (i + 1 >= arguments.size()) return invalid("option --volume-at needs a value");
        // Steps over the value, which would otherwise be read again as an image name.
        value = arguments[++i];
      }
      std::string error;
      if (!parse_volume_at(value, command.volume_start, error)) return invalid(error);
      continue;
    }
    if (name.rfind("-", 0) == 0 && name != "-") return invalid("unknown option \"" + arguments[i] + "\"");
    // A second operand is refused at once instead of replacing the first, and the message quotes
    // the one too many.
    if (have_image) return invalid("more than one image given: \"" + arguments[i] + "\"");
    command.image_file = arguments[i];
    have_image = true;
  }
  if (!have_image) return invalid("no image given");
  return command;
}

std::string list_command_usage() {
  return "Usage: dovrel list IMAGE [--json] [--volume-at MIB]\n"
         "\n"
         "Shows what the volume in IMAGE holds, one line per folder and file: attributes\n"
         "(d directory, r read-only, h hidden, s system, a archive), time written, size in\n"
         "bytes, path with its long name, and the stored 8.3 name in brackets where it reads\n"
         "otherwise. Reads images cut behind their last sector, full-size ones, ones with a\n"
         "checksum, and volumes made by other tools.\n"
         "\n"
         "  --json           print one JSON document with the volume and its entries instead\n"
         "  --volume-at MIB  the volume starts MIB MiB into the file (a dump of a whole memory);\n"
         "                   its length comes from its boot sector\n"
         "  --help           show this text\n"
         "\n"
         "Problems of the volume are printed on standard error, one line each. Exit status 0\n"
         "when the volume was read without a problem, 1 when not, 2 for a usage error.\n";
}

// Prints whatever list_image could read before it reports what went wrong, so a damaged volume
// still shows the entries that were found. The return value is 0 for help and for a sound listing,
// ExitUsage for wrong arguments and ExitFailed otherwise.
int run_list_command(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const ListCommand command = parse_list_command(arguments);
  switch (command.action) {
    case ListCommand::Action::Help:
      out << list_command_usage();
      return 0;
    case ListCommand::Action::Invalid:
      err << "dovrel list: " << command.error << "\n\n" << list_command_usage();
      return ExitUsage;
    case ListCommand::Action::List:
      break;
  }
  const ImageListing listing = list_image(command.image_file, command.volume_start);
  if (command.json) {
    // The document is written whether or not the listing is sound, so scripts have to look at the
    // exit status as well.
    out << listing_json(listing) << '\n';
  } else {
    for (const ListedEntry& entry : listing.entries) out << listing_line(entry) << '\n';
  }
  // Kept apart from the problems: a single text, empty when there was no such failure.
  if (!listing.failure.empty()) err << listing.failure << '\n';
  for (const std::string& warning : listing.warnings) err << "warning: " << warning << '\n';
  for (const std::string& problem : listing.problems) err << problem << '\n';
  return listing.sound() ? 0 : ExitFailed;
}

}  // namespace dovrel
