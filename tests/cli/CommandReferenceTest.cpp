// The completion scripts and the manual page that the build makes from the
// command definitions, tried in real shells and a real formatter, and
// `stowlet --version`.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "SeededLibrary.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "library/CollectionEdits.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// Runs the built files through the programs that will read them: bash and zsh for the completion
// scripts, groff and man for the manual page. The expected command names come from the
// executable's own `--help`, which helpCommands parses, so a new command has to show up in each
// output without a change here. Shell scripts are put together as strings, quoted by shellQuoted
// and run with runCommand, and their output is searched or split into words. kBuilt is the folder
// that holds the generated files, so the build must have made them before these tests run.
const fs::path kBuilt = builtExecutable("cli");

// Inside single quotes the shell takes every character literally, so only the single quote itself
// needs care: it closes the quotes, adds an escaped quote and opens them again. `it's` becomes
// `'it'\''s'`. The result can be quoted once more, which bashCompletes relies on when it passes a
// whole script to `bash -c`.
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
    // A blank line ends a group, so indented text after it is not taken for commands until the
    // next heading.
    if (line.empty()) {
      listing = false;
    } else if (line[0] != ' ') {
      // A group's heading; the options are not commands.
      listing = line.back() == ':' && line != "Options:";
    } else if (listing) {
      // The name runs from the first non-blank to a space or comma: `  favourite, favorite  Mark`
      // would give `favourite`. With neither behind it, the length is cut to the rest of the line.
      const std::size_t start = line.find_first_not_of(' ');
      names.push_back(line.substr(start, line.find_first_of(" ,", start) - start));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) list.push_back(line);
  }
  return list;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream in(text);
  for (std::string word; in >> word;) list.push_back(word);
  return list;
}

// What the bash completion offers for the typed `line` (the last word is the
// one being completed), run in `folder` with the built stowlet first on the
// path and `library` as its library (by default one that is not there).
std::vector<std::string> bashCompletes(const std::string& line, const fs::path& folder,
                                       const fs::path& library = "/nonexistent/library") {
  std::vector<std::string> typed = words(line);
  if (line.back() == ' ') typed.push_back("");
  std::string script = "export PATH=" + shellQuoted(kBuilt.string()) +
                       ":\"$PATH\" STOWLET_LIBRARY_PATH=" + shellQuoted(library.string()) +
                       " && source " + shellQuoted((kBuilt / "stowlet.bash").string()) + " && cd " +
                       shellQuoted(folder.string()) + " && COMP_WORDS=(";
  for (const std::string& word : typed) script += shellQuoted(word) + " ";
  script += ") && COMP_CWORD=" + std::to_string(typed.size() - 1) +
            " && _stowlet && printf '%s\\n' \"${COMPREPLY[@]}\"";
  return lines(runCommand("bash --norc --noprofile -c " + shellQuoted(script)));
}

