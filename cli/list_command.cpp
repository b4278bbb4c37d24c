#include "cli/list_command.h"

#include <ostream>

#include "cli/command_line.h"
#include "cli/image_options.h"
#include "platform/visible_text.h"
#include "readback/image_list.h"

namespace dovrel {

namespace {

using Command = ListCommand;

const OptionSpec<Command> ListOptions[] = {
    {"--json", "", false, [](Command& c, const std::string&) -> std::string {
       c.json = true;
       return {};
     }},
    {"--volume-at", "", true, [](Command& c, const std::string& v) -> std::string {
       std::string error;
       return parse_volume_at(v, c.volume_start, error) ? std::string() : error;
     }},
    {"--help", "-h", false, [](Command& c, const std::string&) -> std::string {
       c.action = Command::Action::Help;
       return {};
     }, true},
};

}  // namespace

ListCommand parse_list_command(const std::vector<std::string>& arguments) {
  ListCommand command;
  bool have_image = false;
  std::string problem = parse_options(
      arguments, ListOptions, command, [](Command& c, const std::string& image) -> std::string {
        if (!c.image_file.empty() || image.empty()) {
          return image.empty() ? "the image name is empty"
                               : "more than one image given: \"" + image + "\"";
        }
        c.image_file = image;
        return {};
      });
  have_image = !command.image_file.empty();
  if (problem.empty() && command.action == Command::Action::List && !have_image) {
    problem = "no image given";
  }
  if (!problem.empty()) {
    command.action = Command::Action::Invalid;
    command.error = problem;
  }
  return command;
}

std::string list_command_usage() {
  return "Usage: dovrel list [--json] [--volume-at MIB] [--] IMAGE\n"
         "\n"
         "Shows what the volume in IMAGE holds, one line per folder and file: attributes\n"
         "(d directory, r read-only, h hidden, s system, a archive), time written, size\n"
         "in bytes, path with its long name, and the stored 8.3 name in brackets where\n"
         "it reads otherwise. Reads images cut behind their last sector, full-size ones,\n"
         "ones with a checksum, and volumes made by other tools.\n"
         "\n"
         "  --json           one JSON document with the volume and its entries instead\n"
         "  --volume-at MIB  the volume starts MIB MiB into the file (a dump of a whole\n"
         "                   memory); its length comes from its boot sector\n"
         "  -h, --help       show this text\n"
         "  --               end of the options (an IMAGE that starts with -)\n"
         "\n"
         "Problems of the volume are printed on standard error, one line each. Exit\n"
         "status 0 when the volume was read without a problem, 1 when not, 2 for a usage\n"
         "error.\n";
}

int run_list_command(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const ListCommand command = parse_list_command(arguments);
  switch (command.action) {
    case ListCommand::Action::Help:
      out << list_command_usage();
      return 0;
    case ListCommand::Action::Invalid:
      err << usage_error_text("dovrel list", command.error);
      return ExitUsage;
    case ListCommand::Action::List:
      break;
  }
  // Entries are printed as the tree is walked, none kept: a crafted volume nested thousands deep
  // lists gigabytes of paths. Names come from the image (any bytes): control characters are made
  // visible.
  bool first = true;
  const ImageListing listing = list_image(
      command.image_file, command.volume_start,
      [&](const ImageListing& head) {
        if (command.json) out << listing_json_head(head);
      },
      [&](const ListedEntry& entry) {
        if (!command.json) {
          out << visible_text(listing_line(entry)) << '\n';
          return;
        }
        if (!first) out << ',';
        first = false;
        out << listing_json_entry(entry);
      });
  if (command.json) out << listing_json_tail(listing) << '\n';
  if (!listing.failure.empty()) err << visible_text(listing.failure) << '\n';
  for (const std::string& warning : listing.warnings) {
    err << "warning: " << visible_text(warning) << '\n';
  }
  for (const std::string& problem : listing.problems) err << visible_text(problem) << '\n';
  return listing.sound() ? 0 : ExitFailed;
}

}  // namespace dovrel
