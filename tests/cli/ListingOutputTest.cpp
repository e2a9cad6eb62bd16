// What `stowlet list`, `search` and `tags` write, through the real
// executable: ids and templates for scripts, every item to a pipe, a pager
// and colour on a terminal only, tags with their counts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "SeededLibrary.h"
#include "StowletProcess.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "support/LibraryFixture.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;
using nlohmann::json;

namespace {

// Joins a command line's arguments with single spaces, so {"list", "--ids"} becomes "list --ids".
// Nothing is quoted, so the text suits the trace messages it is used for and not a shell.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Splits text at `end` and leaves the separator out of the pieces. Text that finishes with the
// separator gives no empty last piece: "a\nb\n" gives a and b, while "a\n\nb" keeps the empty
// middle one. Empty text gives an empty vector, which is what the cases that expect no ids compare
// against.
std::vector<std::string> lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t stop = text.find(end, start);
    // Without a further separator `stop` is npos, and the huge count that results makes substr
    // take the rest of the text, so an unfinished last line is kept.
    found.push_back(text.substr(start, stop - start));
    if (stop == std::string::npos) break;
    start = stop + end.size();
  }
  return found;
}

// The start of the note on standard error that says the listing was cut short. It ends in a space,
// so that what follows it is the cursor itself.
const std::string kMore = "More items follow; add --cursor ";

// Takes the word after the note's start: from "More items follow; add --cursor abc to see them."
// it returns "abc". An empty result means that the text does not open with the note, which
// everyPage reads as the last page.
std::string cursorOf(const std::string& err) {
  if (!err.starts_with(kMore)) return "";
  return err.substr(kMore.size(), err.find(' ', kMore.size()) - kMore.size());
}

class ListingOutputTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this member is constructed anew each
  // time and a test can count on the seeded items plus what it adds itself.
  SeededLibrary library;

  StowletRun stowlet(const std::vector<std::string>& args, const StowletOptions& options = {}) {
    return runStowlet(library.root, args, options);
  }

  // The ids of the listing `args` (with --ids and --limit), page after page
  // through the cursor each page names, at most 50 pages.
  std::vector<std::string> everyPage(const std::vector<std::string>& args) {
    std::vector<std::string> ids;
    std::vector<std::string> page = args;
    // The bound ends the loop even if the pages never stop naming a cursor; the surplus ids then
    // fail the caller's comparison. The tests stay well below it: 234 items by 100 take 3 pages,
    // and 40 items by 3 take 14.
    for (int count = 0; count < 50; ++count) {
      const StowletRun run = stowlet(page);
      EXPECT_EQ(run.status, 0) << run.err;
      for (const std::string& id : lines(run.out)) ids.push_back(id);
      const std::string cursor = cursorOf(run.err);
      if (cursor.empty()) break;
      // Each page starts again from the original arguments, so the command line carries one
      // --cursor and not those of the earlier pages too.
      page = args;
      page.insert(page.end(), {"--cursor", cursor});
    }
    return ids;
  }

  // `count` more links, a minute apart, older than every seeded item; every
  // third tagged "Batch" (in that spelling) and the others "batch".
  std::vector<std::string> addLinks(int count) {
    // The store is a local of this function, so it is destroyed before the caller starts the
    // executable on the same library.
    LibraryStore store(library.root);
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
      LibraryItem item("url:https://example.org/" + std::to_string(i), SourceKind::web,
                       "Link " + std::to_string(i));
      // Each link is 60 seconds older than the one before, so the returned ids run from newest to
      // oldest. That is the order of a plain listing, and callers compare against it directly.
      item.capturedAt = 1'600'000'000 - 60.0 * i;
      item.sourceURL = "https://example.org/" + std::to_string(i);
      // Indexes 0, 3, 6 and so on get "Batch". Of five links two are spelled "Batch" and three
      // "batch", which decides the name the tags test expects.
      item.tags = {i % 3 == 0 ? "Batch" : "batch"};
      // The flag is true for items that are new to the store; the tests that change an item
      // already stored pass false. EXPECT is used because the ASSERT macros return without a
      // value, which a function returning a vector does not allow.
      EXPECT_TRUE(store.persist(item, true));
      ids.push_back(item.id);
    }
    return ids;
  }
};

}  // namespace

