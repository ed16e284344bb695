// One subcommand of kvtool: "kvtool GROUP VERB ARGS...".
#pragma once

#include <span>
#include <string>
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

// The arguments of every inspect command: one FILE and an optional --json,
// in any order. `error` says what is wrong when they are not that.
struct InspectArgs {
  bool json = false;
  std::string path;
  std::string error;
};

inline InspectArgs parse_inspect_args(std::span<char* const> args) {
  InspectArgs parsed;
  for (std::string_view a : args) {
    if (a == "--json") {
      parsed.json = true;
    } else if (parsed.path.empty() && !a.empty() && a[0] != '-') {
      parsed.path = a;
    } else {
      parsed.error = "unexpected argument '" + std::string(a) + "'";
      return parsed;
    }
  }
  if (parsed.path.empty()) parsed.error = "give one file";
  return parsed;
}

// Each group lives in its own file under tools/commands/.
std::span<const Command> payload_commands();
std::span<const Command> image_commands();
std::span<const Command> asset_commands();
std::span<const Command> forms_commands();
std::span<const Command> exe_commands();

}  // namespace kv::tool
