// kvtool's commands: "kvtool GROUP VERB ARGS...". Each group adds its verbs,
// with their options, to the command line; a verb's work runs once the line
// has parsed and ends in a Status, whose error code gives the exit code.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "image/result.h"

namespace kv::tool {

// One exit code per kind of error.
constexpr int kExitOk = 0;
constexpr int exit_code(ErrorCode code) {
  switch (code) {
    case ErrorCode::kUsage: return 2;
    case ErrorCode::kInvalidData: return 3;
    case ErrorCode::kIo: return 4;
    case ErrorCode::kRefused: return 5;
    case ErrorCode::kInternal: return 6;
  }
  return 6;
}

struct Verb {
  CLI::App* command = nullptr;  // the verb's own subcommand
  std::string group;            // names the errors: "kvtool GROUP: ..."
  std::function<Status()> run;
};

// Adds GROUP with its verbs to kvtool's command line.
using AddGroup = void (*)(CLI::App& kvtool, std::vector<Verb>& verbs);
void add_payload_commands(CLI::App& kvtool, std::vector<Verb>& verbs);
void add_image_commands(CLI::App& kvtool, std::vector<Verb>& verbs);
void add_asset_commands(CLI::App& kvtool, std::vector<Verb>& verbs);
void add_forms_commands(CLI::App& kvtool, std::vector<Verb>& verbs);
void add_exe_commands(CLI::App& kvtool, std::vector<Verb>& verbs);

// The group's subcommand, made once: one verb must follow it.
CLI::App& command_group(CLI::App& kvtool, const std::string& name, const std::string& summary);

// The arguments of every inspect command: one FILE and an optional --json,
// in any order.
struct InspectArgs {
  bool json = false;
  std::string path;
};
void add_inspect_args(CLI::App& verb, InspectArgs& args);

// Parses args (the program name first), runs the verb named and prints its
// error; returns the exit code.
int run_kvtool(std::span<const AddGroup> groups, std::span<const char* const> args);

}  // namespace kv::tool