TEST_F(ListingOutputTest, IdsAndTemplatesWriteOneLinePerItem) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Listings run from newest to oldest and leave the trashed item to --trash. In a template the
  // two characters \t become a tab, and a field without a value writes nothing, hence the "||" for
  // a file with no URL or author. Doubled braces stand for one: "{{{tags}}} {{id}}" reads as a
  // literal brace, the field, a literal brace, then "{id}" as plain text, giving "{cars} {id}".
  const Case cases[] = {
      {{"list", "--ids"}, kVideoID + "\n" + kFileID + "\n" + kPhotoID + "\n" + kLinkID + "\n"},
      {{"search", "red", "--ids"}, kPhotoID + "\n" + kLinkID + "\n"},
      {{"list", "--trash", "--ids"}, kTrashedID + "\n"},
      {{"list", "--favourites", "--format", "{short} {kind} {title} {source} {date}"},
       "AAAA0002 photo A red bicycle by the sea @someone 2023-11-16\n"},
      {{"list", "--kind", "file", "--format", "{id}\\t{captured}|{url}|{author}"},
       kFileID + "\t2023-11-17 05:46||\n"},
      {{"search", "car", "--format", "{{{tags}}} {{id}} {url}"},
       "{cars} {id} https://example.com/red-car\n"},
      // Nothing listed is nothing written, for a script to read.
      {{"search", "nothing-like-this", "--ids"}, ""},
      {{"search", "nothing-like-this", "--format", "{id}"}, ""},
      {{"search", "nothing-like-this"}, "Nothing matches.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const StowletRun run = stowlet(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Standard error stays empty even when nothing matches, since "Nothing matches." belongs to
    // the output and is not an error.
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(ListingOutputTest, AWrongTemplateOrAMixOfFormsIsAUsageError) {
  // The tail shared by the unknown-field errors. The comparison is with the whole of standard
  // error, so a new template field, or a new order of them, has to be made here as well.
  const std::string fields =
      "the fields are {id}, {short}, {title}, {kind}, {source}, {url}, {captured}, {date}, "
      "{published}, {author}, {tags}.\n";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Field names are matched with their case, so {ID} is unknown although {id} exists. A tag made
  // of blanks counts as empty. Each of these exits with 2 and writes nothing to standard output,
  // so a script never takes part of a listing for a result.
  const Case cases[] = {
      {{"list", "--format", "{id} {name}"}, "--format has no field {name}; " + fields},
      {{"search", "red", "--format", "{ID}"}, "--format has no field {ID}; " + fields},
      {{"list", "--format", "{id"}, "--format has a { without its }; write {{ for a brace.\n"},
      {{"list", "--format", "id}"}, "--format has a } without its {; write }} for a brace.\n"},
      {{"list", "--ids", "--json"}, "Use only one of --json, --ids and --format.\n"},
      {{"search", "red", "--format", "{id}", "--ids"},
       "Use only one of --json, --ids and --format.\n"},
      {{"list", "--tag", " "}, "--tag takes a tag, not an empty text.\n"},
      {{"list", "--color", "sometimes"}, "--color takes never, auto or always, not sometimes.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const StowletRun run = stowlet(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, "");
  }
  // The template is the command line's fault even where there is no library.
  const StowletRun nowhere = runStowlet(library.dir / "none", {"list", "--format", "{name}"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.err, "--format has no field {name}; " + fields);
}

TEST_F(ListingOutputTest, APipeGetsEveryItemUnlessALimitIsGiven) {
  // With the four seeded items outside the trash this makes 234, well above the hundred that a
  // terminal shows without a pager, so a cap applied to pipes by mistake would show in the count.
  const std::vector<std::string> added = addLinks(230);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "--ids"},
                                               {"list", "--json"},
                                               {"list"},
                                               {"search", "link", "--ids"}}) {
    SCOPED_TRACE(joined(args));
    StowletOptions paging;
    // This pager marks each line that goes through it, so a single "paged:" in the output proves
    // that a pager ran.
    paging.env["PAGER"] = "sed s/^/paged:/";
    const StowletRun run = stowlet(args, paging);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> listed = lines(run.out);
    // The search matches the titles "Link 0" to "Link 229" and none of the seeded items, hence 230
    // against 234.
    EXPECT_EQ(listed.size(), args[0] == "search" ? 230u : 234u);
    EXPECT_EQ(run.err, "");  // nothing held back, so no cursor
    // No pager between the command and a pipe, whatever PAGER says.
    EXPECT_EQ(run.out.find("paged:"), std::string::npos);
    // The size check keeps the plain {"list"} case from reading past its one argument. The search
    // case has its query in second place and is passed over; for the listing, the oldest link has
    // to come last.
    if (args.size() > 1 && args[1] == "--ids") {
      EXPECT_EQ(listed.back(), added.back());
    }
  }

  // A limit still pages, and the pages meet without a gap or an overlap.
  EXPECT_EQ(everyPage({"list", "--ids", "--limit", "100"}), lines(stowlet({"list", "--ids"}).out));
}

TEST_F(ListingOutputTest, ATerminalPagesEverythingOrShowsAHundredWithoutAPager) {
  // 150 links and the four seeded items make the 154 lines of an unlimited listing.
  addLinks(150);
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::size_t lines;  // item lines shown
    bool paged;
    bool cursor;
  };
  // A real pager gets everything and no cursor is named. With --no-pager, or with PAGER empty or
  // "cat", the listing stops at 100 and the note follows. An explicit limit holds under a pager
  // too, so 7 items come with both pager and note. The tags are two lines, because "Batch" and
  // "batch" count as one tag beside "cars".
  const Case cases[] = {
      {{"list"}, {{"PAGER", "sed s/^/paged:/"}}, 154, true, false},
      {{"list", "--ids"}, {{"PAGER", "sed s/^/paged:/"}}, 154, true, false},
      {{"list", "--no-pager"}, {{"PAGER", "sed s/^/paged:/"}}, 100, false, true},
      {{"list"}, {{"PAGER", "cat"}}, 100, false, true},
      {{"list"}, {{"PAGER", ""}}, 100, false, true},
      {{"list", "--limit", "7"}, {{"PAGER", "sed s/^/paged:/"}}, 7, true, true},
      {{"tags"}, {{"PAGER", "sed s/^/paged:/"}}, 2, true, false},
      // No PAGER and no less to page with: printed, not lost.
      {{"list"}, {{"PATH", "/nonexistent"}}, 100, false, true},
  };
  for (const Case& c : cases) {
    // The trace reads the first variable of the case, so each case has to set at least one;
    // begin() of an empty map must not be dereferenced.
    SCOPED_TRACE(joined(c.args) + " " + c.env.begin()->first + "=" + c.env.begin()->second);
    const TerminalRun run = runOnTerminal(library.root, c.args, {}, c.env);
    EXPECT_EQ(run.status, 0) << run.screen;
    std::size_t items = 0, paged = 0;
    bool cursor = false;
    // A terminal turns each newline into a carriage return and a newline, so the screen is split
    // at both.
    for (const std::string& line : lines(run.screen, "\r\n")) {
      // The note is recognised at the start of a line and not counted as an item. Had it gone
      // through the pager it would start with "paged:" and raise the item count instead.
      if (line.starts_with(kMore)) {
        cursor = true;
      } else if (!line.empty()) {
        ++items;
        paged += line.starts_with("paged:");
      }
    }
    EXPECT_EQ(items, c.lines);
    // Either each item line carries the pager's mark or none does; a partly paged listing fails.
    EXPECT_EQ(paged, c.paged ? c.lines : 0);
    EXPECT_EQ(cursor, c.cursor);
  }
}

