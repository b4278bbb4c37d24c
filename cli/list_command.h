#pragma once
// dovrel list IMAGE [--json] [--volume-at MIB]: the volume's tree, one line per entry.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/sub_command.h"

namespace dovrel {

inline constexpr const char* ListWord = "list";

struct ListCommand {
  enum class Action { List, Help, Invalid };
  Action action = Action::List;
  std::string image_file;
  std::uint64_t volume_start = 0;
  bool json = false;
  std::string error;  // for Invalid
};

// The arguments after the word "list".
ListCommand parse_list_command(const std::vector<std::string>& arguments);

std::string list_command_usage();

// One line per entry on `out` (or the JSON document), one line per problem on `err`. Exit status
// 0 when the volume was read without a problem, 1 when not, 2 for a usage error.
int run_list_command(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace dovrel
