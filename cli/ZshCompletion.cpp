// The zsh completion script: one function per command that has options or
// subcommands, each built on _arguments, dispatching to the function of the
// subcommand typed.
#include <string>

#include "CommandReference.h"

namespace stowlet::cli {
namespace {

// Single-quoted for zsh.
std::string singleQuoted(const std::string& text) {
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

// Backslash before each character that _arguments gives a meaning to.
std::string escaped(const std::string& text, const std::string& special) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string functionName(const std::string& path) {
  std::string name = "_" + path;
  for (char& c : name) {
    if (c == ' ' || c == '-') c = '_';
  }
  return name;
}

// The action that completes a value: one of the choices, a file, or nothing.
std::string valueAction(const OptionReference& value) {
  switch (value.kind) {
    case ValueKind::choice: {
      std::string list = "(";
      for (const std::string& choice : value.choices) {
        if (list.size() > 1) list += ' ';
        list += escaped(choice, " ()'\"`$:[]");
      }
      return list + ")";
    }
    case ValueKind::path:
      return "_files";
    case ValueKind::item:
    case ValueKind::collection:
    case ValueKind::tag:
      return std::string("_stowlet_complete ") + completionName(value.kind);
    case ValueKind::command:
      return "_stowlet_command_names";
    case ValueKind::number:
    case ValueKind::none:
      break;
  }
  return " ";
}

// One option for _arguments; an option with several names is written once
// per name through brace expansion ('(-j --jobs)'{-j,--jobs}'[...]').
std::string optionSpec(const OptionReference& option) {
  std::string names, braced, spelled;
  for (const std::string& name : option.names) {
    names += (names.empty() ? "" : " ") + name;
    // "--sort=" takes its value after "=" as well as in the next word.
    spelled = name + (option.takesValue() && name.starts_with("--") ? "=" : "");
    braced += (braced.empty() ? "" : ",") + spelled;
  }
  // Help and version end the command line; the names of one option exclude
  // each other.
  const bool ending = option.names.back() == "--help" || option.names.back() == "--version";
  const std::string exclusion = ending ? "(- *)" : option.names.size() > 1 ? "(" + names + ")" : "";
  std::string tail = "[" + escaped(option.description, "[]") + "]";
  if (option.takesValue()) {
    tail += ":" + escaped(option.valueName, ":") + ":" + valueAction(option);
  }
  if (option.names.size() == 1) return singleQuoted(exclusion + spelled + tail);
  return singleQuoted(exclusion) + "{" + braced + "}" + singleQuoted(tail);
}

std::string argumentSpec(const OptionReference& argument) {
  // "*:" takes any number, "::" is optional, ":" is required.
  const std::string start = argument.repeats ? "*:" : argument.required ? ":" : "::";
  return singleQuoted(start + escaped(argument.valueName, ":") + ":" + valueAction(argument));
}

void writeFunction(const CommandReference& command, const std::string& path, std::ostream& out) {
  out << functionName(path) << "() {\n";
  // The stowlet being completed answers for its library; the functions of
  // the subcommands see this through zsh's dynamic scope.
  if (path.find(' ') == std::string::npos) out << "  local _stowlet_program=${~words[1]}\n";
  if (command.commands.empty()) {
    out << "  _arguments -s";
    for (const OptionReference& option : command.options) out << " \\\n    " << optionSpec(option);
    for (const OptionReference& argument : command.arguments) {
      out << " \\\n    " << argumentSpec(argument);
    }
    out << "\n}\n\n";
  } else {
    out << "  local curcontext=$curcontext state line\n"
        << "  typeset -A opt_args\n"
        << "  _arguments -C -s";
    for (const OptionReference& option : command.options) out << " \\\n    " << optionSpec(option);
    out << " \\\n    ': :->command' \\\n    '*:: :->argument' && return\n"
        << "  case $state in\n"
        << "    command)\n"
        << "      local -a commands=(\n";
    for (const CommandReference& sub : command.commands) {
      out << "        " << singleQuoted(escaped(sub.name, ":") + ":" + sub.description) << "\n";
    }
    out << "      )\n"
        << "      _describe -t commands " << singleQuoted(path + " command") << " commands\n"
        << "      ;;\n"
        << "    argument)\n"
        << "      curcontext=${curcontext%:*:*}:" << functionName(path).substr(1) << "-$words[1]:\n"
        << "      case $words[1] in\n";
    for (const CommandReference& sub : command.commands) {
      out << "        (" << sub.name << ") " << functionName(path + " " + sub.name) << " ;;\n";
    }
    out << "      esac\n"
        << "      ;;\n"
        << "  esac\n"
        << "}\n\n";
  }
  for (const CommandReference& sub : command.commands) {
    writeFunction(sub, path + " " + sub.name, out);
  }
}

void collectCommands(const CommandReference& command, const std::string& path, std::ostream& out) {
  if (command.commands.empty()) return;
  std::string names;
  for (const CommandReference& sub : command.commands)
    names += (names.empty() ? "" : " ") + sub.name;
  out << "  " << singleQuoted(path) << " " << singleQuoted(names) << "\n";
  for (const CommandReference& sub : command.commands) {
    collectCommands(sub, path + " " + sub.name, out);
  }
}

// Values from the library (through `stowlet complete`) and command names.
constexpr const char* kHelpers =
    R"script(# Offers the library's ids, collections or tags (the last argument; _arguments
# puts its own options before it), as stowlet answers them: one a line, an id
# with its title after a tab.
_stowlet_complete() {
  local kind=${@[-1]} line value
  local -a offers
  for line in "${(@f)$("${_stowlet_program:-stowlet}" complete $kind -- "${(Q)PREFIX}" 2>/dev/null)}"; do
    [[ -n $line ]] || continue
    value=${line%%$'\t'*}
    if [[ $line == *$'\t'* ]]; then
      offers+=("${value//:/\\:}:${line#*$'\t'}")
    else
      offers+=("${value//:/\\:}")
    fi
  done
  _describe -t $kind $kind offers
}

# Offers the commands under those named so far (help collection cr...).
_stowlet_command_names() {
  local key="stowlet${words[2,CURRENT-1]:+ ${words[2,CURRENT-1]}}"
  local -a names
  names=(${=_stowlet_commands[$key]})
  compadd -a names
}

)script";

}  // namespace

void writeZshCompletion(const CommandReference& program, std::ostream& out) {
  out << "#compdef " << program.name << "\n"
      << "# zsh completion for stowlet, made from its command definitions by\n"
      << "# `stowlet completion zsh`.\n\n"
      << "# Subcommands of each command.\n"
      << "typeset -gA _stowlet_commands=(\n";
  collectCommands(program, program.name, out);
  out << ")\n\n" << kHelpers;
  writeFunction(program, program.name, out);
  out << functionName(program.name) << " \"$@\"\n";
}

}  // namespace stowlet::cli
