// The stowlet command's definitions as plain data, read from the CLI11
// application, so that completion scripts and the manual page are made from
// the same definitions that parse the command line and never fall behind.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace stowlet::cli {

// What may be typed as the value of an option or argument. The last four
// are completed from the library or the program itself, through the hidden
// `stowlet complete` command.
enum class ValueKind { none, number, choice, path, item, collection, tag, command };

// The name `stowlet complete` takes for a kind completed from the library
// ("ids", "collections", "tags"); "" for any other kind.
const char* completionName(ValueKind kind);

struct OptionReference {
  std::vector<std::string> names;  // "-j", "--jobs"; empty for an argument
  std::string valueName;           // "N", "BROWSER"; empty for a flag
  std::string description;
  ValueKind kind = ValueKind::none;
  std::vector<std::string> choices;  // for ValueKind::choice
  bool required = false;
  bool repeats = false;  // an argument that takes any number of values

  bool takesValue() const { return !valueName.empty(); }
};

struct CommandReference {
  std::string name;  // "stowlet" for the program itself
  std::string description;
  std::vector<OptionReference> options;    // help and version included
  std::vector<OptionReference> arguments;  // in order
  std::vector<CommandReference> commands;  // hidden ones left out
};

// Walks `app` and its visible subcommands.
CommandReference describe(const CLI::App& app);

// Lists the accepted values in help and completions without refusing others,
// so that the command can answer an unknown value in its own words.
CLI::Validator suggestedValues(const std::vector<std::string>& values);

// Marks an option or argument whose value is one of the library's item ids,
// collection names or tags, or a command name, where its name does not say
// so already: a value named ID or IDS is an item, TAG a tag, COLLECTION or
// the value of --collection a collection, COMMAND a command. Checks nothing.
CLI::Validator completedAs(ValueKind kind);

// A whole number from `least` to `most`, shown as that range in help; any
// other value is answered "takes a whole number from LEAST to MOST, not V".
CLI::Validator wholeNumberIn(int least, int most);

// The three generated documents.
void writeBashCompletion(const CommandReference& program, std::ostream& out);
void writeZshCompletion(const CommandReference& program, std::ostream& out);
void writeManPage(const CommandReference& program, const std::string& version, std::ostream& out);

}  // namespace stowlet::cli
