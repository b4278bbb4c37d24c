#include "app/cli/verify_command.h"

#include "app/cli/command_line.h"

#include <ostream>

#include "platform/visible_text.h"

namespace dovrel {

VerifyCommand parse_verify_command(const std::vector<std::string>& arguments) {
  VerifyCommand command;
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
    if (name == "--source") {
      if (!has_value) {
        if (i + 1 >= arguments.size()) return invalid("option --source needs a value");
        value = arguments[++i];
      }
      if (value.empty()) return invalid("option --source needs a folder");
      command.request.source_folder = value;
      continue;
    }
    if (name.rfind("-", 0) == 0 && name != "-") return invalid("unknown option \"" + arguments[i] + "\"");
    if (have_image) return invalid("more than one image given: \"" + arguments[i] + "\"");
    command.request.image_file = arguments[i];
    have_image = true;
  }
  if (!have_image) return invalid("no image given");
  return command;
}

std::string verify_command_usage() {
  return "Usage: dovrel verify IMAGE [--source DIR] [--checksum]\n"
         "\n"
         "Reads the image IMAGE back: mounts its volume, walks every folder, follows every\n"
         "cluster chain and reads every file.\n"
         "\n"
         "  --source DIR     also compare every name and every byte with the folder DIR\n"
         "  --checksum       the image must end in its correct 4-byte checksum\n"
         "  --help           show this text\n"
         "\n"
         "Each problem is one line on standard error; a sound image gives one line on standard\n"
         "output. Exit status 0 only when the image holds, 1 when it does not, 2 for a usage\n"
         "error.\n";
}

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
  // Names come from the image (any bytes) or the host: control characters are made visible.
  for (const std::string& warning : report.warnings) {
    err << "warning: " << visible_text(warning) << '\n';
  }
  for (const std::string& problem : report.problems) err << visible_text(problem) << '\n';
  if (!report.verified()) return 1;
  out << visible_text(verify_summary(command.request, report)) << '\n';
  return 0;
}

}  // namespace dovrel
