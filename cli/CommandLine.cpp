#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>

#include "ErrorText.h"
#include "support/ErrorSentence.h"

namespace stowlet::cli {

void onChosen(CLI::App* sub, Action& action, Action run) {
  sub->callback([&action, run = std::move(run)] { action = run; });
}

namespace {

// Edits (insertions, deletions, substitutions, swaps of neighbours) that
// turn `a` into `b`.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::vector<const CLI::App*> visibleCommands(const CLI::App& app) {
  // Hidden commands have no group.
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
}

// The visible command nearest to `typed`, when one is near enough to be a
// slip of the keyboard or a beginning of it.
std::optional<std::string> closest(const CLI::App& parent, const std::string& typed) {
  std::optional<std::string> best;
  // A beginning of a name counts as one edit away; ties go to the name
  // fewest edits away in full ("coll" means collection, not collections).
  // Two edits in a word of four or five letters make another word ("save"
  // is not "usage"): one edit in three letters is allowed, at least one.
  std::pair<std::size_t, std::size_t> bestScore{std::max<std::size_t>(1, typed.size() / 3) + 1, 0};
  for (const CLI::App* sub : visibleCommands(parent)) {
    const std::string& name = sub->get_name();
    const std::size_t distance = editDistance(typed, name);
    const bool beginning = typed.size() >= 2 && name.starts_with(typed);
    const std::pair<std::size_t, std::size_t> score{
        beginning ? std::min<std::size_t>(distance, 1) : distance, distance};
    if (score < bestScore) {
      bestScore = score;
      best = name;
    }
  }
  return best;
}

// "collection create" for that command; "" for the program.
std::string commandPath(const CLI::App& command) {
  std::string path;
  for (const CLI::App* at = &command; at->get_parent() != nullptr; at = at->get_parent()) {
    std::string name = at->get_name();
    if (!path.empty()) name.append(" ").append(path);
    path = std::move(name);
  }
  return path;
}

std::string helpHint(const CLI::App& command) {
  const std::string path = commandPath(command);
  return path.empty() ? "`stowlet help`" : "`stowlet help " + path + "`";
}

// The command the parser was in when it stopped.
const CLI::App& deepestParsed(const CLI::App& app) {
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  return *at;
}

// Checks the command names before the parser does, so that a slip gets a
// suggestion rather than the parser's "argument was not expected".
void requireKnownCommands(const CLI::App& app, const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  const CLI::App* level = &app;
  for (const std::string& argument : arguments) {
    if (argument.starts_with("-")) {
      if (argument == "--") return;
      // --help and --version are the only options before a command; any
      // other is named, not taken for a missing command.
      if (level == &app && argument != "-h" && argument != "--help" && argument != "--version") {
        throw UsageError("Unknown option: " + argument + " (see `stowlet help`).");
      }
      continue;
    }
    if (level->get_subcommands({}).empty()) return;
    names.push_back(argument);
    level = &findCommand(app, names);
  }
}

std::string capitalised(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
    text.front() = static_cast<char>(text.front() - 32);
  }
  return text;
}

// The parser's complaint as one sentence pointing at the command's help.
std::string usageSentence(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App& command = deepestParsed(app);
  const std::string hint = helpHint(command);
  const std::string message = error.what();
  if (dynamic_cast<const CLI::RequiredError*>(&error) &&
      message.starts_with("A subcommand is required")) {
    return &command == &app ? "Name a command; `stowlet help` lists them."
                            : "Name a command after `stowlet " + commandPath(command) + "`; " +
                                  hint + " lists them.";
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    const std::string extras = message.substr(message.find(": ") + 2);
    // An unknown option is what went wrong, whatever value came with it
    // ("-n 5" is reported by the parser as "5 -n").
    std::size_t start = 0;
    while (start < extras.size()) {
      const std::size_t end = std::min(extras.find(' ', start), extras.size());
      if (extras[start] == '-') {
        return "Unknown option: " + extras.substr(start, end - start) + " (see " + hint + ").";
      }
      start = end + 1;
    }
    return "Unexpected argument: " + extras + " (see " + hint + ").";
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
    const std::size_t at = message.find(" excludes ");
    if (at != std::string::npos) {
      return message.substr(0, at) + " cannot be used with " + message.substr(at + 10) + " (see " +
             hint + ").";
    }
  }
  // "--jobs: takes a whole number ..." of our validators reads as a sentence.
  if (const std::size_t at = message.find(": takes "); at != std::string::npos) {
    return message.substr(0, at) + message.substr(at + 1) + " (see " + hint + ").";
  }
  return capitalised(message) + " (see " + hint + ").";
}

}  // namespace

const CLI::App& findCommand(const CLI::App& app, const std::vector<std::string>& names) {
  const CLI::App* level = &app;
  std::string typed;
  for (const std::string& name : names) {
    typed += (typed.empty() ? "" : " ") + name;
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : level->get_subcommands({})) {
      if (sub->check_name(name)) next = sub;
    }
    if (next == nullptr) {
      const std::string prefix = typed.substr(0, typed.size() - name.size());
      const auto suggestion = closest(*level, name);
      throw UsageError("Unknown command: " + typed + "." +
                       (suggestion ? " Did you mean " + prefix + *suggestion + "?"
                                   : " `stowlet help` lists the commands."));
    }
    level = next;
  }
  return *level;
}

std::string helpText(const CLI::App& command) {
  const std::string path = commandPath(command);
  return command.get_formatter()->make_help(&command, path.empty() ? "stowlet" : "stowlet " + path,
                                            CLI::AppFormatMode::Normal);
}

int runCommandLine(CLI::App& app, Action& action, int argc, char** argv) {
  try {
    requireKnownCommands(app, std::vector<std::string>(argv + 1, argv + argc));
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help and --version
  } catch (const CLI::ParseError& error) {
    std::cerr << usageSentence(app, error) << "\n";
    return kUsage;
  } catch (const UsageError& error) {
    std::cerr << error.what() << "\n";
    return kUsage;
  }
  try {
    return action ? action() : kDone;
  } catch (const UsageError& error) {
    std::cerr << error.what() << "\n";
    return kUsage;
  } catch (const std::exception& error) {
    std::cerr << errorSentence(error) << "\n";
    return kFailed;
  }
}

}  // namespace stowlet::cli
