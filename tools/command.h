// kvtool's commands: "kvtool GROUP VERB ARGS...". Each group describes its
// verbs and their arguments as data; the command line (command_line.cpp, the
// one file that knows the parser) turns them into subcommands with generated
// help. A verb's work runs once the line has parsed and ends in a Status,
// whose error code gives the exit code.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace kv::tool {

// One exit code per kind of error.
constexpr int kExitOk = 0;
constexpr int exit_code(ErrorCode code) {
  switch (code) {
    case ErrorCode::kUsage:
      return 2;
    case ErrorCode::kInvalidData:
      return 3;
    case ErrorCode::kIo:
      return 4;
    case ErrorCode::kRefused:
      return 5;
    case ErrorCode::kInternal:
      return 6;
  }
  return 6;
}

// A test of an argument's text while the line is parsed: "" when the text
// is good, else why it is not.
struct Check {
  std::string (*test)(const std::string& text) = nullptr;
  const char* name = "";  // the kind of value, shown in the help
};

// A list takes any number of values from its least on.
constexpr int kUnbounded = -1;

// One argument of a verb: an option when its name starts with '-' ("--json",
// "-o"), else a positional ("FILE"). A bool is a flag; a list takes from
// `least` to `most` values. The parser writes into `value`, which the verb's
// run owns.
struct Arg {
  const char* name = "";
  const char* help = "";
  std::variant<bool*, std::string*, std::vector<std::string>*> value;
  bool required = false;
  bool show_default = false;  // the help shows the value it holds before parsing
  int least = 1, most = 1;    // lists only
  Check check{};
};

struct Verb {
  std::string name, summary;
  std::vector<Arg> args;
  std::function<Status()> run;
};

// A group's subcommand, which one verb must follow; its name also heads the
// verbs' errors: "kvtool GROUP: ...".
struct Group {
  std::string name, summary;
  std::vector<Verb> verbs;
};

// Adds one or more groups, with their verbs, to kvtool's command line.
using AddGroup = void (*)(std::vector<Group>& groups);
void add_payload_commands(std::vector<Group>& groups);
void add_image_commands(std::vector<Group>& groups);
void add_asset_commands(std::vector<Group>& groups);
void add_forms_commands(std::vector<Group>& groups);
void add_exe_commands(std::vector<Group>& groups);

// The arguments of every inspect command: one FILE and an optional --json,
// in any order.
struct InspectArgs {
  bool json = false;
  std::string path;
};
std::vector<Arg> inspect_args(InspectArgs& args);

// Parses args (the program name first), runs the verb named and prints its
// error; returns the exit code.
int run_kvtool(std::span<const AddGroup> groups, std::span<const char* const> args);

}  // namespace kv::tool
