/*
 * Parses the arguments of the list word and prints an image's entries as text lines or as one JSON
 * document. The List row binds the option table, operand handler, check, usage text and work;
 * parse_sub_command fills a ListCommand from it, and run_sub_command then shows help or the usage
 * error or calls list(). There list_image drives the printing through two callbacks, while the
 * listing it returns supplies the JSON tail, the problems and the exit status.
 */
#include "cli/list_command.h"

#include <ostream>

#include "cli/image_options.h"
#include "platform/visible_text.h"
#include "readback/image_list.h"

namespace dovrel {

namespace {

using Command = ListCommand;

const OptionSpec<Command> ListOptions[] = {
    flag_option<Command, &Command::json>("--json"),
    {"--volume-at", "", true,
     [](Command& c, const std::string& v) { return set_volume_at(c.volume_start, v); }},
    HelpOption<Command>,
};

// An empty image_file means that none was given yet, so an empty name has to be refused here. For
// "a.img" "b.img" the second call finds the field set and quotes b.img.
std::string take_image(Command& c, const std::string& image) {
  if (!c.image_file.empty() || image.empty()) {
    return image.empty() ? "the image name is empty"
                         : "more than one image given: \"" + image + "\"";
  }
  c.image_file = image;
  return {};
}

// Asked only for Action::List, so --help works without an image.
std::string check(Command& c) { return c.image_file.empty() ? "no image given" : ""; }

int list(const Command& command, std::ostream& out, std::ostream& err) {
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
        // The comma goes before an entry, not after it, because the walk does not tell which entry
        // is the last.
        if (!first) out << ',';
        first = false;
        out << listing_json_entry(entry);
      });
  // Closes the document that the head callback opened, so it can only follow the walk.
  if (command.json) out << listing_json_tail(listing) << '\n';
  if (!listing.failure.empty()) err << visible_text(listing.failure) << '\n';
  print_problems(err, listing.warnings, listing.problems);
  return listing.sound() ? 0 : ExitFailed;
}

// With no image given, "image" is an empty string; "sound" is false because nothing was read.
void usage_json(JsonObject& json, const Command& c) {
  json.text("image", c.image_file).flag("sound", false);
}

const SubCommand<Command> List{ListWord, ListOptions, take_image, check,
                               list_command_usage, list, usage_json};

}  // namespace

ListCommand parse_list_command(const std::vector<std::string>& arguments) {
  return parse_sub_command(List, arguments);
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
  return run_sub_command(List, parse_list_command(arguments), out, err);
}

}  // namespace dovrel
