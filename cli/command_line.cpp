/*
 * Turns the arguments of the dovrel build into a request, runs the build and reports its outcome
 * as text, as JSON and as an exit status. run_command_line parses into a CommandLine by way of the
 * BuildOptions table, adds the host and terminal settings, and hands it to the shared sub-command
 * runner together with Build, the table that names this command's handlers. build then judges the
 * request with build_usage_problem before anything is written, and runs it with a StreamNotifier
 * and a ProgressLine that share standard error. The notifier therefore clears the progress line
 * before it prints a message.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <csignal>
#include <ostream>
#include <utility>

#include "builder/build_defaults.h"
#include "builder/make_action.h"
#include "builder/volume_geometry.h"
#include "cli/console.h"
#include "cli/image_options.h"
#include "cli/progress_line.h"
#include "platform/clock.h"
#include "platform/visible_text.h"

namespace dovrel {

namespace {

// Sends the build's messages to the two streams and keeps the last failure for the JSON outcome.
// It holds references only, so the streams and the progress line must outlive it; in build they
// do, since the notifier is declared after them. The progress line must be the same object the
// build draws on, or clearing it here would wipe nothing.
class StreamNotifier : public MakeNotifier {
 public:
  StreamNotifier(std::ostream& out, std::ostream& err, ProgressLine& progress, bool quiet)
      : out_(out), err_(err), progress_(progress), quiet_(quiet) {}
  // Messages name host files, whose names may hold control characters: they are printed with
  // those made visible (--json escapes them its own way, from last_error).
  void notify(MessageKind kind, const std::string& text) override {
    // The line is drawn without a newline on a terminal, so a message printed over it would start
    // in the middle of old text. Clearing costs nothing when no line is drawn.
    progress_.clear();
    if (kind == MessageKind::Error) {
      // A build that meets several names it can not store names one a line.
      err_ << visible_lines(text) << '\n';
      // Kept raw, not in its visible form: outcome_json does its own escaping, and escaping twice
      // would garble the name. A later error replaces an earlier one.
      last_error = text;
    } else if (!quiet_) {
      out_ << visible_text(text) << '\n';
    }
  }
  // Shown even when quiet, and not stored in last_error, so that a warning in a build that
  // succeeds is not taken for its error.
  void warn(const std::string& text) override {
    progress_.clear();
    err_ << visible_text(text) << '\n';
  }
  // A stop is no success: it goes where errors go, and scripts see it there.
  void stopped(const std::string& text) override {
    progress_.clear();
    err_ << visible_text(text) << '\n';
    // Gives the JSON outcome of a stopped build its "error" text, which is this same sentence.
    last_error = text;
  }
  // Leftovers of killed builds that were removed: on standard error, so that the standard output
  // of a plain run stays the one line scripts read; --summary and --json carry the count too.
  void remark(const std::string& text) override {
    // quiet_ is also set for --json, so a JSON run prints no remark either.
    if (quiet_) return;
    progress_.clear();
    err_ << visible_text(text) << '\n';
  }

  // Read by build after the run; stays empty when neither an error nor a stop was reported.
  std::string last_error;

 private:
  std::ostream& out_;
  std::ostream& err_;
  ProgressLine& progress_;
  bool quiet_;
};

// The empty test is needed because all_of is true for an empty range. Signs, blanks and units fail
// too: "-8", " 8" and "8MiB" are all refused. Only the form is judged, not the range, so a number
// of any length passes here.
bool is_whole_decimal(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The dialog reads its number fields leniently ("12abc" is 12, "abc" is 0); typed options would
// then build a volume of another size than asked without a word.
std::string whole_number_problem(const char* option, const std::string& value) {
  // An empty result means no problem, the convention that the option handlers and checks here
  // share.
  if (is_whole_decimal(value)) return {};
  return std::string("option ") + option + " takes a whole decimal number of MiB, not \"" + value +
         "\"";
}

// The sizes come from TargetSizes, the same table build_usage_problem searches, so the help and
// the error message can not name a size that is refused.
std::string size_list() {
  std::string sizes;
  // The separator goes before each size but the first, so none is left at the end; wrapped breaks
  // the list at that same ", ".
  for (std::int32_t size : TargetSizes) sizes += (sizes.empty() ? "" : ", ") + std::to_string(size);
  return sizes;
}

// `text` in lines of at most 79 columns, each starting with `indent`, broken after a ", ".
std::string wrapped(const std::string& text, const std::string& indent) {
  constexpr std::size_t Columns = 79;
  std::string lines;
  std::string line = indent;
  std::size_t at = 0;
  while (at < text.size()) {
    // A piece runs up to and including its ", ", and the last one to the end of the text: "8, 16"
    // gives "8, " and then "16". Each round moves at past the piece, so the loop ends.
    std::size_t next = text.find(", ", at);
    next = next == std::string::npos ? text.size() : next + 2;
    std::string word = text.substr(at, next - at);
    // A line that holds only the indent takes its piece whatever the length; without that test an
    // overlong piece would be preceded by an empty line. The limit is one more than Columns
    // because a piece ending in ", " counts a blank that is trimmed when the line is broken: 80
    // characters with the blank are 79 printed.
    if (line.size() > indent.size() && line.size() + word.size() > Columns + 1) {
      lines += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
      line = indent;
    }
    line += word;
    at = next;
  }
  // The last line is still pending when the loop ends. The result always ends in a newline, so the
  // usage text can go on with its next option right behind it.
  return lines + line + "\n";
}

using Line = CommandLine;

// An option that sets one of the volume's choices as typed; the build reads and checks them all
// together (read_volume_geometry), before anything is touched.
template <std::string VolumeChoices::*Field>
OptionSpec<Line> volume_option(const char* name) {
  // Field is a template argument, so the lambda needs no capture and each option gets a handler of
  // its own. A bad value is not refused here but in build_usage_problem, through
  // read_volume_geometry.
  return {name, "", true, [](Line& l, const std::string& v) -> std::string {
            l.request.volume.*Field = v;
            return {};
          }};
}

// The build's options. A new one is a row here, a line in the usage and one in the manual page.
const OptionSpec<Line> BuildOptions[] = {
    {"--source", "", true, [](Line& l, const std::string& v) -> std::string {
       l.request.source_folder = v;
       // Kept apart from the text, since --source "" is typed and yet empty: build_usage_problem
       // answers that with another message than a missing option.
       l.source_given = true;
       return {};
     }},
    {"--output", "", true, [](Line& l, const std::string& v) -> std::string {
       l.request.output_file = v;
       l.output_given = true;
       return {};
     }},
    {"--size", "", true, [](Line& l, const std::string& v) -> std::string {
       l.request.target_size_text = v;
       // Records that the option was typed, which the text can not tell when the value equals the
       // default. --volume-size is refused beside a typed --size, not beside the default one.
       l.size_given = true;
       // "auto" is the one word allowed. For the rest only the digits are checked here; whether
       // the number is on the list is settled in build_usage_problem, so "12abc" fails here and
       // "9" would fail there if the list lacks it.
       return v == "auto" ? std::string() : whole_number_problem("--size", v);
     }},
    {"--label", "", true, [](Line& l, const std::string& v) -> std::string {
       l.request.volume_label = v;
       return {};
     }},
    {"--offset", "", true, [](Line& l, const std::string& v) -> std::string {
       l.request.start_offset_text = v;
       // Serves the same conflict test with --volume-size as size_given does.
       l.offset_given = true;
       return whole_number_problem("--offset", v);
     }},
    {"--checksum", "", false, [](Line& l, const std::string&) -> std::string {
       l.request.add_checksum = true;
       return {};
     }},
    {"--full-size", "", false, [](Line& l, const std::string&) -> std::string {
       l.request.full_size = true;
       return {};
     }},
    volume_option<&VolumeChoices::volume_size>("--volume-size"),
    volume_option<&VolumeChoices::headroom>("--headroom"),
    volume_option<&VolumeChoices::cluster_size>("--cluster-size"),
    volume_option<&VolumeChoices::fat_type>("--fat-type"),
    volume_option<&VolumeChoices::fats>("--fats"),
    volume_option<&VolumeChoices::root_entries>("--root-entries"),
    volume_option<&VolumeChoices::volume_id>("--volume-id"),
    volume_option<&VolumeChoices::fill>("--fill"),
    volume_option<&VolumeChoices::align>("--align"),
    volume_option<&VolumeChoices::partition_table>("--partition-table"),
    {"--exclude", "", true,
     [](Line& l, const std::string& v) { return add_exclude(l.request.excludes, v); }},
    {"--exclude-from", "", true,
     [](Line& l, const std::string& v) { return add_exclude_file(l.request.excludes, v); }},
    flag_option<Line, &Line::quiet>("--quiet", "-q"),
    flag_option<Line, &Line::progress>("--progress"),
    flag_option<Line, &Line::summary>("--summary"),
    flag_option<Line, &Line::json>("--json"),
    HelpOption<Line>,
    {"--version", "", false, [](Line& l, const std::string&) -> std::string {
       l.action = Line::Action::Version;
       return {};
     }, true},
};

// The build takes options only, so a stray word is reported and not ignored: foo gives unexpected
// argument "foo".
std::string reject_operand(Line&, const std::string& operand) {
  return "unexpected argument \"" + operand + "\"";
}

std::string check(Line& l) {
  // Both write to standard output; together they would give scripts no JSON to parse.
  return l.summary && l.json ? "options --summary and --json exclude each other" : "";
}

// Declared ahead because Build below refers to it, while its body in turn needs Build to report
// usage errors.
int build(const CommandLine& line, std::ostream& out, std::ostream& err);

// Starts with the same three keys, in the same order, as the JSON of a build that ran, so scripts
// can read "generated" first in either case. The output is empty when none was given.
void usage_json(JsonObject& json, const Line& l) {
  json.flag("generated", false).flag("stopped", false).text("output", l.request.output_file);
}

const SubCommand<Line> Build{{}, BuildOptions, reject_operand, check, command_line_usage, build,
                             usage_json};

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  // The dialogs' defaults.
  CommandLine line;
  // Fields not named here keep their own defaults. host_files is one of them: run_command_line
  // sets it on the parsed result.
  line.request = ImageBuildRequest{.source_folder = {},
                                   .output_file = {},
                                   .target_size_text = DefaultTargetSizeText,
                                   .add_checksum = DefaultAddChecksum,
                                   .volume_label = DefaultVolumeLabel,
                                   .start_offset_text = DefaultStartOffsetText};
  return parse_sub_command(Build, arguments, line);
}

// Returns the first problem found, and the order matters: later checks rely on earlier ones having
// passed, as the offset check does on a valid target size.
std::string build_usage_problem(const CommandLine& line) {
  const ImageBuildRequest& request = line.request;
  if (!line.source_given) return "missing --source";
  if (request.source_folder.empty()) return "option --source needs a folder, not \"\"";
  if (!line.output_given) return "missing --output";
  if (request.output_file.empty()) return "option --output needs a file, not \"\"";
  // An exact volume size leaves nothing for a target size or offset to decide. When both were
  // typed, the message names --size.
  if (!request.volume.volume_size.empty() && (line.size_given || line.offset_given)) {
    return std::string("option --volume-size gives the volume's size itself: leave out ") +
           (line.size_given ? "--size" : "--offset");
  }
  const bool smallest_target = request.target_size_text == "auto";
  const auto target_mib = parse_decimal(request.target_size_text);
  // The missing value is tested before it is dereferenced, and "auto" skips the list altogether.
  if (!smallest_target && (!target_mib || std::find(std::begin(TargetSizes), std::end(TargetSizes),
                                                    *target_mib) == std::end(TargetSizes))) {
    return "option --size takes one of " + size_list() + " (MiB), not \"" +
           request.target_size_text + "\"";
  }
  const auto offset_mib = parse_decimal(request.start_offset_text);
  // Dereferencing target_mib is sound here: without "auto", a missing size has already returned
  // above. The check is skipped for "auto" and for an exact volume size, where no fixed target
  // limits the room.
  if (!smallest_target && request.volume.volume_size.empty() &&
      (!offset_mib || usable_mib_for(*target_mib, *offset_mib) <= 0)) {
    return "option --offset " + request.start_offset_text + " leaves no room for a volume on a " +
           std::to_string(*target_mib) + " MiB memory (2 % of it is set aside for invalid blocks)";
  }
  if (const GeometryResult geometry = read_volume_geometry(request); !geometry) {
    return geometry.problem().text;
  }
  // volume_label_problem gives only the end of the sentence; the label is put in front of it here.
  if (const std::string problem = volume_label_problem(request.volume_label); !problem.empty()) {
    return "volume label \"" + request.volume_label + "\" " + problem;
  }
  return {};
}

// Defaults and sizes are inserted from the constants the parser uses, so a changed default shows
// up in the help by itself. The remaining text is fixed and must be kept in step with BuildOptions
// by hand.
std::string command_line_usage() {
  return "Usage: dovrel --source DIR --output FILE [--size MIB] [--label TEXT]\n"
         "              [--offset MIB] [--checksum] [--full-size]\n"
         "              [--volume-size SIZE] [geometry options]\n"
         "              [--exclude PATTERN] [--exclude-from FILE]\n"
         "              [--quiet] [--progress] [--summary | --json]\n"
         "       dovrel verify IMAGE [--source DIR] [--checksum]   (checks an image)\n"
         "       dovrel list IMAGE [--json]            (shows the tree of an image)\n"
         "       dovrel extract IMAGE DIR              (writes its files into DIR)\n"
         "       dovrel            (opens the dialog, when it is installed)\n"
         "\n"
         "Turns the folder DIR into a raw FAT12/FAT16/FAT32 volume image in FILE, for the\n"
         "NAND flash of a target device. The volume is sized for the target memory less\n"
         "2 % for invalid blocks and less the start offset; the file is cut behind its\n"
         "last written sector.\n"
         "\n"
         "  --source DIR     folder whose whole content is copied into the volume\n"
         "  --output FILE    image file to create or overwrite\n"
         "  --size MIB       target memory size in MiB (default " +
         std::string(DefaultTargetSizeText) +
         "), one of\n" + wrapped(size_list(), "                   ") +
         "  --label TEXT     volume label (default " + DefaultVolumeLabel + ")\n" +
         "  --offset MIB     start offset of the image on the NAND in MiB (default " +
         DefaultStartOffsetText + ")\n" +
         "  --checksum       append the 4-byte little-endian sum of the image's 32-bit\n"
         "                   words\n"
         "  --full-size      write the whole volume (the unwritten tail as a hole, or\n"
         "                   written with --fill), so that other tools read the image\n"
         "                   as it is; the checksum follows it\n"
         "\n"
         "The volume's size and shape, for a flash layout (SIZE: bytes, or a number with\n"
         "KiB, MiB, GiB or s for 512-byte sectors, as 15MiB or 100000s):\n"
         "  --size auto      the smallest size of the list that holds the tree\n"
         "  --volume-size SIZE  the volume's exact size, instead of --size and --offset;\n"
         "                   auto: the smallest whole MiB that holds the tree\n"
         "  --headroom SIZE  free space an automatic size keeps besides the tree\n"
         "  --cluster-size BYTES  512 to 65536, a power of two (default: by the size)\n"
         "  --fat-type 12|16|32  the FAT type (default: by the cluster count)\n"
         "  --fats 1|2       the number of FATs (default 1)\n"
         "  --root-entries N  the root folder's entries on FAT12/16 (default 512)\n"
         "  --volume-id HEX  the volume's serial number, as 1A2B-3C4D (default: the time)\n"
         "  --fill BYTE      what the sectors that hold nothing hold: 0x00 (default)\n"
         "                   or 0xFF, erased flash; with --full-size the tail too\n"
         "  --align SIZE     the FAT area and the data area start on multiples of SIZE,\n"
         "                   an erase block (as 128KiB)\n"
         "  --partition-table mbr  a disk image for SD cards and eMMC: an MBR and the\n"
         "                   volume in its one partition, at --align or 1 MiB\n"
         "\n"
         "  --exclude PATTERN  leave out files and folders that match (repeatable):\n"
         "                   without \"/\" the name at any depth, with \"/\" the path\n"
         "                   below DIR; *, ? and [...] as in the shell; a trailing /\n"
         "                   for folders only\n"
         "  --exclude-from FILE  the patterns of FILE, one a line (# starts a comment)\n"
         "  -q, --quiet      print no line when the image was generated\n"
         "  --progress       show progress on standard error even when it is no terminal\n"
         "                   (there: one line per step; on a terminal it is shown anyway)\n"
         "  --summary        after the image was generated, print what it holds: files,\n"
         "                   folders, bytes, FAT type, clusters, image length\n"
         "  --json           print the outcome and the summary as one JSON object on\n"
         "                   standard output, and nothing else there\n"
         "  -h, --help       show this text\n"
         "  --version        show the version\n"
         "  --               end of the options\n"
         "\n"
         "SOURCE_DATE_EPOCH, when set, stamps every file with that time (seconds since\n"
         "1970, UTC) instead of now; a value that is no whole number from 0 to\n"
         "4354819199 is an error.\n"
         "Ctrl-C stops the build: no image is written and an existing FILE stays as it\n"
         "was.\n"
         "Exit status: 0 the image was generated, 1 it was not (or standard output\n"
         "could not be written), 2 wrong options, 130 stopped by Ctrl-C.\n";
}

namespace {

int build(const CommandLine& line, std::ostream& out, std::ostream& err) {
  // Both checks come before the signal settings and the build, so wrong options leave the host's
  // files untouched.
  if (const std::string problem = build_usage_problem(line); !problem.empty()) {
    return usage_error(Build, line, problem, out, err);
  }
  // Not an option, so no pointer to --help; but a build that cannot be reproduced as asked must
  // not start.
  if (const std::string problem = source_date_epoch_problem(); !problem.empty()) {
    return usage_error(Build, line, problem, out, err, false);
  }
#ifdef SIGXFSZ
  // Under a file-size limit a write past it must fail with its error (and be reported), not
  // end the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // Must be a named object: it then lives until build returns, while an unnamed one would be gone
  // before the build starts.
  const InterruptGuard interrupts;
  // A terminal wins over --progress, which matters only when standard error goes elsewhere.
  const ProgressStyle style = line.terminal   ? ProgressStyle::Terminal
                              : line.progress ? ProgressStyle::Log
                                              : ProgressStyle::Hidden;
  // Needed even when hidden: the build asks this object whether to stop, so Ctrl-C works without
  // any visible progress.
  ProgressLine progress(err, style, [] { return InterruptGuard::interrupted(); });
  // --json silences the success line too, as it would stand beside the JSON object on standard
  // output. Errors still reach standard error.
  StreamNotifier notifier(out, err, progress, line.quiet || line.json);
  BuildSummary summary;
  const BuildOutcome outcome = run_make_action(line.request, notifier, &progress, &summary);
  // The build may end with the line still drawn; it is wiped before anything more is printed.
  progress.clear();
  // JSON is printed for every outcome, failed and stopped ones included, while the text summary is
  // printed only for an image that exists.
  if (line.json) {
    out << outcome_json(outcome, line.request.output_file, summary, notifier.last_error) << '\n';
  } else if (line.summary && outcome == BuildOutcome::Generated) {
    out << summary_text(summary);
  }
  switch (outcome) {
    case BuildOutcome::Generated: return 0;
    case BuildOutcome::Stopped: return ExitStopped;
    case BuildOutcome::Failed: break;
  }
  return ExitFailed;
}

}  // namespace

int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, bool terminal,
                     std::shared_ptr<HostFileSystem> host_files) {
  // Parsing returns a fresh CommandLine, so the host and the terminal flag have to be set after
  // it.
  CommandLine line = parse_command_line(arguments);
  line.request.host_files = std::move(host_files);
  line.terminal = terminal;
  return run_sub_command(Build, line, out, err);
}

}  // namespace dovrel