// What zsh's completion offers when `line` and a Tab are typed at its prompt:
// an interactive zsh on a pseudo-terminal (zpty) with the completion system
// and the built _stowlet, whose compadd writes down every match before adding
// it. The built stowlet is first on the path, with `library` as its library.
std::vector<std::string> zshCompletes(const std::string& line, const fs::path& library) {
  TempDir work;
  writeFile(work / "setup.zsh",
            "PS1='' PROMPT='' RPROMPT=''\n"
            "fpath=(" +
                shellQuoted(kBuilt.string()) +
                " $fpath)\n"
                "autoload -Uz compinit && compinit -u -d " +
                shellQuoted((work / "dump").string()) +
                "\n"
                "zstyle ':completion:*' menu no\n"
                // Calls that only ask for matches (-O, -A, -D) pass through.
                "compadd() {\n"
                "  if (( ${@[(I)-[OAD]]} )); then builtin compadd \"$@\"; return; fi\n"
                "  local -a found\n"
                "  builtin compadd -O found \"$@\"\n"
                "  (( $#found )) && print -rl -- \"${found[@]}\" >>" +
                shellQuoted((work / "hits").string()) +
                "\n"
                "  builtin compadd \"$@\"\n"
                "}\n"
                "_harness_done() { : >" +
                shellQuoted((work / "done").string()) +
                " }\n"
                "bindkey '^I' complete-word\n"
                "zle-line-init() { comppostfuncs=(_harness_done) }\n"
                "zle -N zle-line-init\n");
  writeFile(work / "run.zsh",
            "zmodload zsh/zpty || exit 3\n"
            "zpty -b session zsh -f -i\n"
            "zpty -w session \"source \"" +
                shellQuoted((work / "setup.zsh").string()) +
                "\n"
                "zpty -w -n session \"$1\"$'\\t'\n"
                "for i in {1..200}; do [[ -e " +
                shellQuoted((work / "done").string()) +
                " ]] && break; sleep 0.025; done\n"
                "zpty -d session\n");
  const std::string command = "PATH=" + shellQuoted(kBuilt.string()) +
                              ":\"$PATH\" STOWLET_LIBRARY_PATH=" + shellQuoted(library.string()) +
                              " zsh -f " + shellQuoted((work / "run.zsh").string()) + " " +
                              shellQuoted(line);
  runCommand(command);
  EXPECT_TRUE(fs::exists(work / "done")) << "no completion ran for " << line;
  return fs::exists(work / "hits") ? lines(readFile(work / "hits")) : std::vector<std::string>{};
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
      // Collections, not files; there are none without a library.
      {"stowlet import --collection ", {}},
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

// The values that come from the library, and the options' own, offered by
// both shells from the same definitions.
class LibraryCompletionTest : public ::testing::Test {
 protected:
  SeededLibrary library;

  void SetUp() override {
    LibraryStore store(library.root);
    CollectionEdits(store).createCollection("Day trips");
  }

  struct Case {
    std::string line;
    std::vector<std::string> offered;  // as the shell inserts them, in any order
  };

  std::vector<Case> cases() const {
    return {
        {"stowlet show AAAA", {kLinkID, kPhotoID}},
        {"stowlet show aaaa0002", {kPhotoID}},
        {"stowlet favourite CC", {kVideoID}},
        {"stowlet open ", {kVideoID, kFileID, kPhotoID, kLinkID}},  // the newest
        {"stowlet collection add Trips BB", {kFileID, kTrashedID}},
        {"stowlet show ZZZZ", {}},
        {"stowlet list --collection T", {"Trips"}},
        {"stowlet list --collection=T", {"Trips"}},
        {"stowlet list --sort=t", {"title"}},
        {"stowlet collection rename tr", {"Trips"}},
        {"stowlet collection move Trips D", {"Day\\ trips"}},
        {"stowlet list --tag ", {"cars"}},
        {"stowlet tag AAAA0001 --remove c", {"cars"}},
        {"stowlet list --sort o", {"oldest"}},
        {"stowlet search --kind v", {"video", "visual"}},
        {"stowlet list --color a", {"auto", "always"}},
        {"stowlet help coll", {"collections", "collection"}},
        {"stowlet help collection m", {"move"}},
        {"stowlet tags --j", {"--json"}},
    };
  }
};

TEST_F(LibraryCompletionTest, BashOffersTheLibrarysValuesAndTheOptionsChoices) {
  TempDir dir;
  writeFile(dir / "Trips.txt", "");  // never offered where a collection is meant
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.line);
    // bash splits --option=value at "=" into three words.
    std::string line = c.line;
    if (const std::size_t equals = line.find('='); equals != std::string::npos) {
      line.replace(equals, 1, " = ");
    }
    std::vector<std::string> offered = bashCompletes(line, dir.path(), library.root);
    std::vector<std::string> expected = c.offered;
    std::sort(offered.begin(), offered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offered, expected);
  }
}

TEST_F(LibraryCompletionTest, ZshOffersTheLibrarysValuesAndTheOptionsChoices) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.line);
    // zsh matches the letter case typed; its matches are unquoted.
    if (c.line == "stowlet show aaaa0002" || c.line == "stowlet collection rename tr") continue;
    std::vector<std::string> offered = zshCompletes(c.line, library.root);
    std::vector<std::string> expected = c.offered;
    for (std::string& value : expected) {
      if (value == "Day\\ trips") value = "Day trips";
    }
    std::sort(offered.begin(), offered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offered, expected);
  }
}

TEST_F(LibraryCompletionTest, CompleteIsBoundedAndQuietWithoutALibrary) {
  {
    LibraryStore store(library.root);
    for (int i = 0; i < 150; ++i) {
      LibraryItem item("url:https://example.org/" + std::to_string(i), SourceKind::web,
                       "Link " + std::to_string(i));
      item.tags = {"tag" + std::to_string(i)};
      ASSERT_TRUE(store.persist(item, true));
    }
  }
  const std::string stowlet = builtExecutable("cli/stowlet").string();
  const auto offered = [&](const fs::path& root, const std::string& args) {
    return lines(runCommand("STOWLET_LIBRARY_PATH=" + shellQuoted(root.string()) + " " + stowlet +
                            " complete " + args + " 2>&1"));
  };
  EXPECT_EQ(offered(library.root, "ids").size(), 64u);
  EXPECT_EQ(offered(library.root, "tags").size(), 64u);
  EXPECT_EQ(offered(library.root, "tags -- tag14").size(), 11u);  // tag14, tag140 to tag149
  // An id comes with its title, for the shells that show one.
  EXPECT_EQ(offered(library.root, "ids AAAA0001"),
            std::vector<std::string>{kLinkID + "\tRed car review"});

  TempDir dir;
  for (const char* kind : {"ids", "collections", "tags"}) {
    SCOPED_TRACE(kind);
    const int status =
        std::system(("STOWLET_LIBRARY_PATH=" + (dir / "none").string() + " " + stowlet +
                     " complete " + kind + " x >" + (dir / "out").string() + " 2>&1")
                        .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(dir / "out"), "");
    EXPECT_FALSE(fs::exists(dir / "none"));
  }
}

