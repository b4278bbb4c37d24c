/*
 * Parses the options of the build command and runs the build with them. parse_command_line fills a
 * CommandLine, whose action tells run_command_line whether to print help, the version or an error,
 * or to go on to run_make_action. During the build, messages reach the streams through
 * StreamNotifier, which shares one ProgressLine with the build and clears it before it writes.
 * Results go to standard output, errors and the progress line to standard error, and the outcome
 * decides the exit status.
 */
#include "app/cli/command_line.h"

#include <algorithm>
#include <csignal>
#include <ostream>

#include "app/cli/console.h"
#include "app/cli/progress_line.h"
#include "app/make_action.h"

namespace dovrel {

namespace {

// Passes the messages of a build on to the two streams. Each method clears the progress line
// first, because a terminal may show both streams and the text would otherwise land behind the
// half-drawn line. Quiet drops only the messages that are no errors; warnings and stops are still
// printed. The streams and the progress line are held by reference and must outlive the notifier.
class StreamNotifier : public MakeNotifier {
 public:
  StreamNotifier(std::ostream& out, std::ostream& err, ProgressLine& progress, bool quiet)
      : out_(out), err_(err), progress_(progress), quiet_(quiet) {}
  void notify(MessageKind kind, const std::string& text) override {
    progress_.clear();
    if (kind == MessageKind::Error) {
      err_ << text << '\n';
      last_error = text;
    } else if (!quiet_) {
      out_ << text << '\n';
    }
  }
  void warn(const std::string& text) override {
    progress_.clear();
    err_ << text << '\n';
  }
  // A stop is no success: it goes where errors go, and scripts see it there.
  void stopped(const std::string& text) override {
    progress_.clear();
    err_ << text << '\n';
    last_error = text;
  }

  // Text of the latest error or stop, for the JSON outcome; a warning does not set it, and it
  // stays empty when neither came.
  std::string last_error;