// The note that more items follow goes to standard error, which on a
// terminal is the pager's screen too: it is written once the pager is done,
// so it stands whole after the listing however slowly the pager starts.
TEST_F(ListingOutputTest, TheNoteThatMoreFollowComesAfterAPagedListing) {
  // 24 items against a limit of 7 leave more to follow, so the note has to appear.
  addLinks(20);
  const TerminalRun run = runOnTerminal(library.root, {"list", "--limit", "7"}, {},
                                        {{"PAGER", "sleep 0.3; sed s/^/paged:/"}});
  EXPECT_EQ(run.status, 0) << run.screen;
  std::vector<std::string> shown;
  for (const std::string& line : lines(run.screen, "\r\n")) {
    if (!line.empty()) shown.push_back(line);
  }
  // This has to stop the test on failure, because the checks below index the seven items and the
  // note after them.
  ASSERT_EQ(shown.size(), 8u) << run.screen;
  for (std::size_t i = 0; i < 7; ++i) EXPECT_TRUE(shown[i].starts_with("paged:")) << shown[i];
  EXPECT_TRUE(shown[7].starts_with(kMore)) << run.screen;
  EXPECT_TRUE(shown[7].ends_with(" to see them.")) << run.screen;
}

TEST_F(ListingOutputTest, LeavingThePagerEarlyEndsTheListingQuietly) {
  // More than a pipe holds, so that writes go on after the pager is gone.
  addLinks(400);
  // The pager exits after three lines while most of the 404 are still to be written, so the
  // command writes to a pipe that nobody reads. It has to take that as a normal end and exit with
  // 0.
  const TerminalRun run =
      runOnTerminal(library.root, {"list", "--json"}, {}, {{"PAGER", "head -n 3"}});
  EXPECT_EQ(run.status, 0) << run.screen;
  // An error message about the broken pipe would land on the same screen and make a fourth line.
  EXPECT_EQ(lines(run.screen, "\r\n").size(), 3u) << run.screen;
}

