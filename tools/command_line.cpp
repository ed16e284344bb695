// kvtool's command line: the groups' verbs parsed by one parser, with
// generated help, and every error printed and turned into its exit code in
// one place. This is the one file that includes the parser's header.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string_view>

#include "tools/command.h"

namespace kv::tool {

// The returned arguments point into args, so args must outlive both the parsing and the verb's
// run.
std::vector<Arg> inspect_args(InspectArgs& args) {
  return {{.name = "--json",
           .help = "print JSON (one line) instead of indented text",
           .value = &args.json},
          {.name = "FILE", .help = "the file to inspect", .value = &args.path, .required = true}};
}

namespace {

// The group's subcommand, made once.
CLI::App& group_command(CLI::App& kvtool, const Group& group) {
  const auto named = [&](CLI::App* sub) { return sub->get_name() == group.name; };
  // Groups of the same name share one subcommand, so their verbs add up; the summary of the first
  // one stays.
  if (auto existing = kvtool.get_subcommands(named); !existing.empty()) return *existing.front();
  CLI::App& command = *kvtool.add_subcommand(group.name, group.summary);
  command.require_subcommand(1);
  return command;
}

// The pointer type held in arg.value picks the kind of option. The parser keeps a reference to the
// variable behind it and fills it during parse, so that variable must still exist then.
void add_arg(CLI::App& verb, const Arg& arg) {
  CLI::Option* option = nullptr;
  if (bool* const* flag = std::get_if<bool*>(&arg.value)) {
    option = verb.add_flag(arg.name, **flag, arg.help);
  } else if (std::string* const* text = std::get_if<std::string*>(&arg.value)) {
    option = verb.add_option(arg.name, **text, arg.help);
  } else {
    option = verb.add_option(arg.name, *std::get<std::vector<std::string>*>(arg.value), arg.help);
    // kUnbounded is -1, a marker of this project, and has to be translated into the parser's own
    // maximum.
    option->expected(arg.least,
                     arg.most == kUnbounded ? CLI::detail::expected_max_vector_size : arg.most);
  }
  if (arg.check.test) {
    // An empty string means the value is accepted, for the test and the parser's validator alike,
    // so the result passes through unchanged.
    option->check(CLI::Validator([test = arg.check.test](std::string& text) { return test(text); },
                                 arg.check.name));
  }
  // The default is read from the variable at this moment, so it must hold its default before the
  // argument is added.
  if (arg.show_default) option->capture_default_str();
  if (arg.required) option->required();
}

// Each line of the message names the tool and the group.
void print_error(const std::string& group, const Error& error) {
  std::string_view rest = error.message;
  // The body runs before the test, so an empty message still prints its prefix. A final newline
  // adds no blank line: "a\nb\n" prints two lines.
  do {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A line is a view into the message with no terminator of its own, hence the explicit length.
    std::fprintf(stderr, "kvtool %s: %.*s\n", group.c_str(), int(line.size()), line.data());
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  } while (!rest.empty());
}

}  // namespace

int run_kvtool(std::span<const AddGroup> groups, std::span<const char* const> args) {
  std::vector<Group> described;
  // All groups are gathered before the loop below takes the addresses of their elements; growing
  // described afterwards would leave those pointers dangling.
  for (AddGroup add : groups) add(described);

  CLI::App kvtool("kvtool: the project's host tools, as GROUP VERB [ARGS...]", "kvtool");
  kvtool.require_subcommand(1);
  struct Parsed {
    const CLI::App* command;
    const Group* group;
    const Verb* verb;
  };
  std::vector<Parsed> verbs;
  for (const Group& group : described) {
    CLI::App& group_app = group_command(kvtool, group);
    for (const Verb& verb : group.verbs) {
      CLI::App* command = group_app.add_subcommand(verb.name, verb.summary);
      for (const Arg& arg : verb.args) add_arg(*command, arg);
      verbs.push_back({command, &group, &verb});
    }
  }
  // The help exceptions derive from ParseError, so they must be caught first; otherwise --help
  // would end as a usage error with exit code 2.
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
  // The first parsed verb decides the exit code, and its group's name heads the error lines.
  for (const Parsed& parsed : verbs) {
    if (!parsed.command->parsed()) continue;
    const Status status = parsed.verb->run();
    if (status) return kExitOk;
    print_error(parsed.group->name, status.error());
    return exit_code(status.error().code);
  }
  // require_subcommand has made sure a verb was named.
  std::fprintf(stderr, "kvtool: no command (see --help)\n");
  return exit_code(ErrorCode::kUsage);
}

}  // namespace kv::tool