 private:
  std::ostream& out_;
  std::ostream& err_;
  ProgressLine& progress_;
  bool quiet_;
};

// True for digits alone: an empty text, a sign, a blank or a fraction is refused, so "4" passes
// and "+4", "4 " and "1.5" do not. The length is not limited, and whether the size is an offered
// one is not looked at here.
bool is_whole_decimal(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Splits only arguments that start with "--", so a file name such as "a=b.img" stays whole, and so
// does "-q=1". "--label=a=b" gives the value "a=b". "--label=" gives an empty value with has_value
// set, which lets callers tell it from "--label", whose value is the next argument.
OptionArgument split_option(const std::string& argument) {
  OptionArgument option{argument, {}, false};
  if (const auto equals = argument.find('=');
      argument.rfind("--", 0) == 0 && equals != std::string::npos) {
    option = {argument.substr(0, equals), argument.substr(equals + 1), true};
  }
  return option;
}

// Reads the arguments from left to right and stops at the first error, or at --help or --version,
// so what comes earlier decides. A field given twice keeps its last value, while exclude patterns
// add up. That --source and --output were given is not checked here: the request goes on to
// run_make_action as it is.
CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  // The dialog's defaults.
  CommandLine line;
  line.request = ImageBuildRequest{.source_folder = {},
                                   .output_file = {},
                                   .target_size_text = "4",
                                   .add_checksum = false,
                                   .volume_label = "MERIDOX",
                                   .start_offset_text = "1"};

  // Returns a copy of the line with what was parsed so far still in it; callers have to look at
  // the action before they use the request.
  auto invalid = [&line](std::string text) {
    line.action = CommandLine::Action::Invalid;
    line.error = std::move(text);
    return line;
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // These are copies, so value can be replaced by the next argument below without changing the
    // list.
    auto [name, value, has_value] = split_option(arguments[i]);
    if (name == "--help" || name == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (name == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
    // Stays null when the name is no switch; the argument then falls through to the options that
    // take a value.
    bool* flag = nullptr;
    if (name == "--checksum") flag = &line.request.add_checksum;
    if (name == "--quiet" || name == "-q") flag = &line.quiet;
    if (name == "--progress") flag = &line.progress;
    if (name == "--summary") flag = &line.summary;
    if (name == "--json") flag = &line.json;
    if (name == "--full-size") flag = &line.request.full_size;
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
      // Patterns are added while parsing, so a bad pattern or a pattern file that can not be taken
      // ends the parsing before any build starts.
      std::string error;
      const bool added = name == "--exclude" ? line.request.excludes.add(value, &error)
                                             : line.request.excludes.add_from_file(value, &error);
      if (!added) return invalid(error);
      continue;
    }
    std::string* field = nullptr;
    if (name == "--source") field = &line.request.source_folder;
    if (name == "--output") field = &line.request.output_file;
    if (name == "--size") field = &line.request.target_size_text;
    if (name == "--label") field = &line.request.volume_label;
    if (name == "--offset") field = &line.request.start_offset_text;
    // The build takes no operands, so a stray word ends here as well. The message quotes the whole
    // argument with its "=value"; i must not have moved on yet.
    if (!field) return invalid("unknown option \"" + arguments[i] + "\"");
    if (!has_value) {
      if (i + 1 >= arguments.size()) return invalid("option " + name + " needs a value");
      // The next argument is the value whatever it looks like: "--label -x" sets the label to
      // "-x". Moving i on keeps it from being read as an option of its own.
      value = arguments[++i];
    }
    // The dialog reads its number fields leniently ("12abc" is 12, "abc" is 0); typed options
    // would then build a volume of another size than asked without a word.
    if ((name == "--size" || name == "--offset") && !is_whole_decimal(value)) {
      return invalid("option " + name + " takes a whole decimal number of Mbyte, not \"" + value +
                     "\"");
    }
    *field = value;
  }
  // Both write to standard output; together they would give scripts no JSON to parse.
  if (line.summary && line.json) return invalid("options --summary and --json exclude each other");
  // Checked after the loop, so that the order of the two options does not matter.
  return line;
}

std::string command_line_usage() {
  std::string sizes;
  // The sizes come from TargetSizes, so the help follows that table; the first one gets no comma
  // in front.
  for (std::int32_t size : TargetSizes) sizes += (sizes.empty() ? "" : ", ") + std::to_string(size);
  return "Usage: dovrel --source DIR --output FILE [--size MIB] [--label TEXT] [--offset MIB]\n"
         "              [--checksum] [--full-size] [--exclude PATTERN] [--exclude-from FILE]\n"
         "              [--quiet] [--progress] [--summary | --json]\n"
         "       dovrel verify IMAGE [--source DIR] [--checksum]   (checks an image; --help)\n"
         "       dovrel list IMAGE [--json]                        (shows its tree; --help)\n"
         "       dovrel extract IMAGE DIR                          (writes its files; --help)\n"
         "       dovrel            (opens the dialog)\n"
         "\n"
         "Turns the folder DIR into a raw FAT12/FAT16/FAT32 volume image in FILE, for the NAND\n"
         "flash of a target device. The volume is sized for the target memory less 2 % for\n"
         "invalid blocks and less the start offset; the file is cut behind its last written\n"
         "sector.\n"
         "\n"
         "  --source DIR     folder whose whole content is copied into the volume\n"
         "  --output FILE    image file to create or overwrite\n"
         "  --size MIB       target memory size in Mbyte: " + sizes + " (default 4)\n"
         "  --label TEXT     volume label (default MERIDOX)\n"
         "  --offset MIB     start offset of the image on the NAND in Mbyte (default 1)\n"
         "  --checksum       append the 4-byte little-endian sum of the image's 32-bit words\n"
         "  --full-size      write the whole volume (the unwritten tail as a hole), so that\n"
         "                   other tools read the image as it is; the checksum follows it\n"
         "  --exclude PATTERN  leave out files and folders that match (repeatable): without\n"
         "                   \"/\" the name at any depth, with \"/\" the path below DIR;\n"
         "                   *, ? and [...] as in the shell; a trailing / for folders only\n"
         "  --exclude-from FILE  the patterns of FILE, one a line (# starts a comment)\n"
         "  -q, --quiet      print no line when the image was generated\n"
         "  --progress       show the progress line on standard error even when it is no\n"
         "                   terminal (on a terminal it is shown anyway)\n"
         "  --summary        after the image was generated, print what it holds: files,\n"
         "                   folders, bytes, FAT type, clusters, image length\n"
         "  --json           print the outcome and the summary as one JSON object on\n"
         "                   standard output, and nothing else there\n"
         "  --help           show this text\n"
         "  --version        show the version\n"
         "\n"
         "Ctrl-C stops the build: no image is written and an existing FILE stays as it was.\n"
         "Exit status: 0 the image was generated, 1 it was not, 2 wrong options,\n"
         "130 stopped by Ctrl-C.\n";
}

// Help, version and usage errors return before a signal handler is touched or a build starts. The
// locals of the build depend on each other in the order they are declared: the notifier refers to
// the progress line, so that one must be made first and destroyed last.
int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, bool terminal) {
  const CommandLine line = parse_command_line(arguments);
  switch (line.action) {
    case CommandLine::Action::Help:
      out << command_line_usage();
      return 0;
    case CommandLine::Action::Version:
      out << "Dovrel, Version " << DOVREL_VERSION << '\n';
      return 0;
    case CommandLine::Action::Invalid:
      err << "dovrel: " << line.error << "\n\n" << command_line_usage();
      return ExitUsage;
    case CommandLine::Action::Build:
      break;
  }
#ifdef SIGXFSZ
  // Under a file-size limit a write past it must fail with its error (and be reported), not
  // end the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // Has to live from before the build until after it: only while it exists does Ctrl-C become the
  // stop request that the progress line hands to the build.
  const InterruptGuard interrupts;
  ProgressLine progress(err, terminal || line.progress, [] { return InterruptGuard::interrupted(); });
  // With --json the notifier is quiet too, since standard output may then hold nothing but the
  // JSON object.
  StreamNotifier notifier(out, err, progress, line.quiet || line.json);
  BuildSummary summary;
  const BuildOutcome outcome = run_make_action(line.request, notifier, &progress, &summary);
  // The build may end with the line still drawn; it must be gone before anything is printed below.
  progress.clear();
  if (line.json) {
    // Printed for every outcome, so a script also gets an object for a failed or stopped build,
    // with the last error in it. The text summary below comes only with a generated image, and
    // --quiet does not hold it back.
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

}  // namespace dovrel
