// The manual page stowlet(1) in man(7) roff: a section per command from the
// definitions, and the environment, files and exit status, which every
// command shares.
#include <string>

#include "CommandReference.h"

namespace stowlet::cli {
namespace {

// Text safe in roff: backslashes escaped, and a line may not start a request.
std::string text(const std::string& raw) {
  // Works on one line of plain text and never on roff, since a font change such as \fB passed
  // through here would be printed as typed. For example, a\b becomes a\eb, which roff shows as a\b
  // again.
  std::string out;
  for (char c : raw) {
    if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
  }
  // The mark \& has no width but takes the first place on the line, so a leading dot or apostrophe
  // is printed and not read as a request. Only the start of the whole string is checked.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// A name typed as is: hyphens as minus signs, so that copied text works.
std::string literal(const std::string& raw) {
  std::string out;
  // The text is escaped first and the hyphens after it; the other way round, the backslash added
  // before each hyphen would itself be escaped and printed. So --no-pager becomes \-\-no\-pager.
  for (char c : text(raw)) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

bool isHelp(const OptionReference& option) {
  // Looks at the last name only, so it relies on the long form coming after the short one.
  // Commands leave this option out because the description tells once that every command accepts
  // it.
  return !option.names.empty() && option.names.back() == "--help";
}

// Gives the form "-x, --example VALUE", with the names bold and the value italic. The value
// follows the last name only, as it is the same for all of them.
std::string optionNames(const OptionReference& option) {
  std::string names;
  for (const std::string& name : option.names) {
    if (!names.empty()) names += ", ";
    names += "\\fB" + literal(name) + "\\fR";
  }
  if (option.takesValue()) names += " \\fI" + literal(option.valueName) + "\\fR";
  return names;
}

// Builds the usage line from the full path, such as "stowlet service enable", then the options,
// the arguments and a placeholder when the command has subcommands. What is not required goes in
// square brackets.
std::string synopsis(const CommandReference& command, const std::string& path) {
  std::string line = "\\fB" + literal(path) + "\\fR";
  for (const OptionReference& option : command.options) {
    if (isHelp(option)) continue;
    // One name is enough in the usage line, and the last is taken; the full list of names stands
    // in the option's own entry, written by optionNames.
    std::string usage = "\\fB" + literal(option.names.back()) + "\\fR";
    if (option.takesValue()) usage += " \\fI" + literal(option.valueName) + "\\fR";
    line += option.required ? " " + usage : " [" + usage + "]";
  }
  for (const OptionReference& argument : command.arguments) {
    std::string usage = "\\fI" + literal(argument.valueName) + "\\fR";
    if (argument.repeats) usage += "\\&...";
    line += argument.required ? " " + usage : " [" + usage + "]";
  }
  if (!command.commands.empty()) line += " \\fICOMMAND\\fR";
  return line;
}

std::string describedValue(const OptionReference& value) {
  std::string description = text(value.description);
  if (value.kind == ValueKind::choice) {
    // Closes the description with a full stop unless it has one, so that the choices start a new
    // sentence: "Order of items" with the choices a and b reads "Order of items. One of: a, b."
    if (!description.empty() && description.back() != '.') description += '.';
    description += " One of:";
    for (std::size_t i = 0; i < value.choices.size(); ++i) {
      description += (i ? ", " : " ") + ("\\fB" + literal(value.choices[i]) + "\\fR");
    }
    description += '.';
  }
  return description;
}

// Writes the command's own section and then calls itself for each subcommand with the path grown
// by its name. Nested commands so become sections at the same level, each after its parent and
// told apart by the full path in the heading.
void writeCommand(const CommandReference& command, const std::string& path, std::ostream& out) {
  out << ".SS \"" << synopsis(command, path) << "\"\n" << text(command.description) << "\n";
  for (const OptionReference& argument : command.arguments) {
    out << ".TP\n\\fI" << literal(argument.valueName) << "\\fR\n"
        << describedValue(argument) << "\n";
  }
  for (const OptionReference& option : command.options) {
    if (isHelp(option)) continue;
    out << ".TP\n" << optionNames(option) << "\n" << describedValue(option) << "\n";
  }
  for (const CommandReference& sub : command.commands) {
    writeCommand(sub, path + " " + sub.name, out);
  }
}

// Holds pointers to string literals, so that the whole table can be a compile-time constant.
struct Example {
  const char* command;
  const char* what;
};

// Everyday uses, each a whole command line a person can copy.
constexpr Example kExamples[] = {
    {"stowlet list --tag travel --limit 20", "The 20 newest items tagged travel."},
    {"stowlet search harbour --kind photo --ids | xargs stowlet tag --add harbour",
     "Tag every photo whose text mentions harbour."},
    {"stowlet list --format '{date}\\t{kind}\\t{title}\\t{url}' > items.tsv",
     "Every item as a line of tab-separated fields, for a spreadsheet."},
    {"stowlet list --json | jq -r .sourceURL",
     "Every item as its JSON record, one a line, here reduced to its address."},
    {"stowlet import ~/Pictures/Trip --collection Trip",
     "Import a folder's pictures into the collection Trip; each new item's id is printed."},
    {"stowlet tags", "Every tag, with the number of items that carry it."},
    {"stowlet show 8C4F", "Everything about the item whose id starts with 8C4F."},
    {"stowlet open 8C4F", "Open that item's page in the browser, or its file if it is one."},
    {"stowlet list --color=never --no-pager", "A listing on a terminal without colour or pager."},
    {"stowlet service enable", "Keep turning new captures into items in the background."},
};

void writeExamples(std::ostream& out) {
  out << ".SH EXAMPLES\n";
  for (const Example& example : kExamples) {
    // Both parts are escaped here, so the table is written as a person would type it. The \t in
    // the tab-separated example goes out as \et and shows on the page as \t, ready to copy.
    out << ".TP\n\\fB" << literal(example.command) << "\\fR\n" << text(example.what) << "\n";
  }
}

// This is finished roff and goes out untouched, so an edit must escape hyphens and backslashes by
// hand, and a line that starts with a dot is a request. The text may not contain a closing
// parenthesis followed directly by a double quote, which would end the literal.
constexpr const char* kShared = R"(.SH ENVIRONMENT
.TP
.B STOWLET_LIBRARY_PATH
The library folder to use.
When it is set, it wins over the library recorded by
\fBinstall\-host\fR or \fBservice enable\fR and over the default.
.TP
.B PAGER
The pager that long listings go through on a terminal
(\fBlist\fR, \fBsearch\fR, \fBtags\fR), run by \fI/bin/sh\fR;
\fBless \-FRX\fR when unset.
Empty or \fBcat\fR prints them at once, as \fB\-\-no\-pager\fR does.
.TP
.B NO_COLOR
When set, to any value, ids, kinds and dates are not coloured;
\fB\-\-color=always\fR still colours them.
.TP
.B XDG_DATA_HOME
The per-user data folder, \fI~/.local/share\fR when unset.
It holds the default library and the installed capture helper.
.TP
.B XDG_CONFIG_HOME
The per-user configuration folder, \fI~/.config\fR when unset.
It holds the browsers' host manifests and the service's settings.
.SH FILES
.TP
.I ~/.local/share/Stowlet/Library.stowlet
The default library: \fIlibrary.sqlite\fR and the files it manages.
.TP
.I ~/.local/share/Stowlet/NativeHost/stowlet\-host
The capture helper that browsers start, copied there by \fBinstall\-host\fR.
.TP
.I ~/.local/share/Stowlet/NativeHost/library\-path
The library recorded by \fBinstall\-host\fR or \fBservice enable\fR
when \fBSTOWLET_LIBRARY_PATH\fR was set or \fB\-\-library\fR was given.
The capture helper, the commands and the service use it
whenever \fBSTOWLET_LIBRARY_PATH\fR is unset.
.TP
.I ~/.config/<browser>/NativeMessagingHosts/com.stowlet.capture.json
The host manifest that tells a browser where the capture helper is.
.TP
.I stowlet\-process.service
The systemd user unit that runs \fBstowlet process \-\-watch\fR.
.SH EXIT STATUS
0 when the command did what was asked; otherwise non-zero,
with one sentence on standard error that says why.
.SH SEE ALSO
.BR systemctl (1),
.BR systemd.exec (5)
)";

}  // namespace

void writeManPage(const CommandReference& program, const std::string& version, std::ostream& out) {
  // Names of commands, variables and paths are neither hyphenated (.nh) nor
  // spread out (.ad l).
  out << ".\\\" The manual page of stowlet, made from its command definitions by\n"
      << ".\\\" `stowlet manpage`.\n"
      << ".TH STOWLET 1 \"\" \"" << text(version) << "\" \"User Commands\"\n"
      << ".nh\n"
      << ".ad l\n"
      << ".SH NAME\n"
      << literal(program.name) << " \\- a personal, local archive of what you save from the web\n"
      << ".SH SYNOPSIS\n"
      << "\\fB" << literal(program.name) << "\\fR \\fICOMMAND\\fR [\\fIOPTION\\fR\\&...]\n"
      << ".SH DESCRIPTION\n"
      << text(program.description) << "\n"
      << ".PP\n"
      << "A browser extension hands each capture to the capture helper, which the\n"
      << "browser starts and which stores the capture in the library's inbox.\n"
      << "\\fBstowlet process\\fR turns waiting captures into items, with their media,\n"
      << "thumbnails and link previews; \\fBstowlet service enable\\fR keeps it running\n"
      << "in the background.\n"
      << "Every command works on the library in use, which \\fBstowlet info\\fR shows\n"
      << "(see \\fBENVIRONMENT\\fR and \\fBFILES\\fR).\n"
      << ".PP\n"
      << "Every command accepts \\fB\\-h\\fR, \\fB\\-\\-help\\fR to show its own usage.\n"
      << ".SH OPTIONS\n";
  // The program's own options are listed without the help filter that the commands' entries go
  // through, so a help option defined there appears in this section.
  for (const OptionReference& option : program.options) {
    out << ".TP\n" << optionNames(option) << "\n" << describedValue(option) << "\n";
  }
  out << ".SH COMMANDS\n";
  for (const CommandReference& command : program.commands) {
    // The path starts with the program's name, so each heading and usage line reads as a whole
    // command line.
    writeCommand(command, program.name + " " + command.name, out);
  }
  writeExamples(out);
  out << kShared;
}

}  // namespace stowlet::cli
