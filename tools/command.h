// One subcommand of kvtool: "kvtool GROUP VERB ARGS...".
#pragma once

#include <span>
#include <string_view>

namespace kv::tool {

struct Command {
  std::string_view group;
  std::string_view verb;
  std::string_view usage;    // one line: arguments after "kvtool GROUP VERB"
  std::string_view summary;  // one line: what it does
  // args: what follows "GROUP VERB". Returns the exit code.
  int (*run)(std::span<char* const> args);
};

// Each group lives in its own file under tools/commands/.
std::span<const Command> payload_commands();
std::span<const Command> image_commands();
std::span<const Command> asset_commands();
std::span<const Command> forms_commands();

}  // namespace kv::tool
