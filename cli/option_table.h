#pragma once
// Option parsing shared by the sub-commands. Each describes its options in a small table of
// OptionSpec; the parse follows the conventions scripts rely on: "--name value" or
// "--name=value", a short spelling where one is given, and "--" ending the options.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel {

// One argument as the option parsers take it: "--name=value" is split at its first "=".
struct OptionArgument {
  std::string name;
  std::string value;
  bool has_value = false;
};
OptionArgument split_option(const std::string& argument);

template <class Target>
struct OptionSpec {
  std::string_view name;        // "--source"
  std::string_view short_name;  // "-q", or empty
  bool takes_value = false;
  // Takes the value (empty for a flag) into the target; answers what is wrong with it, if anything.
  std::string (*apply)(Target& target, const std::string& value) = nullptr;
  bool final = false;  // --help, --version: acted on at once, whatever follows
};

// Answers what is wrong with an argument that is no option (and with every one after "--").
template <class Target>
using OperandHandler = std::string (*)(Target& target, const std::string& operand);

// The rows that several tables share. --help and --version end the options whatever follows.
template <class Target>
inline constexpr OptionSpec<Target> HelpOption{
    "--help", "-h", false,
    [](Target& target, const std::string&) -> std::string {
      target.action = Target::Action::Help;
      return {};
    },
    true};

// An option without a value that sets one flag of the target: --json, --quiet.
template <class Target, bool Target::*Flag>
constexpr OptionSpec<Target> flag_option(std::string_view name, std::string_view short_name = {}) {
  return {name, short_name, false, [](Target& target, const std::string&) -> std::string {
            target.*Flag = true;
            return {};
          }};
}

// Parses `arguments` into `target` with the table; the first problem found ends it and is
// answered (empty: none).
template <class Target>
std::string parse_options(const std::vector<std::string>& arguments,
                          std::span<const OptionSpec<Target>> options, Target& target,
                          OperandHandler<Target> operand) {
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is an operand, as "standard input" is for other tools.
    if (options_ended || argument.size() < 2 || argument.front() != '-') {
      if (std::string problem = operand(target, argument); !problem.empty()) return problem;
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    auto [name, value, has_value] = split_option(argument);
    const OptionSpec<Target>* spec = nullptr;
    for (const OptionSpec<Target>& candidate : options) {
      if (name == candidate.name || (!candidate.short_name.empty() && name == candidate.short_name)) {
        spec = &candidate;
      }
    }
    if (!spec) return "unknown option \"" + argument + "\"";
    if (!spec->takes_value && has_value) return "option " + name + " takes no value";
    if (spec->takes_value && !has_value) {
      if (i + 1 >= arguments.size()) return "option " + name + " needs a value";
      value = arguments[++i];
    }
    if (std::string problem = spec->apply(target, value); !problem.empty()) return problem;
    if (spec->final) break;
  }
  return {};
}

// What a usage error prints on standard error, as coreutils do: the problem in one line, then
// where to read more. `command` is "dovrel" or "dovrel verify".
std::string usage_error_text(std::string_view command, std::string_view problem);

}  // namespace dovrel
