// `stowlet tag`, `edit`, `favourite`, `trash`, `restore`, `delete`, `hide`
// and their opposites, checked against the stored records.
#include <gtest/gtest.h>

#include "SeededLibrary.h"
#include "StowletProcess.h"
#include "database/ItemUpdates.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// GoogleTest builds a fresh fixture for each test, so every test edits its own seeded library and
// no change carries over. Commands go through the real process with stowlet(), and stored() then
// reads the database, so a message that claims more than was written is caught.
class EditCommandsTest : public ::testing::Test {
 protected:
  SeededLibrary library;

  StowletRun stowlet(const std::vector<std::string>& args, const StowletOptions& options = {}) {
    return runStowlet(library.root, args, options);
  }
  // Opens the store for this one read and closes it on return, so each call sees what the last
  // command wrote. A missing id is recorded as a failure but does not end the test: the caller
  // gets a default LibraryItem, and the first failure, which names the id, is the one to read.
  LibraryItem stored(const std::string& id) {
    LibraryStore store(library.root);
    auto item = store.item(id);
    EXPECT_TRUE(item) << id;
    return item.value_or(LibraryItem{});
  }
};

}  // namespace

TEST_F(EditCommandsTest, FlagsChangeEveryNamedItem) {
  struct Case {
    std::string command;
    std::string message;
    // A plain function pointer holds these lambdas only because none of them captures anything.
    bool (*holds)(const LibraryItem&);
  };
  // The cases share one library and their order matters: each opposite follows its command, so
  // "unfavourite" has two favourites to clear and "restore" two trashed items. "favorite" comes
  // after the flags were cleared, so that spelling has to set them again itself.
  const Case cases[] = {
      {"favourite", "Marked 2 items as favourites.\n",
       [](const LibraryItem& item) { return item.isFavourite; }},
      {"unfavourite", "Unmarked 2 items as favourites.\n",
       [](const LibraryItem& item) { return !item.isFavourite; }},
      {"favorite", "Marked 2 items as favourites.\n",
       [](const LibraryItem& item) { return item.isFavourite; }},
      {"hide", "Took 2 items off the main board.\n",
       [](const LibraryItem& item) { return item.boardHiddenAt.has_value(); }},
      {"unhide", "Put 2 items back on the main board.\n",
       [](const LibraryItem& item) { return item.isOnBoard(); }},
      {"trash", "Moved 2 items to the trash.\n",
       [](const LibraryItem& item) { return item.trashedAt.has_value(); }},
      {"restore", "Restored 2 items from the trash.\n",
       [](const LibraryItem& item) { return !item.trashedAt; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A prefix and a whole id, the same item twice counting once.
    const StowletRun run = stowlet({c.command, "aaaa0001", kFileID, "AAAA0001"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.message);
    // Both items are read back, since a command could count two and write only one.
    EXPECT_TRUE(c.holds(stored(kLinkID)));
    EXPECT_TRUE(c.holds(stored(kFileID)));
  }
}

TEST_F(EditCommandsTest, AnUnknownIdAmongSeveralChangesNothing) {
  const StowletRun run = stowlet({"favourite", "AAAA0001", "DDDD"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "No item has the id DDDD.\n");
  // AAAA0001 is valid and named first, so writing item by item would have flagged it before DDDD
  // was reached.
  EXPECT_FALSE(stored(kLinkID).isFavourite);
}

TEST_F(EditCommandsTest, TagsAreAddedAndRemovedWithoutRegardToCase) {
  // Three --add values give two tags: " red " loses its blanks, and "travel" counts as a repeat of
  // "Travel", whose first spelling is kept.
  const StowletRun added = stowlet(
      {"tag", "AAAA0001", "AAAA0002", "--add", "Travel", "--add", " red ", "--add", "travel"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "Tags of 2 items: added Travel and red.\n");
  // New tags follow the ones already there: "cars" comes from the seeded item.
  EXPECT_EQ(stored(kLinkID).tags, (std::vector<std::string>{"cars", "Travel", "red"}));
  EXPECT_EQ(stored(kPhotoID).tags, (std::vector<std::string>{"Travel", "red"}));

  // The message repeats removed tags as typed, CARS and travel, not as stored. The list "cars",
  // "Travel", "red" loses its first two and gets "new" at its end.
  const StowletRun changed =
      stowlet({"tag", "AAAA0001", "--remove", "CARS", "--remove", "travel", "--add", "new"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(changed.out, "Tags of 1 item: added new, removed CARS and travel.\n");
  EXPECT_EQ(stored(kLinkID).tags, (std::vector<std::string>{"red", "new"}));
}

// A tag no item had is named as missing, never reported as removed.
TEST_F(EditCommandsTest, RemovingATagNoItemHadSaysSo) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The first case must leave "cars" in place for the second. There "Cars" counts as removed
  // because one of the two items had it, while "bikes" was on neither.
  const Case cases[] = {
      {{"tag", "AAAA0001", "--remove", "bikes"},
       "Tags of 1 item: nothing changed; it had no tag bikes.\n"},
      {{"tag", "AAAA0001", "AAAA0002", "--remove", "Cars", "--remove", "bikes"},
       "Tags of 2 items: removed Cars; none had the tag bikes.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const StowletRun run = stowlet(c.args);
    // Removing a tag that is not there is reported but is no error, so the status stays 0.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_EQ(stored(kLinkID).tags, std::vector<std::string>{});
}

// Each --add or --remove takes one tag, so that ids piped after it (as
// `xargs stowlet tag --add x` puts them) are items, never tags.
TEST_F(EditCommandsTest, IdsAfterATagAreItems) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The second case takes away what the first one added, so they have to run in this order.
  const Case cases[] = {
      {{"tag", "--add", "piped", "AAAA0001", "AAAA0002"}, "Tags of 2 items: added piped.\n"},
      {{"tag", "--remove", "piped", "AAAA0001", "AAAA0002"}, "Tags of 2 items: removed piped.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const StowletRun run = stowlet(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Both cases put the option right after "tag", so index 1 tells which of the two lists to
    // expect.
    const bool added = c.args[1] == "--add";
    EXPECT_EQ(stored(kLinkID).tags, added ? (std::vector<std::string>{"cars", "piped"})
                                          : (std::vector<std::string>{"cars"}));
    EXPECT_EQ(stored(kPhotoID).tags,
              added ? std::vector<std::string>{"piped"} : std::vector<std::string>{});
  }
}

TEST_F(EditCommandsTest, EditChangesOnlyWhatIsGiven) {
  // A capture may bring a title longer than an edit may set; editing the
  // notes must leave it whole.
  const std::string longTitle(3000, 't');
  {
    LibraryStore store(library.root);
    // Written through the store, the title keeps all 3,000 characters; `stowlet edit` would cut it
    // to 2,000.
    updateItems(store, {kLinkID}, [&](LibraryItem& item) { item.title = longTitle; });
  }
  const StowletRun notes = stowlet({"edit", "AAAA0001", "--notes", "Seen in Rome"});
  EXPECT_EQ(notes.status, 0) << notes.err;
  EXPECT_EQ(notes.out, "Changed the notes of AAAA0001.\n");
  // A message here would mean that the untouched title had been measured and cut as well.
  EXPECT_EQ(notes.err, "");
  EXPECT_EQ(stored(kLinkID).title, longTitle);
  EXPECT_EQ(stored(kLinkID).notes, "Seen in Rome");
  EXPECT_EQ(stored(kLinkID).tags, std::vector<std::string>{"cars"});

  StowletOptions typed;
  // "--notes -" reads the notes from standard input and keeps the final line break.
  typed.input = "First line\nSecond line\n";
  const StowletRun both = stowlet({"edit", "AAAA0001", "--title", "Short", "--notes", "-"}, typed);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, "Changed the title and notes of AAAA0001.\n");
  EXPECT_EQ(stored(kLinkID).title, "Short");
  EXPECT_EQ(stored(kLinkID).notes, "First line\nSecond line\n");
  // The notes are searchable at once.
  EXPECT_NE(stowlet({"search", "second", "line"}).out.find("AAAA0001"), std::string::npos);
}

// An edit keeps what fits and says what it cut.
TEST_F(EditCommandsTest, ATitleOrNotesTooLongAreCutAndSaidSo) {
  const std::string title(2'500, 'T');
  const StowletRun cut = stowlet({"edit", "AAAA0001", "--title", title});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.out, "Changed the title of AAAA0001.\n");
  // The cut is only a warning on the error stream: the status is 0 and the normal message still
  // appears on standard output.
  EXPECT_EQ(cut.err,
            "The title was longer than 2,000 characters; only the first 2,000 were kept.\n");
  EXPECT_EQ(stored(kLinkID).title, std::string(2'000, 'T'));

  StowletOptions typed;
  // One character over the limit, the shortest input that must be cut. It goes through standard
  // input because Linux, with 4 KiB pages, refuses a single argument longer than 128 KiB.
  typed.input = std::string(200'001, 'n');
  const StowletRun notes = stowlet({"edit", "AAAA0001", "--notes", "-"}, typed);
  EXPECT_EQ(notes.status, 0) << notes.err;
  EXPECT_EQ(notes.err,
            "The notes were longer than 200,000 characters; only the first 200,000 were kept.\n");
  // size() counts bytes, which equals characters here because the text is ASCII.
  EXPECT_EQ(stored(kLinkID).notes.size(), 200'000u);

  // Exactly at the limit nothing is said.
  const StowletRun fits = stowlet({"edit", "AAAA0001", "--title", std::string(2'000, 'e')});
  EXPECT_EQ(fits.err, "");
}

// The steps build on each other: BBBB0004 has to survive the first three attempts so that the
// accepted one still has something to delete.
TEST_F(EditCommandsTest, DeleteTakesOnlyTrashedItemsAndAsksFirst) {
  // Not in the trash: refused, whatever else was named.
  const StowletRun outside = stowlet({"delete", "BBBB0004", "AAAA0001", "--yes"});
  EXPECT_EQ(outside.status, 1);
  EXPECT_EQ(outside.err,
            "Only items in the trash can be deleted for good; AAAA0001 is not in the trash (move "
            "it there with `stowlet trash` first).\n");
  EXPECT_TRUE(fs::exists(library.root / "originals"));
  { EXPECT_TRUE(LibraryStore(library.root).item(kTrashedID)); }

  // Without a terminal it needs --yes.
  const StowletRun unasked = stowlet({"delete", "BBBB0004"});
  // A missing --yes gives 2, while an item that does not qualify gave 1 above.
  EXPECT_EQ(unasked.status, 2);
  EXPECT_EQ(unasked.err,
            "Deleting for good cannot be undone; add --yes to do it without a terminal.\n");
  { EXPECT_TRUE(LibraryStore(library.root).item(kTrashedID)); }

  // On a terminal it asks; anything but yes keeps the item.
  const TerminalRun declined = runOnTerminal(library.root, {"delete", "BBBB0004"}, "n\n");
  // Saying no is a normal outcome, not a failure. The screen is searched rather than compared
  // whole because it holds the question as well as the result.
  EXPECT_EQ(declined.status, 0);
  EXPECT_NE(
      declined.screen.find("Delete 1 item for good, with its files? This cannot be undone. [y/N]"),
      std::string::npos)
      << declined.screen;
  EXPECT_NE(declined.screen.find("Nothing was deleted."), std::string::npos) << declined.screen;
  { EXPECT_TRUE(LibraryStore(library.root).item(kTrashedID)); }

  const TerminalRun accepted = runOnTerminal(library.root, {"delete", "BBBB0004"}, "yes\n");
  EXPECT_EQ(accepted.status, 0);
  EXPECT_NE(accepted.screen.find("Deleted 1 item for good."), std::string::npos) << accepted.screen;
  { EXPECT_FALSE(LibraryStore(library.root).item(kTrashedID)); }

  // With --yes, a trashed item goes with its files.
  EXPECT_EQ(stowlet({"trash", "AAAA0002"}).status, 0);
  const StowletRun forced = stowlet({"delete", "AAAA0002", "--yes"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "Deleted 1 item for good.\n");
  // Files lie in a folder named after the item's id; both that folder and the record have to be
  // gone.
  EXPECT_FALSE(fs::exists(library.root / "originals" / kPhotoID));
  EXPECT_EQ(stowlet({"show", kPhotoID}).err, "No item has this id.\n");
}
