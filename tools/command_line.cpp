// kvtool's command line: the groups' verbs parsed by one parser, with
// generated help, and every error printed and turned into its exit code in
// one place.
#include <cstdio>
#include <string_view>

#include "tools/command.h"

namespace kv::tool {

CLI::App& command_group(CLI::App& kvtool, const std::string& name, const std::string& summary) {
  const auto named = [&](CLI::App* sub) { return sub->get_name() == name; };
  if (auto existing = kvtool.get_subcommands(named); !existing.empty()) return *existing.front();
  CLI::App& group = *kvtool.add_subcommand(name, summary);
  group.require_subcommand(1);
  return group;
}

void add_inspect_args(CLI::App& verb, InspectArgs& args) {
  verb.add_flag("--json", args.json, "print JSON (one line) instead of indented text");
  verb.add_option("FILE", args.path, "the file to inspect")->required();
}

namespace {

// Each line of the message names the tool and the group.
void print_error(const std::string& group, const Error& error) {
  std::string_view rest = error.message;
  do {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    std::fprintf(stderr, "kvtool %s: %.*s\n", group.c_str(), int(line.size()), line.data());
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  } while (!rest.empty());
}

}  // namespace

int run_kvtool(std::span<const AddGroup> groups, std::span<const char* const> args) {
  CLI::App kvtool("kvtool: the project's host tools, as GROUP VERB [ARGS...]", "kvtool");
  kvtool.require_subcommand(1);
  std::vector<Verb> verbs;
  for (AddGroup add : groups) add(kvtool, verbs);
  try {
    kvtool.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::CallForHelp& e) {
    return kvtool.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return kvtool.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "kvtool: %s (see --help)\n", e.what());
    return exit_code(ErrorCode::kUsage);
  }
  for (const Verb& verb : verbs) {
    if (!verb.command->parsed()) continue;
    const Status status = verb.run();
    if (status) return kExitOk;
    print_error(verb.group, status.error());
    return exit_code(status.error().code);
  }
  // require_subcommand has made sure a verb was named.
  std::fprintf(stderr, "kvtool: no command (see --help)\n");
  return exit_code(ErrorCode::kUsage);
}

}  // namespace kv::tool
