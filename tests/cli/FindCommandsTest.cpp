// `stowlet list`, `search`, `show` and `open` through the real executable
// on a seeded library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "SeededLibrary.h"
#include "StowletProcess.h"
#include "database/ItemUpdates.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "support/LibraryFixture.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;
using nlohmann::json;

namespace {

// Labels a case in failure traces. Nothing is quoted, and an empty list gives an empty label, as
// for the unfiltered pass of the visual and nonvisual test.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// The ids of a JSON Lines listing, checking that each line is an item record.
std::vector<std::string> listedIDs(const std::string& lines) {
  // Ids keep the order of the lines, so comparing the result with an expected list checks the
  // sorting too. Empty output gives an empty list.
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    // A line that is not JSON makes parse throw, which GoogleTest reports as a failure of the
    // running test.
    const json record = json::parse(lines.substr(start, end - start));
    EXPECT_TRUE(record.is_object());
    for (const char* key : {"id", "dedupeKey", "source", "title", "text", "capturedAt",
                            "attachments", "tags", "notes", "collectionIDs", "isFavourite"}) {
      // EXPECT rather than ASSERT, so that one run names every missing key.
      EXPECT_TRUE(record.contains(key)) << key;
    }
    ids.push_back(record["id"].get<std::string>());
    start = end + 1;
  }
  return ids;
}

// stowlet() passes this test's library root on every call, so a test names only the command and
// its arguments. OpenCommandTest derives from this class to reuse the library and adds a
// replacement for the desktop's opener.
class FindCommandsTest : public ::testing::Test {
 protected:
  SeededLibrary library;

  StowletRun stowlet(const std::vector<std::string>& args, const StowletOptions& options = {}) {
    return runStowlet(library.root, args, options);
  }
};

}  // namespace

