// The bash completion script: tables of the commands, options and argument
// kinds keyed by command path ("stowlet service"), and one function that walks
// the words typed so far through them.
#include <string>

#include "CommandReference.h"

namespace stowlet::cli {
namespace {

// Single-quoted for bash.
std::string singleQuoted(const std::string& text) {
  // Nothing can be escaped inside bash's single quotes, so each quote in the text closes the
  // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The words returned here are the ones `case $1` in _stowlet_value matches, so a kind renamed on
// one side must be renamed on the other. "number" and "none" match no branch there, and nothing is
// offered for them.
const char* kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::choice:
      return "choice";
    case ValueKind::path:
      return "path";
    case ValueKind::number:
      return "number";
    case ValueKind::item:
    case ValueKind::collection:
    case ValueKind::tag:
      return completionName(kind);
    case ValueKind::command:
      return "command";
    case ValueKind::none:
      break;
  }
  return "none";
}

// Does not escape a separator inside a word, so the caller picks one the words cannot contain: a
// space for command and option names, a newline for choices, which may then have spaces in them.
std::string joined(const std::vector<std::string>& words, char separator) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += separator;
    out += word;
  }
  return out;
}

// Each string gathers the lines between the brackets of one bash associative array;
// writeBashCompletion adds the `declare` around them.
struct Tables {
  std::string commands, options, valued, choices, arguments;
};

// The key "stowlet service" with the value "enable disable" gives the line ['stowlet
// service']='enable disable', indented by two spaces.
void entry(std::string& table, const std::string& key, const std::string& value) {
  table += "  [" + singleQuoted(key) + "]=" + singleQuoted(value) + "\n";
}

// Fills the tables for one command, then calls itself for each subcommand with the name added to
// the path. The path is the lookup key, and _stowlet builds the same string from the words typed,
// so both must join names with one space.
void collect(const CommandReference& command, const std::string& path, Tables& tables) {
  std::vector<std::string> names;
  for (const CommandReference& sub : command.commands) names.push_back(sub.name);
  // A command without subcommands gets no entry. The script reads a missing key as empty and goes
  // on to complete arguments instead.
  if (!names.empty()) entry(tables.commands, path, joined(names, ' '));

  std::vector<std::string> options;
  for (const OptionReference& option : command.options) {
    for (const std::string& name : option.names) {
      options.push_back(name);
      // A flag is listed among the options but stays out of the valued table. That table tells
      // _stowlet whether the next word belongs to the option, so a flag in it would swallow an
      // argument.
      if (!option.takesValue()) continue;
      // Every spelling of an option gets its own key, such as "stowlet collections --json" for a
      // name --json, because the script looks up the word exactly as typed.
      std::string key = path;
      key.append(" ").append(name);
      entry(tables.valued, key, kindName(option.kind));
      if (option.kind == ValueKind::choice) {
        entry(tables.choices, key, joined(option.choices, '\n'));
      }
    }
  }
  if (!options.empty()) entry(tables.options, path, joined(options, ' '));

  std::vector<std::string> arguments;
  for (const OptionReference& argument : command.arguments) {
    // Builds one spec per argument: a repeating path argument FILE becomes "path:FILE*". The
    // script picks the spec by position, falls back to the last one if it ends in "*", then cuts
    // it at the first colon. Specs are separated by spaces, so a value name must not contain one.
    arguments.push_back(std::string(kindName(argument.kind)) + ":" + argument.valueName +
                        (argument.repeats ? "*" : ""));
    if (argument.kind == ValueKind::choice) {
      // Keyed by the value name without the "*", since _stowlet strips it before looking the
      // choices up.
      entry(tables.choices, path + " " + argument.valueName, joined(argument.choices, '\n'));
    }
  }
  if (!arguments.empty()) entry(tables.arguments, path, joined(arguments, ' '));

  for (const CommandReference& sub : command.commands) collect(sub, path + " " + sub.name, tables);
}

