// What every command shares: help, the version, exit statuses, the answer to
// a mistyped command or a wrong command line, and the refusal to make a
// library where a command only means to read one.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "SeededLibrary.h"
#include "StowletProcess.h"

namespace fs = std::filesystem;
using namespace stowlet::test;

namespace {

// Checks the behaviour that commands have in common by running the built program and comparing its
// status, output and error text. Most tests are tables: each row is a command line with the text
// it must give, run in a loop under a trace that names the row. Status 2 marks a command line that
// could not be understood, and status 1 a well-formed command that could not be carried out.
// Several tests point at a library path that does not exist and check afterwards that nothing was
// created there.
struct Case {
  std::vector<std::string> args;
  std::string error;  // the whole of standard error
};

// Makes a label for failure messages, such as "list --limit ten"; the command itself is run from
// the separate arguments. No arguments give an empty label, and an empty argument cannot be seen
// in it.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

}  // namespace

TEST(CommandLineTest, VersionAndHelpNameTheProgramStowlet) {
  TempDir dir;
  // The folder is never made by the test, so the check at the end can tell whether asking for the
  // version or help created a library.
  const StowletRun version = runStowlet(dir / "library", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "stowlet 1.0\n");

  const StowletRun help = runStowlet(dir / "library", {"help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("Stowlet: a personal")) << help.out;
  EXPECT_NE(help.out.find("Usage: stowlet [OPTIONS] SUBCOMMAND"), std::string::npos) << help.out;
  for (const char* shown : {"Find and read:", "Organise:", "Captures:", "Library:", "Browser:",
                            "Exit status: 0 done; 1 failed", "list", "collection", "failures"}) {
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown;
  }

  struct HelpCase {
    std::vector<std::string> args;
    std::string usage;
    std::string option;
  };
  // Covers both ways of asking, `help X` and `X --help`, for commands and nested commands. The
  // last row asks by the alias favorite and must get the usage line of favourite.
  const HelpCase cases[] = {
      {{"help", "list"}, "Usage: stowlet list [OPTIONS]", "--cursor"},
      {{"list", "--help"}, "Usage: stowlet list [OPTIONS]", "--favourites"},
      {{"help", "collection", "create"},
       "Usage: stowlet collection create [OPTIONS] NAME",
       "--json"},
      {{"collection", "move", "--help"},
       "Usage: stowlet collection move [OPTIONS] FROM TO ID...",
       "FROM"},
      {{"help", "favorite"}, "Usage: stowlet favourite [OPTIONS] ID...", "ID"},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const StowletRun run = runStowlet(dir / "library", c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.usage), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.option), std::string::npos) << run.out;
  }
  // None of this made a library.
  EXPECT_FALSE(fs::exists(dir / "library"));
}

