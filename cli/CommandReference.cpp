/*
 * Reads a CLI11 command tree into plain records, and makes the validators whose marks that reading
 * looks for. The walk goes down from the program through its visible subcommands and describes
 * their visible options. The kind of value an option takes is worked out from CLI11's type name
 * text, which carries validator descriptions, and from validator names. Validators therefore have
 * to be attached before the walk, and a change to how one writes its description or name needs the
 * same change in the parsing that reads it back.
 */
#include "CommandReference.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <utility>

#include "support/NumberText.h"

namespace stowlet::cli {
namespace {

// CLI11 spells an option's type as its value type followed by the description
// of each validator, joined with ':' ("INT:INT in [1 - 64]", "TEXT:{a,b}").
std::string baseTypeName(const std::string& typeName) {
  // Without a ':' find() gives npos and the whole name is kept: "TEXT" stays "TEXT", while
  // "INT:INT in [1 - 64]" becomes "INT".
  return typeName.substr(0, typeName.find(':'));
}

// The values of a set validator ("{a,b,c}"), in order.
std::vector<std::string> setValues(const std::string& typeName) {
  const std::size_t open = typeName.find(":{");
  const std::size_t close = typeName.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::vector<std::string> values;
  // In "TEXT:{a,b}" open is 4 and close is 9, so this takes 3 characters from position 6, "a,b".
  const std::string list = typeName.substr(open + 2, close - open - 2);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // For the last value comma is npos, which makes the length far too large; substr() then stops
    // at the end of the list.
    values.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

std::string upperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The kinds a validator made by completedAs() names.
constexpr std::pair<ValueKind, const char*> kMarked[] = {
    {ValueKind::item, "complete:ids"},
    {ValueKind::collection, "complete:collections"},
    {ValueKind::tag, "complete:tags"},
    {ValueKind::command, "complete:commands"},
};

std::optional<ValueKind> markedKind(const CLI::Option& option) {
  // CLI11 offers the lookup by name on a mutable option only; it changes
  // nothing.
  auto& mutableOption =
      const_cast<CLI::Option&>(option);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  for (const auto& [kind, name] : kMarked) {
    // CLI11 throws for a name that none of the option's validators has, so a miss just goes on to
    // the next mark.
    try {
      if (mutableOption.get_validator(name)->get_name() == name) return kind;
    } catch (const CLI::OptionNotFound&) {
    }
  }
  return std::nullopt;
}

// A value's kind from its name, so that commands get the completion of ids,
// tags and collections by naming their values as the others do.
std::optional<ValueKind> namedKind(const OptionReference& reference) {
  const std::string& name = reference.valueName;
  if (name == "ID" || name == "IDS") return ValueKind::item;
  if (name == "TAG") return ValueKind::tag;
  if (name == "COLLECTION" || std::find(reference.names.begin(), reference.names.end(),
                                        "--collection") != reference.names.end()) {
    return ValueKind::collection;
  }
  if (name == "COMMAND") return ValueKind::command;
  return std::nullopt;
}

// The kind path is the fallback when the type name says nothing more exact, and only that fallback
// is replaced, by a mark first and by the value's name second. For the ID of `stowlet tag` the
// base is TEXT, the kind starts as path, and the name ID turns it into item.
OptionReference describe(const CLI::Option& option) {
  OptionReference reference;
  reference.description = option.get_description();
  reference.required = option.get_required();
  for (const std::string& name : option.get_snames()) reference.names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) reference.names.push_back("--" + name);
  // Leaving valueName empty is what makes takesValue() false.
  if (option.get_items_expected_max() == 0) return reference;  // a flag

  const std::string typeName = option.get_type_name();
  const std::string base = baseTypeName(typeName);
  reference.choices = setValues(typeName);
  reference.repeats = option.get_items_expected_max() > 1;
  if (!reference.choices.empty()) {
    reference.kind = ValueKind::choice;
  } else if (base == "INT" || base == "UINT" || base == "FLOAT" || base == "NUMBER") {
    reference.kind = ValueKind::number;
  } else {
    reference.kind = ValueKind::path;
  }
  if (option.get_positional()) {
    reference.valueName = option.get_name(true);
  } else if (reference.kind == ValueKind::number) {
    reference.valueName = "N";
  } else if (base != "TEXT" && !base.empty()) {
    reference.valueName = base;  // a name the command chose with type_name()
  } else {
    reference.valueName = upperCase(option.get_lnames().empty() ? option.get_snames().front()
                                                                : option.get_lnames().front());
  }
  if (reference.kind == ValueKind::path) {
    if (const auto kind = markedKind(option)) {
      reference.kind = *kind;
    } else if (const auto named = namedKind(reference)) {
      reference.kind = *named;
    }
  }
  return reference;
}

}  // namespace

CommandReference describe(const CLI::App& app) {
  CommandReference reference;
  reference.name = app.get_name().empty() ? "stowlet" : app.get_name();
  reference.description = app.get_description();
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group().empty()) continue;  // hidden
    OptionReference described = describe(*option);
    if (option->nonpositional()) {
      reference.options.push_back(std::move(described));
    } else {
      reference.arguments.push_back(std::move(described));
    }
  }
  // The filter form lists the subcommands that are defined; without a filter CLI11 gives those
  // parsed on the current command line.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_group().empty()) continue;  // hidden
    reference.commands.push_back(describe(*sub));
  }
  return reference;
}

// The values "a" and "b" become "{a,b}", the form setValues() takes apart again, so a comma inside
// a value would split it in two. The check itself returns an empty string, which CLI11 reads as
// accepted.
CLI::Validator suggestedValues(const std::vector<std::string>& values) {
  std::string description = "{";
  for (const std::string& value : values) {
    if (description.size() > 1) description += ',';
    description += value;
  }
  description += '}';
  return CLI::Validator([](std::string&) { return std::string(); }, description);
}

// A command name can be marked but has no name here, since `stowlet complete` accepts only ids,
// collections and tags.
const char* completionName(ValueKind kind) {
  switch (kind) {
    case ValueKind::item:
      return "ids";
    case ValueKind::collection:
      return "collections";
    case ValueKind::tag:
      return "tags";
    case ValueKind::none:
    case ValueKind::number:
    case ValueKind::choice:
    case ValueKind::path:
    case ValueKind::command:
      break;
  }
  return "";
}

CLI::Validator completedAs(ValueKind kind) {
  for (const auto& [marked, name] : kMarked) {
    if (marked == kind) {
      // The empty description keeps the mark out of the type name and so out of help; only the
      // validator's name carries it, for markedKind() to find.
      CLI::Validator validator([](std::string&) { return std::string(); }, std::string());
      validator.name(name);
      return validator;
    }
  }
  throw std::logic_error("No completion marks this kind of value.");
}

CLI::Validator wholeNumberIn(int least, int most) {
  const std::string range = std::to_string(least) + " to " + std::to_string(most);
  // The bounds and the range text are captured by value because the check runs at parsing, after
  // this call has returned.
  return CLI::Validator(
      [least, most, range](std::string& value) {
        return parseInteger(value, IntegerSign::optional, least, most)
                   ? std::string()
                   : "takes a whole number from " + range + ", not " + value;
      },
      "INT in [" + std::to_string(least) + " - " + std::to_string(most) + "]");
}

}  // namespace stowlet::cli
