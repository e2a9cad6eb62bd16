// The completion scripts and the manual page that the build makes from the
// command definitions, tried in real shells and a real formatter, and
// `stowlet --version`.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet::test;

namespace {

const fs::path kBuilt = builtExecutable("cli");

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The visible subcommands of `stowlet ARGS`, as its own help lists them in
// every group (an alias after a comma left out), in name order.
std::vector<std::string> helpCommands(const std::string& arguments) {
  const std::string help =
      runCommand(builtExecutable("cli/stowlet").string() + " " + arguments + " --help");
  std::vector<std::string> names;
  std::istringstream lines(help);
  std::string line;
  bool listing = false;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      listing = false;
    } else if (line[0] != ' ') {
      // A group's heading; the options are not commands.
      listing = line.back() == ':' && line != "Options:";
    } else if (listing) {
      const std::size_t start = line.find_first_not_of(' ');
      names.push_back(line.substr(start, line.find_first_of(" ,", start) - start));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream in(text);
  for (std::string word; in >> word;) list.push_back(word);
  return list;
}

// What the bash completion offers for the typed `line` (the last word is the
// one being completed), run in `folder`.
std::vector<std::string> bashCompletes(const std::string& line, const fs::path& folder) {
  std::vector<std::string> typed = words(line);
  if (line.back() == ' ') typed.push_back("");
  std::string script = "source " + shellQuoted((kBuilt / "stowlet.bash").string()) + " && cd " +
                       shellQuoted(folder.string()) + " && COMP_WORDS=(";
  for (const std::string& word : typed) script += shellQuoted(word) + " ";
  script += ") && COMP_CWORD=" + std::to_string(typed.size() - 1) +
            " && _stowlet && printf '%s\\n' \"${COMPREPLY[@]}\"";
  return words(runCommand("bash --norc --noprofile -c " + shellQuoted(script)));
}

TEST(CommandReferenceTest, BashCompletesCommandsOptionsAndValues) {
  TempDir dir;
  writeFile(dir / "photo.jpg", "");
  writeFile(dir / "notes.txt", "");
  const struct {
    std::string line;
    std::vector<std::string> offered;
  } cases[] = {
      {"stowlet ins", {"install-host"}},
      {"stowlet --ver", {"--version"}},
      {"stowlet service ", {"enable", "disable", "status"}},
      {"stowlet service st", {"status"}},
      {"stowlet process --", {"--help", "--jobs", "--watch", "--per-host", "--host-gap"}},
      {"stowlet process --jobs ", {}},
      {"stowlet process --jobs 2 --w", {"--watch"}},
      {"stowlet install-host br", {"brave"}},
      {"stowlet install-host --library ph", {"photo.jpg"}},
      // bash splits --library=ph at "=".
      {"stowlet install-host --library = ph", {"photo.jpg"}},
      {"stowlet install-host --library =", {"notes.txt", "photo.jpg"}},
      {"stowlet install-host --library = photo.jpg ch", {"chrome", "chromium"}},
      {"stowlet install-host chromium ", {}},
      {"stowlet uninstall-host ch", {"chrome", "chromium"}},
      {"stowlet import ph", {"photo.jpg"}},
      {"stowlet import photo.jpg no", {"notes.txt"}},
      {"stowlet import --collection ", {"notes.txt", "photo.jpg"}},
      {"stowlet manpa", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> offered = bashCompletes(c.line, dir.path());
    // Files come in the order of the folder.
    if (c.offered.size() > 1 && c.offered.front() == "notes.txt") {
      std::sort(offered.begin(), offered.end());
    }
    EXPECT_EQ(offered, c.offered);
  }
}

TEST(CommandReferenceTest, BashOffersEveryCommandOfTheHelp) {
  TempDir dir;
  const std::vector<std::string> commands = helpCommands("");
  ASSERT_GT(commands.size(), 10u);
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(sorted(bashCompletes("stowlet ", dir.path())), commands);
  EXPECT_EQ(sorted(bashCompletes("stowlet service ", dir.path())), helpCommands("service"));
}

TEST(CommandReferenceTest, ZshLoadsTheCompletionAndDescribesEveryCommand) {
  // compinit finds the function by its #compdef line; _describe and
  // _arguments stand in for the completion system's own, which only run
  // inside a completion widget, and show what they were given.
  TempDir dir;
  const std::string script = "fpath=(" + shellQuoted(kBuilt.string()) +
                             " $fpath)\n"
                             "autoload -Uz compinit && compinit -u -d " +
                             shellQuoted((dir / "zcompdump").string()) +
                             "\n"
                             "print -r -- \"registered: $_comps[stowlet]\"\n"
                             "_describe() { print -rl -- \"${(@P)4}\" }\n"
                             "_arguments() { state=command; return 1 }\n"
                             "autoload -Uz _stowlet && _stowlet\n"
                             "_stowlet_service\n";
  const std::string output = runCommand("zsh -f -c " + shellQuoted(script));
  EXPECT_NE(output.find("registered: _stowlet\n"), std::string::npos) << output;
  for (const std::string& name : helpCommands("")) {
    EXPECT_NE(output.find("\n" + name + ":"), std::string::npos) << name << "\n" << output;
  }
  EXPECT_NE(output.find("\nenable:Start the processor"), std::string::npos) << output;
  EXPECT_EQ(output.find("manpage"), std::string::npos) << output;
  EXPECT_EQ(std::system(("zsh -n " + shellQuoted((kBuilt / "_stowlet").string())).c_str()), 0);
}

TEST(CommandReferenceTest, ManPageRendersWithoutWarningsAndShowsEveryCommand) {
  TempDir dir;
  const std::string page = shellQuoted((kBuilt / "stowlet.1").string());
  const std::string errors = shellQuoted((dir / "errors").string());
  EXPECT_EQ(std::system(("groff -man -ww -z -Tutf8 " + page + " 2>" + errors).c_str()), 0);
  EXPECT_EQ(readFile(dir / "errors"), "");
  const std::string text =
      runCommand("MANWIDTH=200 man --warnings -E ascii -l " + page + " 2>" + errors + " | col -b");
  EXPECT_EQ(readFile(dir / "errors"), "");
  for (const std::string& name : helpCommands("")) {
    EXPECT_NE(text.find("\n   stowlet " + name), std::string::npos) << name << "\n" << text;
  }
  for (const std::string& name : helpCommands("service")) {
    EXPECT_NE(text.find("\n   stowlet service " + name), std::string::npos) << name;
  }
  EXPECT_NE(text.find("stowlet install-host [--library PATH] BROWSER"), std::string::npos) << text;
  EXPECT_NE(text.find("One of: chrome, chromium, brave, edge, vivaldi."), std::string::npos);
  EXPECT_NE(text.find("STOWLET_LIBRARY_PATH"), std::string::npos);

  // The installed page is the same, compressed.
  EXPECT_EQ(runCommand("gzip -dc " + shellQuoted((kBuilt / "stowlet.1.gz").string())),
            readFile(kBuilt / "stowlet.1"));
}

TEST(CommandReferenceTest, VersionComesFromTheProject) {
  EXPECT_EQ(runCommand(builtExecutable("cli/stowlet").string() + " --version"), "stowlet 1.0\n");
}

}  // namespace