// A run that names one command defines that command's group alone; its help
// must be the same bytes as the help made with every command defined, for
// every command and alias (a name filed under the wrong group would leave
// its command undefined).
TEST(CommandLineTest, EachCommandRunAloneHasTheHelpOfTheWholeProgram) {
  TempDir dir;
  const StowletRun listing = runStowlet(dir / "library", {"help"});
  // The names to test are read out of this text, so there is no point in going on without it.
  ASSERT_EQ(listing.status, 0) << listing.err;
  // "  favourite, favorite   Mark items ..." under each group's heading;
  // the hidden ones are not listed.
  std::vector<std::string> names{"complete", "completion", "manpage"};
  std::istringstream lines(listing.out);
  // True while the lines being read belong to a group of commands. An unindented line ending in a
  // colon opens a group, except for "Options:", whose indented lines are not commands; a blank
  // line closes it.
  bool inGroup = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      inGroup = false;
    } else if (!line.starts_with(" ")) {
      inGroup = line != "Options:" && line.ends_with(":");
    } else if (inGroup) {
      std::istringstream words(line);
      // A trailing comma means another name for the same command follows. From "favourite,
      // favorite   Mark items" the loop takes favourite, sees the comma, takes favorite and stops
      // before the description.
      for (std::string word; words >> word;) {
        const bool more = word.ends_with(",");
        if (more) word.pop_back();
        names.push_back(word);
        if (!more) break;
      }
    }
  }
  // Guards the parsing above: had it found nothing, the loop below would pass after trying just
  // the three hidden commands. The two American spellings show that names after a comma were
  // picked up too.
  for (const char* expected : {"list", "favorite", "unfavorite", "import-bookmarks", "help"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const StowletRun whole = runStowlet(dir / "library", {"help", name});
    const StowletRun alone = runStowlet(dir / "library", {name, "--help"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(alone.status, 0) << alone.err;
    // Both runs must also exit with 0, so two equal error texts cannot pass as equal help.
    EXPECT_EQ(alone.out, whole.out);
    EXPECT_EQ(alone.err, "");
  }
  EXPECT_FALSE(fs::exists(dir / "library"));
}

TEST(CommandLineTest, UnknownCommandsSuggestTheClosestAndExitTwo) {
  TempDir dir;
  // Suggestions cover a missing letter (lst), swapped letters (serach) and a shortened name
  // (coll). The main spelling is offered, so favorit leads to favourite even though the alias
  // favorite is nearer. A slip in a nested command is reported with its parent, and `help lst`
  // answers just as lst does.
  const Case cases[] = {
      {{"lst"}, "Unknown command: lst. Did you mean list?\n"},
      {{"serach", "red"}, "Unknown command: serach. Did you mean search?\n"},
      {{"favorit", "AAAA"}, "Unknown command: favorit. Did you mean favourite?\n"},
      {{"coll"}, "Unknown command: coll. Did you mean collection?\n"},
      {{"collection", "craete", "Trips"},
       "Unknown command: collection craete. Did you mean collection create?\n"},
      {{"zzzzzz"}, "Unknown command: zzzzzz. `stowlet help` lists the commands.\n"},
      {{"help", "lst"}, "Unknown command: lst. Did you mean list?\n"},
      // Two edits make another word, not a slip.
      {{"save"}, "Unknown command: save. `stowlet help` lists the commands.\n"},
      // An option the program does not know is named as one.
      {{"-V"}, "Unknown option: -V (see `stowlet help`).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const StowletRun run = runStowlet(dir / "library", c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, "");
  }
}

TEST(CommandLineTest, WrongCommandLinesAreOneSentenceAndExitTwo) {
  // A real library with a real link id, so a row cannot fail for want of a library or an item;
  // what is left to complain about is the command line.
  SeededLibrary library;
  // Errors range from missing and unknown arguments to bad values and options that exclude each
  // other. For --jobs, 0 lies just below the range 1 to 64 and abc is no number at all, yet both
  // get the same sentence.
  const Case cases[] = {
      {{}, "Name a command; `stowlet help` lists them.\n"},
      {{"collection"},
       "Name a command after `stowlet collection`; `stowlet help collection` lists them.\n"},
      {{"show"}, "ID is required (see `stowlet help show`).\n"},
      {{"list", "--bogus"}, "Unknown option: --bogus (see `stowlet help list`).\n"},
      {{"list", "-n", "5"}, "Unknown option: -n (see `stowlet help list`).\n"},
      {{"show", kLinkID, "extra"}, "Unexpected argument: extra (see `stowlet help show`).\n"},
      {{"list", "--limit", "ten"}, "--limit takes a whole number, not ten.\n"},
      {{"list", "--trash", "--favourites"},
       "Use only one of --favourites, --trash, --board and --unsorted.\n"},
      {{"list", "--sort", "random"},
       "--sort takes newest, oldest, published, title or source, not random.\n"},
      {{"search", "--kind", "song", "red"},
       "--kind takes photo, video, link, file, visual or nonvisual, not song.\n"},
      {{"tag", kLinkID}, "Give tags to add with --add, or tags to remove with --remove.\n"},
      {{"edit", kLinkID}, "Give a new --title, new --notes, or both.\n"},
      {{"process", "--jobs", "0"},
       "--jobs takes a whole number from 1 to 64, not 0 (see `stowlet help process`).\n"},
      {{"process", "--jobs", "abc"},
       "--jobs takes a whole number from 1 to 64, not abc (see `stowlet help process`).\n"},
      {{"serve", "--port", "http"},
       "--port takes a whole number from 1 to 65535, not http (see `stowlet help serve`).\n"},
      {{"install-host", "chromium", "--library", ""},
       "--library takes a folder, not an empty path (see `stowlet help install-host`).\n"},
      {{"export", ""},
       "DIR is a new folder to export into, not an empty path (see `stowlet help export`).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const StowletRun run = runStowlet(library.root, c.args);
    EXPECT_EQ(run.status, 2);
    // Compares the whole of standard error, so a usage dump or a second line after the sentence
    // would fail.
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, "");
  }
}

TEST(CommandLineTest, CommandsThatReadRefuseAMissingLibraryAndOthersCreateIt) {
  TempDir dir;
  // Two levels are missing here, so the later check on "typo" also catches a command that makes
  // just the parent folder.
  const fs::path missing = dir / "typo" / "library";
  // Said with the command that makes one.
  const std::string refusal = "No library at " + missing.string() +
                              "; `stowlet info` creates one there, or set STOWLET_LIBRARY_PATH "
                              "to the library you meant.\n";
  // Commands that change items or collections are here as well as those that read. The ids match
  // nothing, yet the answer is about the library, so that check has to come before the item is
  // looked up.
  const std::vector<std::vector<std::string>> refusing = {
      {"list"},
      {"search", "red"},
      {"show", "AAAA"},
      {"open", "AAAA"},
      {"status"},
      {"usage"},
      {"failures"},
      {"collections"},
      {"tags"},
      {"export", (dir / "out").string()},
      {"repair"},
      {"tag", "AAAA", "--add", "x"},
      {"favourite", "AAAA"},
      {"delete", "AAAA", "--yes"},
      {"collection", "create", "Trips"},
      {"retry-failed"},
      {"retry-media", "AAAA"},
  };
  for (const auto& args : refusing) {
    SCOPED_TRACE(joined(args));
    const StowletRun run = runStowlet(missing, args);
    // The command line is well formed, so this is a failure with status 1, not a usage error with
    // status 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, refusal);
    EXPECT_FALSE(fs::exists(dir / "typo"));
  }

  // Kept outside "typo", which is deleted before each run below; the import would otherwise lose
  // its source file.
  writeFile(dir / "note.txt", "hello");
  const std::vector<std::vector<std::string>> creating = {
      {"info"}, {"process"}, {"import", (dir / "note.txt").string()}};
  for (const auto& args : creating) {
    SCOPED_TRACE(joined(args));
    // Without this the second command would find the library made by the first and prove nothing.
    // On the first round there is nothing to remove, which is not an error.
    fs::remove_all(dir / "typo");
    const StowletRun run = runStowlet(missing, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(missing / "library.sqlite"));
  }
}

TEST(CommandLineTest, InfoAndStatusCountTheItems) {
  SeededLibrary library;
  const StowletRun info = runStowlet(library.root, {"info"});
  EXPECT_EQ(info.status, 0) << info.err;
  // The count of 4 leaves out the item in the trash, which `status` reports separately. The source
  // line shows that the path reached the program through the environment.
  EXPECT_EQ(info.out, "Library: " + library.root.string() +
                          "\nLibrary source: environment (STOWLET_LIBRARY_PATH)\nSchema version: "
                          "3\nItems: 4\n");

  // Compared as text and not parsed, so the compact form and the alphabetical order of the keys
  // are checked too.
  const StowletRun infoJSON = runStowlet(library.root, {"info", "--json"});
  EXPECT_EQ(
      infoJSON.out,
      "{\"items\":4,\"library\":\"" + library.root.string() +
          "\",\"librarySource\":\"environment (STOWLET_LIBRARY_PATH)\",\"schemaVersion\":3}\n");

  const StowletRun status = runStowlet(library.root, {"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  // The counts also check the wording: "4 items" but "1 collection". The separator is a middle
  // dot, written as an escape.
  EXPECT_EQ(status.out,
            "Library: 4 items \u00B7 1 favourite \u00B7 1 in the trash \u00B7 1 collection\n"
            "Inbox: empty\n");
}