TEST_F(FindCommandsTest, ListShowsOneLinePerItemNewestFirst) {
  const StowletRun run = stowlet({"list"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The kind is padded to five characters so that the titles line up: "video" fills the column and
  // "file" gets one more blank. The photo has no title, so its two lines of text are listed as
  // one. The trashed BBBB0004 is absent.
  EXPECT_EQ(run.out,
            "CCCC0005  2023-11-19  video  Clip \u00B7 @someone\n"
            "BBBB0003  2023-11-17  file   Manual \u00B7 Manual.pdf\n"
            "AAAA0002  2023-11-16  photo  A red bicycle by the sea \u00B7 @someone\n"
            "AAAA0001  2023-11-14  link   Red car review \u00B7 example.com\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(FindCommandsTest, FiltersSortsAndSearchesSelectTheRightItems) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> ids;
  };
  // Plain lists and searches leave out the trash, which is why "words" finds its item only with
  // --trash. The video is off the main board, so --board drops it while the plain list keeps it. A
  // collection is found by id or by name without regard to case. Search words must all match, so
  // "RED car" leaves only the link, and a beginning such as "bicy" is enough to find "bicycle".
  const Case cases[] = {
      {{"list"}, {kVideoID, kFileID, kPhotoID, kLinkID}},
      {{"list", "--favourites"}, {kPhotoID}},
      {{"list", "--trash"}, {kTrashedID}},
      {{"list", "--board"}, {kFileID, kPhotoID, kLinkID}},
      {{"list", "--unsorted"}, {kVideoID, kFileID}},
      {{"list", "--collection", "trips"}, {kPhotoID, kLinkID}},
      {{"list", "--collection", library.tripsID}, {kPhotoID, kLinkID}},
      {{"list", "--kind", "visual"}, {kVideoID, kPhotoID}},
      {{"list", "--kind", "text"}, {kFileID, kLinkID}},  // the old spelling of nonvisual
      {{"list", "--kind", "photo"}, {kPhotoID}},
      {{"list", "--kind", "file"}, {kFileID}},
      {{"list", "--sort", "published"}, {kVideoID, kFileID, kPhotoID, kLinkID}},
      {{"list", "--sort", "oldest"}, {kLinkID, kPhotoID, kFileID, kVideoID}},
      {{"list", "--sort", "title"}, {kPhotoID, kVideoID, kFileID, kLinkID}},
      {{"search", "red"}, {kPhotoID, kLinkID}},
      {{"search", "RED", "car"}, {kLinkID}},
      {{"search", "bicy"}, {kPhotoID}},
      {{"search", "red", "--favourites"}, {kPhotoID}},
      {{"search", "words"}, {}},
      {{"search", "words", "--trash"}, {kTrashedID}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const StowletRun run = stowlet(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // The lists are compared in order, without which the --sort cases would prove nothing.
    EXPECT_EQ(listedIDs(run.out), c.ids);
  }
}

TEST_F(FindCommandsTest, PagesFollowEachOtherThroughTheCursor) {
  // Four items are outside the trash, so a limit of 3 leaves exactly one for the second page.
  const StowletRun first = stowlet({"list", "--limit", "3", "--json"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(listedIDs(first.out), (std::vector<std::string>{kVideoID, kFileID, kPhotoID}));
  const std::string hint = "More items follow; add --cursor ";
  // The test has to stop here if the hint is missing, because the cursor is cut out of this
  // message and substr throws when its start lies past the end.
  ASSERT_TRUE(first.err.starts_with(hint)) << first.err;
  // The cursor is the word between the hint and the next space. The hint has 32 characters, so a
  // cursor of 36 ends at index 68 and its length is 68 - 32 = 36.
  const std::string cursor =
      first.err.substr(hint.size(), first.err.find(' ', hint.size()) - hint.size());

  const StowletRun second = stowlet({"list", "--limit", "3", "--cursor", cursor, "--json"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(listedIDs(second.out), std::vector<std::string>{kLinkID});
  // The last page says nothing on the error stream; a script can take that as the end.
  EXPECT_EQ(second.err, "");

  // A limit of 0 means no limit, so all four items come at once.
  EXPECT_EQ(listedIDs(stowlet({"list", "--limit", "0", "--json"}).out).size(), 4u);
  // An item's own id works as a cursor. The trash holds only this item, so nothing follows it, and
  // the message differs from the "No items." of an empty listing.
  EXPECT_EQ(stowlet({"list", "--trash", "--cursor", kTrashedID}).out, "No more items.\n");
  const StowletRun stale = stowlet({"list", "--cursor", "NOT-A-CURSOR"});
  // A cursor that is not in the listing is an error; starting again from the top would repeat
  // items unnoticed.
  EXPECT_EQ(stale.status, 1);
  EXPECT_EQ(stale.err,
            "This cursor does not belong to the listing, or its item has left it; start again "
            "without --cursor.\n");
}

TEST_F(FindCommandsTest, VisualAndNonvisualSplitTheLibraryExactly) {
  // Items that the store's own has-a-picture column would put on the wrong
  // side: a web image capture, a link with its page's preview picture, a
  // local text file and a GIF post.
  {
    LibraryStore store(library.root);
    const auto add = [&](const std::string& key, SourceKind source, MediaKind kind, AssetRole role,
                         double capturedAt) {
      // The key also serves as the title, which keeps the added items apart in the output.
      LibraryItem item(key, source, key);
      item.capturedAt = capturedAt;
      item.attachments = {Attachment(kind, role, "f", std::nullopt, std::nullopt)};
      // ASSERT_TRUE returns from this lambda only, which therefore has to return void; the test
      // itself goes on with the failure recorded.
      ASSERT_TRUE(store.persist(item, true));
    };
    add("image:https://example.com/pic.jpg", SourceKind::web, MediaKind::image, AssetRole::original,
        1'700'400'000);
    add("url:https://example.com/story", SourceKind::web, MediaKind::image, AssetRole::preview,
        1'700'500'000);
    add("file:" + std::string(64, 'b'), SourceKind::local, MediaKind::file, AssetRole::original,
        1'700'600'000);
    add("x:900", SourceKind::x, MediaKind::gif, AssetRole::original, 1'700'700'000);
  }
  // Takes its arguments by value, so the options added here never reach the caller's list. The
  // loop below depends on that when it rewrites the last argument.
  const auto listed = [&](std::vector<std::string> args) {
    // Without a limit of 0 a full page could hide an item and make the two halves seem not to add
    // up.
    args.insert(args.end(), {"--limit", "0", "--json"});
    const StowletRun run = stowlet(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return listedIDs(run.out);
  };
  // The empty filter stands for the plain list, so the split is checked there as well as within
  // the board, the unsorted items and the trash.
  for (const std::vector<std::string>& filter :
       {std::vector<std::string>{}, {"--board"}, {"--unsorted"}, {"--trash"}}) {
    SCOPED_TRACE(joined(filter));
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), filter.begin(), filter.end());
    const std::vector<std::string> all = listed(args);
    args.insert(args.end(), {"--kind", "visual"});
    const std::vector<std::string> visual = listed(args);
    // Replaces "visual", which is still the last argument because listed() worked on a copy.
    args.back() = "nonvisual";
    const std::vector<std::string> rest = listed(args);
    args.back() = "text";
    // The older spelling "text" has to give the same items in the same order as "nonvisual".
    EXPECT_EQ(listed(args), rest);
    // Each in the listing's order, and together every item exactly once.
    std::vector<std::string> both = visual;
    both.insert(both.end(), rest.begin(), rest.end());
    std::sort(both.begin(), both.end());
    std::vector<std::string> sortedAll = all;
    std::sort(sortedAll.begin(), sortedAll.end());
    EXPECT_EQ(both, sortedAll);
    // Equal lists alone would also pass if the full listing repeated an id. In a sorted list
    // repeats stand side by side, so finding no such pair rules that out.
    EXPECT_EQ(std::adjacent_find(both.begin(), both.end()), both.end());
  }
  EXPECT_EQ(listed({"list", "--kind", "visual"}).size(), 4u);  // video, GIF, web image, photo
  // The seeded link and file, the page with only a preview picture and the local text file. With
  // the four visual ones that makes all eight items outside the trash.
  EXPECT_EQ(listed({"list", "--kind", "nonvisual"}).size(), 4u);

  // Pages of one kind, a page at a time, skip nothing.
  std::vector<std::string> paged;
  std::vector<std::string> args = {"list", "--kind", "visual", "--limit", "1", "--json"};
  // Four visual items need four pages. The bound of ten makes a cursor that never moves on end in
  // a failed comparison instead of an endless loop.
  for (int page = 0; page < 10; ++page) {
    const StowletRun run = stowlet(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& id : listedIDs(run.out)) paged.push_back(id);
    const std::string hint = "More items follow; add --cursor ";
    // No hint means that this was the last page.
    if (!run.err.starts_with(hint)) break;
    args = {"list",     "--kind",
            "visual",   "--limit",
            "1",        "--json",
            "--cursor", run.err.substr(hint.size(), run.err.find(' ', hint.size()) - hint.size())};
  }
  // Compared in order with the listing taken in one go, so a repeated or misplaced item fails as
  // well as a skipped one.
  EXPECT_EQ(paged, listed({"list", "--kind", "visual"}));
}

TEST_F(FindCommandsTest, AVideoKeptFromAPageListsAsAVideo) {
  {
    LibraryStore store(library.root);
    // All three are web items with a "url:" key and differ only in their attachment, so the kind
    // listed can come only from its media kind and role.
    const struct {
      const char* key;
      MediaKind kind;
      AssetRole role;
    } items[] = {
        {"url:https://example.com/clip", MediaKind::video, AssetRole::original},
        {"url:https://example.com/loop", MediaKind::gif, AssetRole::original},
        {"url:https://example.com/essay", MediaKind::image, AssetRole::preview},
    };
    // Later than every seeded item and a second apart, so these three are the newest and fill the
    // page of 3 below.
    double at = 1'700'800'000;
    for (const auto& c : items) {
      LibraryItem item(c.key, SourceKind::web, c.key);
      item.capturedAt = at++;
      item.attachments = {Attachment(c.kind, c.role, "f", std::nullopt, std::nullopt)};
      ASSERT_TRUE(store.persist(item, true));
    }
  }
  const StowletRun run = stowlet({"list", "--limit", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A video or GIF saved as an original gives the item its kind, while a preview picture leaves
  // the page a link. The lines are searched for one by one because the newest comes first, the
  // reverse of this order.
  for (const char* line :
       {"  video  url:https://example.com/clip", "  gif    url:https://example.com/loop",
        "  link   url:https://example.com/essay"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

TEST_F(FindCommandsTest, EmptyListingsSaySo) {
  // A search without results and an empty list have different messages, both on standard output.
  EXPECT_EQ(stowlet({"search", "nothing-like-this"}).out, "Nothing matches.\n");
  // Filters narrow each other: the only favourite is a photo, so none is left among the text
  // items.
  EXPECT_EQ(stowlet({"list", "--favourites", "--kind", "text"}).out, "No items.\n");
  const StowletRun unknown = stowlet({"list", "--collection", "Nowhere"});
  // A collection that does not exist is an error, so a mistyped name is not taken for an empty
  // collection.
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "No collection is named Nowhere.\n");
}

TEST_F(FindCommandsTest, ShowPrintsEveryFieldOrTheRecord) {
  const StowletRun shown = stowlet({"show", "aaaa0002"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // Compared whole, so a new, missing or moved line fails here. A missing title is shown as
  // "(none)", whereas tags, which this item lacks too, get no line at all. Each line of the text
  // is indented by two blanks.
  EXPECT_EQ(shown.out,
            "Title: (none)\n"
            "Id: " +
                kPhotoID +
                "\n"
                "Kind: photo from @someone\n"
                "Address: https://x.com/someone/status/200\n"
                "Author: Some One (@someone)\n"
                "Saved: 2023-11-16 02:00\n"
                "Favourite: yes\n"
                "Collections: Trips\n"
                "Text:\n"
                "  A red bicycle\n"
                "  by the sea\n"
                "Attachments:\n"
                "  1. bike.jpg: image, 1.5 MB, 640 \u00D7 480\n"
                "     File: " +
                (library.root / "originals" / kPhotoID / "bike.jpg").string() +
                "\n"
                "     From: https://pbs.twimg.com/media/bike.jpg\n");

  // The video covers what the photo cannot show: being off the board, a partial save and a failed
  // download.
  const StowletRun video = stowlet({"show", "CCCC"});
  for (const char* line :
       {"Off the main board since: 2023-11-20 03:13\n",
        "Partial: yes, some of it could not be saved\n",
        "Note: Some media could not be downloaded.\n", "     File: not in the library\n",
        "     Error: Media download failed (HTTP 404).\n"}) {
    EXPECT_NE(video.out.find(line), std::string::npos) << line << video.out;
  }
  EXPECT_NE(stowlet({"show", kTrashedID}).out.find("In the trash since: 2023-11-18 23:26\n"),
            std::string::npos);

  const StowletRun record = stowlet({"show", kPhotoID, "--json"});
  EXPECT_EQ(record.status, 0) << record.err;
  LibraryStore store(library.root);
  // Both sides are compared as parsed JSON, so spacing and the order of keys do not matter, only
  // the fields and values of the stored item.
  EXPECT_EQ(json::parse(record.out), json(*store.item(kPhotoID)));
  // The record takes a single line with its line break, the form that the JSON listings use too.
  EXPECT_EQ(std::count(record.out.begin(), record.out.end(), '\n'), 1);
}

TEST_F(FindCommandsTest, IdPrefixesMustBeUnique) {
  struct Case {
    std::string typed;
    std::string id;     // the item meant, or empty
    std::string error;  // otherwise
  };
  // Case and surrounding blanks are ignored, and a prefix may run past the first dash. "AAAA000"
  // is one digit short of telling the two items apart. Every id begins with the empty string, yet
  // an empty argument matches nothing instead of everything.
  const Case cases[] = {
      {"aaaa0001", kLinkID, ""},
      {"AAAA0002-0000", kPhotoID, ""},
      {kVideoID, kVideoID, ""},
      {"  cccc ", kVideoID, ""},
      {"AAAA", "", "The id AAAA matches 2 items (AAAA0001, AAAA0002); type more of it.\n"},
      {"AAAA000", "", "The id AAAA000 matches 2 items (AAAA0001, AAAA0002); type more of it.\n"},
      {"DDDD", "", "No item has this id.\n"},
      {"", "", "No item has this id.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const StowletRun run = stowlet({"show", c.typed, "--json"});
    if (c.id.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.error);
      // Nothing reaches standard output on failure, so a program that reads the JSON never gets
      // half a record.
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(json::parse(run.out)["id"], c.id);
    }
  }
}

// Puts a script named xdg-open first on PATH, so no real browser or viewer starts, and reads back
// what the script was given. The record outlasts a run, so a test deletes it first wherever an old
// one could pass for a new call.
class OpenCommandTest : public FindCommandsTest {
 protected:
  // A stand-in for the desktop's opener that writes down what it was given.
  StowletOptions opener(int exitStatus = 0) {
    // Writes one argument per line, so an address split in two or an added option would show as a
    // further line. The record is written before the exit, so it exists even when the script
    // reports failure.
    writeFile(library.dir / "bin" / "xdg-open",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OPENED\"\nexit " + std::to_string(exitStatus) +
                  "\n");
    // The script can be run only with the execute permission, which owner_all includes.
    fs::permissions(library.dir / "bin" / "xdg-open", fs::perms::owner_all);
    StowletOptions options;
    // The first match on PATH wins, so the script hides an installed xdg-open; the system
    // directories stay for the other programs.
    options.env["PATH"] = (library.dir / "bin").string() + ":/usr/bin:/bin";
    options.env["OPENED"] = (library.dir / "opened").string();
    return options;
  }
  std::string opened() {
    // "(nothing)" means that the opener never ran, which an empty string would not tell from an
    // empty record.
    return fs::exists(library.dir / "opened") ? readFile(library.dir / "opened") : "(nothing)";
  }
};

TEST_F(OpenCommandTest, OpensTheAddressOrAStoredFile) {
  const StowletRun link = stowlet({"open", "AAAA0001"}, opener());
  EXPECT_EQ(link.status, 0) << link.err;
  EXPECT_EQ(link.out, "Opening https://example.com/red-car\n");
  EXPECT_EQ(opened(), "https://example.com/red-car\n");

  // Files are counted from 1, as in the numbered attachments that `stowlet show` prints.
  const StowletRun file = stowlet({"open", "AAAA0002", "--original", "1"}, opener());
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(opened(), (library.root / "originals" / kPhotoID / "bike.jpg").string() + "\n");
  // A file imported from this computer opens as its file, without --original.
  fs::remove(library.dir / "opened");
  const StowletRun local = stowlet({"open", "BBBB0003"}, opener());
  EXPECT_EQ(local.status, 0) << local.err;
  const std::string pdf = (library.root / "originals" / kFileID / "manual.pdf").string();
  EXPECT_EQ(local.out, "Opening " + pdf + "\n");
  // The earlier record was removed before this run, so the path can only come from this call.
  EXPECT_EQ(opened(), pdf + "\n");
}

TEST_F(OpenCommandTest, RefusesWhatItCannotOpen) {
  {
    LibraryStore store(library.root);
    LibraryItem odd("url:file:///etc/passwd", SourceKind::web, "Odd");
    // Fixed ids whose first four letters no other item here shares, so "EEEE" and "FFFF" are
    // enough to name them below.
    odd.id = "EEEE0006-0000-4000-8000-000000000006";
    odd.sourceURL = "file:///etc/passwd";
    ASSERT_TRUE(store.persist(odd, true));
    LibraryItem bare("x:700", SourceKind::x, "");
    bare.id = "FFFF0007-0000-4000-8000-000000000007";
    bare.text = "Words without an address";
    ASSERT_TRUE(store.persist(bare, true));
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  // The status is 1 when the item has nothing that can be opened and 2 when the number given is
  // outside its files. CCCC lists a file whose download failed, so the entry exists without
  // anything on disk.
  const Case cases[] = {
      {{"open", "FFFF"}, 1, "This item has no address; open one of its files with --original N.\n"},
      {{"open", "EEEE"},
       1,
       "This item's address is not a web address, so it is not opened: file:///etc/passwd.\n"},
      {{"open", "CCCC", "--original", "1"},
       1,
       "File 1 of this item is not in the library; `stowlet retry-media` fetches it again.\n"},
      {{"open", "AAAA0002", "--original", "2"}, 2, "This item has 1 file; choose --original 1.\n"},
      {{"open", "AAAA0001", "--original", "1"}, 1, "This item has no files.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    // Removing a file that is not there is no error for fs::remove, so the first case needs no
    // check.
    fs::remove(library.dir / "opened");
    const StowletRun run = stowlet(c.args, opener());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.error);
    // Each refusal has to come before the opener is started, not after it.
    EXPECT_EQ(opened(), "(nothing)");
  }

  // The opener's own status 4 is not passed on: the command ends with 1 and names the address.
  const StowletRun failing = stowlet({"open", "AAAA0001"}, opener(4));
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.err, "xdg-open could not open https://example.com/red-car.\n");

  StowletOptions noOpener;
  // PATH is this one directory, with no xdg-open in it, so the command has to report the missing
  // program instead of a failed opening.
  noOpener.env["PATH"] = (library.dir / "empty").string();
  const StowletRun missing = stowlet({"open", "AAAA0001"}, noOpener);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "xdg-open is not installed; install xdg-utils to open items.\n");
}

// Titles, file names and addresses from outside may hold escape sequences
// and line breaks (an item written by an earlier build, an export from
// elsewhere). The terminal is shown them, never sent them, and each value
// keeps to its line.
TEST_F(FindCommandsTest, ControlCharactersAreShownEscapedNotSent) {
  const std::string id = "DDDD0006-0000-4000-8000-000000000006";
  {
    LibraryStore store(library.root);
    // ESC [2J clears a terminal's screen, and ESC ]0; up to the BEL character sets its window
    // title. The time is in seconds since 1970 and falls on 2023-11-25, the date expected in the
    // listing.
    LibraryItem item =
        sampleItem("url:https://example.org/escape", "\x1b[2JCleared\x1b]0;owned\x07", 1700900000);
    item.id = id;
    item.notes = "line one\nline \x1b[31mtwo";
    item.sourceURL = "https://example.org/\x1b[1m";
    // The bytes C2 9B are UTF-8 for U+009B, a single character that terminals may read as ESC [.
    // The literal is split after it because a hex escape takes every hex digit that follows and
    // would swallow the "31".
    item.attachments.push_back(Attachment(MediaKind::file, AssetRole::original,
                                          "evil\nname\xc2\x9b"
                                          "31m.txt",
                                          std::nullopt, std::nullopt));
    ASSERT_TRUE(store.persist(item, true));
  }
  // Looks for the raw ESC, BEL and U+009B. Line breaks are left out, since normal output contains
  // them too.
  const auto sent = [](const std::string& text) {
    return text.find('\x1b') != std::string::npos || text.find('\x07') != std::string::npos ||
           text.find("\xc2\x9b") != std::string::npos;
  };
  const StowletRun listed = stowlet({"list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_FALSE(sent(listed.out)) << listed.out;
  // The doubled backslashes stand for one printed backslash, so the single ESC byte comes out as
  // the four characters \x1B.
  EXPECT_NE(
      listed.out.find("DDDD0006  2023-11-25  link   \\x1B[2JCleared\\x1B]0;owned\\x07 \u00B7 "),
      std::string::npos)
      << listed.out;

  const StowletRun shown = stowlet({"show", id});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_FALSE(sent(shown.out)) << shown.out;
  for (const char* line :
       {"Title: \\x1B[2JCleared\\x1B]0;owned\\x07\n", "Address: https://example.org/\\x1B[1m\n",
        "  line one\n", "  line \\x1B[31mtwo\n", "  1. evil\\x0Aname\\u009B31m.txt: "}) {
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << shown.out;
  }
  // The record itself is unchanged for programs.
  const StowletRun record = stowlet({"show", id, "--json"});
  // Parsing undoes JSON's own escapes, so the title must equal the stored bytes exactly.
  EXPECT_EQ(json::parse(record.out)["title"], "\x1b[2JCleared\x1b]0;owned\x07");
}

// Posts whose pages all carry one title (the site's host, or "NAME on X")
// are told apart by their own words; a title of their own is kept.
TEST(PostListingTest, PostsSharingTheirSitesTitleListByTheirText) {
  SeededLibrary library;
  struct Case {
    std::string title;
    std::string listed;
  };
  // The seeded author is called Some One, so the first title is the site's pattern for that name.
  // An empty title is treated like the shared ones, and only the last case has words of its own to
  // keep.
  const Case cases[] = {
      {"Some One on X", "A red bicycle by the sea"},
      {"x.com", "A red bicycle by the sea"},
      {"", "A red bicycle by the sea"},
      {"Bikes I want", "Bikes I want"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    {
      // The inner block closes the store before the command opens the library in its own process.
      LibraryStore store(library.root);
      updateItems(store, {kPhotoID}, [&](LibraryItem& item) { item.title = c.title; });
    }
    // The photo is the only favourite, so the output is one line and can be compared whole.
    const StowletRun run = runStowlet(library.root, {"list", "--favourites"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "AAAA0002  2023-11-16  photo  " + c.listed + " \u00B7 @someone\n");
  }
}

// Under a locale whose characters are not UTF-8 the listing's own marks are
// ASCII, so that no terminal shows them as mojibake; the library's text is
// left as it is.
TEST(PostListingTest, AnASCIILocaleGetsASCIIMarks) {
  SeededLibrary library;
  struct Case {
    std::vector<std::string> args;
    std::string utf8, ascii;
  };
  // Each case prints one of the listing's own marks: the middle dot becomes a hyphen and the
  // multiplication sign an "x".
  const Case cases[] = {
      {{"list", "--favourites"}, " \u00B7 @someone", " - @someone"},
      {{"status"}, "1 favourite \u00B7 ", "1 favourite - "},
      {{"show", "AAAA0002"}, "640 \u00D7 480", "640 x 480"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const StowletRun utf8 = runStowlet(library.root, c.args);
    EXPECT_NE(utf8.out.find(c.utf8), std::string::npos) << utf8.out;
    StowletOptions ascii;
    // LC_ALL overrides LANG and the other locale variables, so the result does not depend on what
    // else the environment sets.
    ascii.env["LC_ALL"] = "C";
    const StowletRun run = runStowlet(library.root, c.args, ascii);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.ascii), std::string::npos) << run.out;
    // The ellipsis is checked as well, although no case above expects one. Since the library's
    // text is left as it is, this holds only while the seeded text shown by these commands
    // contains none of the three marks.
    for (const char* mark : {"\u00B7", "\u00D7", "\u2026"}) {
      EXPECT_EQ(run.out.find(mark), std::string::npos) << mark;
    }
  }
}
