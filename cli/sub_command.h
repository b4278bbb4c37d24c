#pragma once
// What every form of the dovrel command shares (the build, verify, list, extract): its arguments
// parsed with its option table, then its help, the version or its usage error shown, or the
// command run. Each is one SubCommand row; its own code is only what it does and prints.

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "platform/json_text.h"

namespace dovrel {

// Exit statuses beside 0 (done, or help or the version shown).
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitStopped = 130;  // what a shell reports for a command Ctrl-C ended

// How messages name the command the first argument picked: "dovrel verify"; "dovrel" for the
// build, which has no word.
std::string command_name(std::string_view word);

// The warnings and problems that reading an image found, one a line on `err`. They name what
// the image holds (any bytes) or the host: control characters are made visible.
void print_problems(std::ostream& err, const std::vector<std::string>& warnings,
                    const std::vector<std::string>& problems);

// Whether the arguments ask for --json, wherever among the options it stands: a usage error
// found before it still answers in JSON.
bool json_asked(const std::vector<std::string>& arguments);

// `Command` is what the arguments parse into: an `action` whose first value runs the command,
// then Help (and Version, where there is one) and Invalid with the problem in `error`.
template <class Command>
struct SubCommand {
  std::string_view word;  // "verify"; empty for the build
  std::span<const OptionSpec<Command>> options;
  OperandHandler<Command> operand;
  // What the options can not judge one at a time (no image, two options that exclude each
  // other); asked only when the command is to run. Empty: nothing is wrong.
  std::string (*check)(Command& command);
  std::string (*usage)();
  // Does the work and prints its outcome; answers the exit status.
  int (*run)(const Command& command, std::ostream& out, std::ostream& err);
  // The fields that open its --json object when the arguments are wrong (the file as given, the
  // outcome false); a usage error adds "error" and "error_kind". Null: it has no --json.
  void (*usage_json)(JsonObject& json, const Command& command) = nullptr;
};

// `arguments` (after the word) parsed into `command`, which holds the defaults; the first
// problem makes it Invalid.
template <class Command>
Command parse_sub_command(const SubCommand<Command>& sub, const std::vector<std::string>& arguments,
                          Command command = {}) {
  std::string problem = parse_options(arguments, sub.options, command, sub.operand);
  if (problem.empty() && command.action == typename Command::Action{}) problem = sub.check(command);
  if (!problem.empty()) {
    command.action = Command::Action::Invalid;
    command.error = problem;
    if constexpr (requires { command.json; }) {
      command.json = command.json || json_asked(arguments);
    }
  }
  return command;
}

// A usage error: `problem` and where to read more on `err`, and with --json its object on `out`
// too, so that a script parsing standard output gets a document; answers the exit status.
// `point_to_help`: the problem is no option's (the environment's), so --help would not help.
template <class Command>
int usage_error(const SubCommand<Command>& sub, const Command& command, const std::string& problem,
                std::ostream& out, std::ostream& err, bool point_to_help = true) {
  if (point_to_help) {
    err << usage_error_text(command_name(sub.word), problem);
  } else {
    err << command_name(sub.word) << ": " << problem << '\n';
  }
  if constexpr (requires { command.json; }) {
    if (command.json && sub.usage_json) {
      JsonObject json;
      sub.usage_json(json, command);
      out << json.text("error", problem).text("error_kind", "usage").done() << '\n';
    }
  }
  return ExitUsage;
}

// Shows the help, the version or the usage error that `command` asks for, or runs it; answers
// the exit status.
template <class Command>
int run_sub_command(const SubCommand<Command>& sub, const Command& command, std::ostream& out,
                    std::ostream& err) {
  if (command.action == Command::Action::Help) {
    out << sub.usage();
    return 0;
  }
  if constexpr (requires { Command::Action::Version; }) {
    if (command.action == Command::Action::Version) {
      out << "Dovrel, Version " << DOVREL_VERSION << '\n';
      return 0;
    }
  }
  if (command.action == Command::Action::Invalid) {
    return usage_error(sub, command, command.error, out, err);
  }
  return sub.run(command, out, err);
}

}  // namespace dovrel