TEST_F(ListingOutputTest, ColourOnATerminalOnlyUnlessAskedFor) {
  // The short id as the listing colours it: the escape for yellow, the id, then the reset.
  const std::string colouredID = "\033[33mAAAA0002\033[0m";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool terminal;
    bool colour;
  };
  // --color=always wins over both a pipe and NO_COLOR, while the automatic choice gives way to a
  // pipe, to NO_COLOR and to a dumb terminal.
  const Case cases[] = {
      {{"list", "--favourites"}, {}, true, true},
      {{"list", "--favourites"}, {{"NO_COLOR", "1"}}, true, false},
      {{"list", "--favourites"}, {{"NO_COLOR", ""}}, true, false},  // any value, even none
      {{"list", "--favourites"}, {{"TERM", "dumb"}}, true, false},
      {{"list", "--favourites", "--color=never"}, {}, true, false},
      {{"list", "--favourites", "--color", "auto"}, {}, false, false},
      {{"list", "--favourites"}, {}, false, false},
      {{"list", "--favourites", "--color=always"}, {}, false, true},
      {{"list", "--favourites", "--color=always"}, {{"NO_COLOR", "1"}}, false, true},
      {{"search", "bicycle", "--color=always"}, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args) + (c.terminal ? " on a terminal" : " to a pipe"));
    std::map<std::string, std::string> env = c.env;
    // An empty PAGER keeps a pager out of the terminal cases, so the screen holds what the command
    // itself wrote.
    env["PAGER"] = "";
    std::string shown;
    if (c.terminal) {
      const TerminalRun run = runOnTerminal(library.root, c.args, {}, env);
      EXPECT_EQ(run.status, 0) << run.screen;
      shown = run.screen;
    } else {
      StowletOptions options;
      options.env = env;
      const StowletRun run = stowlet(c.args, options);
      EXPECT_EQ(run.status, 0) << run.err;
      shown = run.out;
    }
    // Both outcomes look for text that has to be there, so an empty listing cannot pass as one
    // without colour.
    EXPECT_NE(shown.find(c.colour ? colouredID : "AAAA0002  2023-11-16  photo  A red bicycle"),
              std::string::npos)
        << shown;
    // One escape character anywhere is enough to count as coloured, so the plain cases rule out
    // colour in the other fields too.
    EXPECT_EQ(shown.find('\033') != std::string::npos, c.colour) << shown;
  }
  // Colour never touches what scripts read, and show colours the same fields.
  EXPECT_EQ(stowlet({"list", "--ids", "--color=always"}).out.find('\033'), std::string::npos);
  const StowletRun show = stowlet({"show", "AAAA0002", "--color=always"});
  EXPECT_NE(show.out.find("Id: \033[33m" + kPhotoID + "\033[0m\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("Saved: \033[32m2023-11-16 02:00\033[0m\n"), std::string::npos)
      << show.out;
}

TEST_F(ListingOutputTest, ListByTagFindsEveryItemOfItInAnyLetterCase) {
  const std::vector<std::string> added = addLinks(40);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> ids;
  };
  // The tag is trimmed and compared without regard to case. In the last case the oldest links are
  // 39, tagged "Batch", and 38, tagged "batch", so one query has to find both spellings.
  const Case cases[] = {
      {{"list", "--tag", "cars"}, {kLinkID}},
      {{"list", "--tag", " CARS "}, {kLinkID}},
      {{"list", "--tag", "car"}, {}},  // a whole tag, not its start
      {{"list", "--tag", "cars", "--favourites"}, {}},
      {{"search", "red", "--tag", "cars"}, {kLinkID}},
      {{"list", "--tag", "batch", "--sort", "oldest", "--limit", "2"}, {added[39], added[38]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--ids");
    const StowletRun run = stowlet(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out), c.ids);
  }
  EXPECT_EQ(stowlet({"list", "--tag", "nothing"}).out, "No items.\n");

  // Pages of a tag, three at a time, list it whole and in order.
  EXPECT_EQ(everyPage({"list", "--tag", "Batch", "--ids", "--limit", "3"}), added);
}

TEST_F(ListingOutputTest, TagsCountsItemsPerTagInAnyLetterCase) {
  EXPECT_EQ(stowlet({"tags"}).out, "cars (1 item)\n");
  addLinks(5);  // Batch, batch, batch, Batch, batch
  {
    LibraryStore store(library.root);
    // The result is dereferenced unchecked, which relies on the seeded library holding this item.
    LibraryItem photo = *store.item(kPhotoID);
    photo.tags = {"cars", "Bikes", "bikes"};  // one item counts once per tag
    ASSERT_TRUE(store.persist(photo, false));
    LibraryItem trashed = *store.item(kTrashedID);
    // The tag exists on a trashed item alone, so it must be missing from the plain counts and turn
    // up with --trash.
    trashed.tags = {"old"};
    ASSERT_TRUE(store.persist(trashed, false));
  }
  const StowletRun run = stowlet({"tags"});
  // "batch" has three of the five links, so it beats "Batch". The order ignores case as well: by
  // bytes, "Bikes" would come before "batch".
  EXPECT_EQ(run.status, 0) << run.err;
  // Named as most of its items spell it.
  EXPECT_EQ(run.out, "batch (5 items)\nBikes (1 item)\ncars (2 items)\n");
  const StowletRun asJSON = stowlet({"tags", "--json"});
  EXPECT_EQ(asJSON.out,
            "{\"count\":5,\"tag\":\"batch\"}\n{\"count\":1,\"tag\":\"Bikes\"}\n"
            "{\"count\":2,\"tag\":\"cars\"}\n");
  EXPECT_EQ(stowlet({"tags", "--trash"}).out, "old (1 item)\n");

  // A second library whose one tagged item, the link with "cars", loses its tag below, so that no
  // tags are left to count.
  SeededLibrary empty;
  {
    LibraryStore store(empty.root);
    LibraryItem link = *store.item(kLinkID);
    link.tags.clear();
    ASSERT_TRUE(store.persist(link, false));
  }
  EXPECT_EQ(runStowlet(empty.root, {"tags"}).out,
            "No tags yet; `stowlet tag ID --add TAG` adds one.\n");
  // The hint is for people; with --json an empty result writes nothing, so a script reads no rows.
  EXPECT_EQ(runStowlet(empty.root, {"tags", "--json"}).out, "");
}