TEST(CommandReferenceTest, BashOffersEveryCommandOfTheHelp) {
  TempDir dir;
  const std::vector<std::string> commands = helpCommands("");
  // Without this, a help text that no longer parses could give an empty list, and two empty lists
  // would compare equal.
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
    // The newline in front ties the name to the start of an entry; without it `hide:` would also
    // be found inside `unhide:`.
    EXPECT_NE(output.find("\n" + name + ":"), std::string::npos) << name << "\n" << output;
  }
  EXPECT_NE(output.find("\nenable:Start the processor"), std::string::npos) << output;
  EXPECT_EQ(output.find("manpage"), std::string::npos) << output;
  // `zsh -n` only parses the script, which also covers branches that the run above never reached.
  EXPECT_EQ(std::system(("zsh -n " + shellQuoted((kBuilt / "_stowlet").string())).c_str()), 0);
}

TEST(CommandReferenceTest, ManPageRendersWithoutWarningsAndShowsEveryCommand) {
  TempDir dir;
  const std::string page = shellQuoted((kBuilt / "stowlet.1").string());
  const std::string errors = shellQuoted((dir / "errors").string());
  // `-ww` turns on all warnings and `-z` drops the formatted output. Warnings need not change the
  // exit status, so the error file must be empty as well.
  EXPECT_EQ(std::system(("groff -man -ww -z -Tutf8 " + page + " 2>" + errors).c_str()), 0);
  EXPECT_EQ(readFile(dir / "errors"), "");
  // The wide MANWIDTH keeps long synopsis lines whole for the searches below, and `col -b` removes
  // the backspaces used for bold and underline. The redirection belongs to man alone and empties
  // the error file before it is used again.
  const std::string text =
      runCommand("MANWIDTH=200 man --warnings -E ascii -l " + page + " 2>" + errors + " | col -b");
  EXPECT_EQ(readFile(dir / "errors"), "");
  for (const std::string& name : helpCommands("")) {
    // The newline and the three spaces demand the name at the start of a line with that indent, so
    // a mention within a sentence does not count.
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

// Each example's stowlet commands exist and take the options it gives them,
// so that an example cannot fall behind the commands.
TEST(CommandReferenceTest, ManPageExamplesUseRealCommandsAndOptions) {
  const std::string page = shellQuoted((kBuilt / "stowlet.1").string());
  const std::string text = runCommand("MANWIDTH=300 man -E ascii -l " + page + " | col -b");
  const std::size_t start = text.find("\nEXAMPLES\n");
  ASSERT_NE(start, std::string::npos) << text;
  const std::string section = text.substr(start, text.find("\nENVIRONMENT\n") - start);
  const std::string stowlet = builtExecutable("cli/stowlet").string();
  std::size_t commands = 0;
  for (const std::string& line : lines(section)) {
    if (!line.starts_with("       stowlet ")) continue;
    std::size_t at = 0;
    while ((at = line.find("stowlet ", at)) != std::string::npos) {
      std::vector<std::string> typed = words(line.substr(at + 8, line.find('|', at) - at - 8));
      at += 8;
      SCOPED_TRACE(line);
      ASSERT_FALSE(typed.empty());
      // The command: its name, and a subcommand's when it has them.
      std::string command = typed[0];
      if (typed.size() > 1) {
        const std::vector<std::string> subcommands = helpCommands(command);
        if (std::find(subcommands.begin(), subcommands.end(), typed[1]) != subcommands.end()) {
          command += " " + typed[1];
        }
      }
      const std::string help = runCommand(stowlet + " help " + command + " 2>&1");
      ASSERT_NE(help.find("\nUsage: stowlet " + command + " "), std::string::npos) << help;
      for (const std::string& word : typed) {
        if (!word.starts_with("--")) continue;
        const std::string option = word.substr(0, word.find('='));
        EXPECT_NE(help.find("  " + option + " "), std::string::npos) << option << "\n" << help;
      }
      ++commands;
    }
  }
  EXPECT_GE(commands, 5u) << section;
}

TEST(CommandReferenceTest, VersionComesFromTheProject) {
  EXPECT_EQ(runCommand(builtExecutable("cli/stowlet").string() + " --version"), "stowlet 1.0\n");
}

}  // namespace