// Reads the tables; `cur` is the word being completed.
constexpr const char* kFunctions = R"script(
# Completes the value of the kind $1; $2 is the key of its choices.
_stowlet_value() {
  case $1 in
    choice)
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "${_stowlet_choices[$2]-}" -- "$cur"))
      ;;
    path)
      compopt -o filenames 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$cur"))
      ;;
    ids | collections | tags)
      # The library's own, from stowlet itself: a short, bounded answer, one
      # a line (an id with its title after a tab). The word as typed, its
      # quoting taken off; each offer quoted for the command line.
      local line word=${cur//\\/}
      word=${word#[\"\']}
      while IFS= read -r line; do
        [[ -n $line ]] && COMPREPLY+=("$(printf '%q' "${line%%$'\t'*}")")
      done < <("$program" complete "$1" -- "$word" 2>/dev/null)
      ;;
    command)
      # The commands under those named so far (help collection cr...).
      local key="stowlet${args[*]:+ ${args[*]}}"
      COMPREPLY=($(compgen -W "${_stowlet_commands[$key]-}" -- "$cur"))
      ;;
  esac
}

_stowlet() {
  local cur=${COMP_WORDS[COMP_CWORD]} path=stowlet word skip='' count=0 spec i
  local -a specs args=()
  # The stowlet being completed answers for its library.
  local program=${COMP_WORDS[0]}
  [[ $program == '~/'* ]] && program=$HOME/${program#'~/'}
  COMPREPLY=()
  # Which command the words so far lead to, and how many arguments it has.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $skip ]]; then
      # bash splits --option=value at "=" into three words.
      [[ $word == = ]] || skip=''
    elif [[ $word == -* ]]; then
      if [[ $word != *=* && -n ${_stowlet_valued["$path $word"]-} ]]; then skip=1; fi
    elif [[ " ${_stowlet_commands[$path]-} " == *" $word "* ]]; then
      path+=" $word"
      count=0
      args=()
    else
      count=$((count + 1))
      args+=("$word")
    fi
  done
  if [[ -n $skip ]]; then
    word=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $cur == = ]]; then cur=''; fi
    if [[ $word == = ]]; then word=${COMP_WORDS[COMP_CWORD - 2]}; fi
    _stowlet_value "${_stowlet_valued["$path $word"]}" "$path $word"
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${_stowlet_options[$path]-}" -- "$cur"))
  elif [[ -n ${_stowlet_commands[$path]-} ]]; then
    COMPREPLY=($(compgen -W "${_stowlet_commands[$path]}" -- "$cur"))
  else
    read -ra specs <<<"${_stowlet_arguments[$path]-}"
    ((${#specs[@]})) || return 0
    spec=${specs[count]-}
    if [[ -z $spec && ${specs[-1]} == *'*' ]]; then spec=${specs[-1]}; fi
    [[ -n $spec ]] || return 0
    spec=${spec%'*'}
    _stowlet_value "${spec%%:*}" "$path ${spec#*:}"
  fi
  return 0
}

complete -F _stowlet stowlet
)script";

}  // namespace

// The root key is program.name, while _stowlet starts its walk from the literal "stowlet"; the two
// must be equal or every lookup misses. The arrays are declared with -g so that they stay global
// when the script is sourced from inside a shell function.
void writeBashCompletion(const CommandReference& program, std::ostream& out) {
  Tables tables;
  collect(program, program.name, tables);
  out << "# bash completion for stowlet, made from its command definitions by\n"
         "# `stowlet completion bash`.\n\n"
      << "# Subcommands of each command.\n"
      << "declare -gA _stowlet_commands=(\n"
      << tables.commands << ")\n"
      << "# Options of each command.\n"
      << "declare -gA _stowlet_options=(\n"
      << tables.options << ")\n"
      << "# Options followed by a value, with the kind of that value.\n"
      << "declare -gA _stowlet_valued=(\n"
      << tables.valued << ")\n"
      << "# The values of options and arguments that take one of a few, one a line.\n"
      << "declare -gA _stowlet_choices=(\n"
      << tables.choices << ")\n"
      << "# The arguments of each command in order, as kind:NAME; * repeats the last.\n"
      << "declare -gA _stowlet_arguments=(\n"
      << tables.arguments << ")\n"
      << kFunctions;
}

}  // namespace stowlet::cli
