/*
 * Checks the edits to collections, tags, titles, notes, favourites, trash and the board by calling
 * CollectionEdits on a real store and reading the items back. The fixture's clock can be set, so
 * the times that an edit writes are compared exactly. Two rules recur: moving an item into a
 * collection takes it off the board, and losing its last collection puts it back. Some tests open
 * the database file directly, to damage a record or to count rows that should have gone along with
 * an item or a collection.
 */
#include <gtest/gtest.h>

#include "database/ItemUpdates.h"
#include "items/Tags.h"
#include "library/CollectionEdits.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

class CollectionEditsTest : public ::testing::Test {
 protected:
  LibraryFixture library;
  LibraryStore& store = library.store();
  CollectionEdits edits{store};

  // Returns only the id, because the built item goes stale with the first edit; tests read the
  // current record through get.
  std::string add(const std::string& key) {
    LibraryItem item = sampleItem(key);
    store.persist(item, true);
    return item.id;
  }
  // The id must belong to a stored item, since the optional is dereferenced without a check.
  LibraryItem get(const std::string& id) { return *store.item(id); }

  // Turns the outcome into text, so one comparison covers both whether the body failed and with
  // which message. Exceptions of other types pass through and fail the test.
  std::string failure(const std::function<void()>& body) {
    try {
      body();
    } catch (const StowletError& error) {
      return error.what();
    }
    return "no failure";
  }
};

}  // namespace

TEST_F(CollectionEditsTest, CreateTrimsReusesAndCounts) {
  const auto trips = edits.createCollection("  Trips  ");
  EXPECT_EQ(trips.name, "Trips");
  // The name is looked up without regard to case, and the existing collection comes back with its
  // first spelling instead of a second one being made.
  const auto again = edits.createCollection("trips");
  EXPECT_EQ(again.id, trips.id);
  EXPECT_EQ(again.name, "Trips");
  edits.createCollection("apples");

  const std::string a = add("url:a");
  const std::string b = add("url:b");
  edits.assign({a, b}, trips.id, true);
  edits.setTrashed({b}, true);
  const auto list = edits.collections();
  // The list is ordered by name without regard to case: apples was made last and would follow
  // Trips in a comparison by bytes. Collections without members are listed too.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "apples");
  EXPECT_EQ(list[0].count, 0);
  EXPECT_EQ(list[1].name, "Trips");
  EXPECT_EQ(list[1].count, 1);  // the trashed member is not counted
}

TEST_F(CollectionEditsTest, NameLimitsAndMessages) {
  const std::string name160(160, 'n');
  const std::string name161(161, 'n');
  // 160 emoji with a skin-tone modifier are 160 characters.
  std::string emoji160;
  // Each pair is two code points and eight bytes, so this name has 320 code points in 1280 bytes;
  // a limit counted in either would refuse it.
  for (int i = 0; i < 160; ++i) emoji160 += "\U0001F44D\U0001F3FD";
  EXPECT_EQ(edits.createCollection(name160).name, name160);
  EXPECT_EQ(edits.createCollection(emoji160).name, emoji160);
  const std::string createMessage = "Use a collection name between 1 and 160 characters.";
  EXPECT_EQ(failure([&] { edits.createCollection(name161); }), createMessage);
  EXPECT_EQ(failure([&] { edits.createCollection(" \n\t "); }), createMessage);
  const auto c = edits.createCollection("C");
  EXPECT_EQ(failure([&] { edits.renameCollection(c.id, name161); }), "Enter a collection name.");
  EXPECT_EQ(failure([&] { edits.renameCollection(c.id, ""); }), "Enter a collection name.");
  // Creating reuses a collection whose name differs only in case, but renaming to such a name
  // fails. rfind with position 0 tests just the start of the message.
  EXPECT_EQ(failure([&] {
              edits.renameCollection(c.id, "N" + name160.substr(1));
            }).rfind("Library database: ", 0),
            0u);  // taken in another case
  // A new name is trimmed here as well, and renaming an unknown id does nothing and raises no
  // error.
  edits.renameCollection(c.id, " Renamed ");
  edits.renameCollection("missing", "Whatever");
  bool found = false;
  for (const auto& collection : edits.collections()) found |= collection.name == "Renamed";
  EXPECT_TRUE(found);
}

TEST_F(CollectionEditsTest, MoveAssignAndBoardRules) {
  const auto a = edits.createCollection("A");
  const auto b = edits.createCollection("B");
  const std::string first = add("url:1");
  const std::string second = add("url:2");
  const std::string trashed = add("url:3");
  edits.assign({first, second, trashed}, a.id, true);
  EXPECT_FALSE(get(first).boardHiddenAt);  // assigning does not touch the board
  edits.setTrashed({trashed}, true);

  library.clock.time = 5000;
  // The move passes over the trashed item: it stays in A and gets no board time, while the others
  // get the time the clock was set to.
  edits.move({first, second, trashed}, b.id, a.id);
  EXPECT_EQ(get(first).collectionIDs, std::vector<std::string>{b.id});
  EXPECT_EQ(get(first).boardHiddenAt, 5000);
  EXPECT_EQ(get(trashed).collectionIDs, std::vector<std::string>{a.id});
  EXPECT_FALSE(get(trashed).boardHiddenAt);

  // from == to only adds.
  edits.assign({second}, a.id, true);
  library.clock.time = 6000;
  // The item was already off the board since 5000; the move writes the new time all the same.
  edits.move({second}, a.id, a.id);
  EXPECT_EQ(get(second).collectionIDs, (std::vector<std::string>{b.id, a.id}));
  EXPECT_EQ(get(second).boardHiddenAt, 6000);

  // Unassigning one of two keeps it off the board; the last one returns it.
  edits.assign({second}, a.id, false);
  EXPECT_EQ(get(second).boardHiddenAt, 6000);
  edits.assign({second}, b.id, false);
  EXPECT_FALSE(get(second).boardHiddenAt);

  // Moving or assigning to an unknown collection is an error, unlike renaming one.
  EXPECT_EQ(failure([&] { edits.move({first}, "gone", std::nullopt); }),
            "This collection no longer exists.");
  EXPECT_EQ(failure([&] { edits.assign({first}, "gone", true); }),
            "This collection no longer exists.");
  EXPECT_EQ(failure([&] { edits.createCollection("New", {first}, std::nullopt); }), "no failure");
}

TEST_F(CollectionEditsTest, CreateAndMoveRollsBackTheNewCollectionOnFailure) {
  const std::string item = add("url:1");
  const auto made = edits.createCollection("Made", {item}, std::nullopt);
  EXPECT_EQ(get(item).collectionIDs, std::vector<std::string>{made.id});
  // A broken record makes the move fail; the new collection goes with it.
  const std::string broken = add("url:2");
  RawDatabase(library.databaseFile()).exec("UPDATE items SET json='{}' WHERE id='" + broken + "'");
  EXPECT_ANY_THROW(edits.createCollection("Doomed", {broken}, std::nullopt));
  // Creating and moving have to succeed or fail together; otherwise an empty Doomed would be left
  // in the list although the caller saw an error.
  for (const auto& c : edits.collections()) EXPECT_NE(c.name, "Doomed");
}

TEST_F(CollectionEditsTest, DeleteCollectionReturnsLastMembersToTheBoard) {
  const auto a = edits.createCollection("A");
  const auto b = edits.createCollection("B");
  const std::string only = add("url:1");
  const std::string both = add("url:2");
  edits.move({only}, a.id, std::nullopt);
  edits.move({both}, a.id, std::nullopt);
  edits.move({both}, b.id, std::nullopt);
  // The first item loses its only collection, so its board time is cleared. The second is still in
  // B and therefore stays off the board.
  edits.deleteCollection(a.id);
  EXPECT_TRUE(get(only).collectionIDs.empty());
  EXPECT_FALSE(get(only).boardHiddenAt);
  EXPECT_EQ(get(both).collectionIDs, std::vector<std::string>{b.id});
  EXPECT_TRUE(get(both).boardHiddenAt);
  ASSERT_EQ(edits.collections().size(), 1u);
  // Counts the rows of the table itself, where one left over for the deleted collection would
  // show. Just the membership in B remains.
  EXPECT_EQ(RawDatabase(library.databaseFile()).scalar("SELECT count(*) FROM memberships"), "1");
}

TEST_F(CollectionEditsTest, FavouriteTrashAndBoardShareOneTime) {
  const std::string a = add("url:1");
  const std::string b = add("url:2");
  // One half has an exact binary form, so the time read back can be compared for equality.
  library.clock.time = 777.5;
  edits.setTrashed({a, b}, true);
  EXPECT_EQ(get(a).trashedAt, 777.5);
  EXPECT_EQ(get(b).trashedAt, 777.5);
  edits.setTrashed({a}, false);
  EXPECT_FALSE(get(a).trashedAt);
  edits.setFavourite({a}, true);
  EXPECT_TRUE(get(a).isFavourite);
  edits.setBoardVisible({a}, false);
  EXPECT_EQ(get(a).boardHiddenAt, 777.5);
  edits.setBoardVisible({a}, true);
  EXPECT_FALSE(get(a).boardHiddenAt);
}

TEST_F(CollectionEditsTest, TagsAreNormalised) {
  const std::string id = add("url:1");
  edits.updateMetadata(id, "T", {"RED"}, "");
  // " red " is trimmed, and it and "Red" equal the stored RED when case is ignored, so that
  // spelling stays. A tag of 81 characters is dropped, not cut, while one of 80 is kept.
  edits.addTags({id}, {" red ", "Red", "", std::string(81, 't'), std::string(80, 'k')});
  EXPECT_EQ(get(id).tags, (std::vector<std::string>{"RED", std::string(80, 'k')}));

  std::vector<std::string> many;
  for (int i = 0; i < 150; ++i) many.push_back("tag" + std::to_string(i));
  const auto kept = normalizedTags(many);
  // The first 100 of the 150 tags stay in their order, and as the numbers start at 0 the last one
  // is tag99.
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.back(), "tag99");
  // Folding case does not expand letters: ß is not taken for SS, so both spellings stay, while é
  // equals É and the later one falls away.
  EXPECT_EQ(normalizedTags({"Straße", "STRASSE", "ÉTÉ", "été"}),
            (std::vector<std::string>{"Straße", "STRASSE", "ÉTÉ"}));
}

TEST_F(CollectionEditsTest, UpdateMetadataCutsTitleAndNotes) {
  const std::string id = add("url:1");
  std::string title;
  for (int i = 0; i < 2001; ++i) title += "e\u0301";  // one character each
  // Title and notes that are too long are cut, where a collection name would be refused. The title
  // keeps 2000 characters of three bytes each, one for the e and two for its accent.
  edits.updateMetadata(id, title, {"  a  "}, std::string(200001, 'n'));
  const LibraryItem item = get(id);
  EXPECT_EQ(item.title.size(), 2000u * 3);
  EXPECT_EQ(item.notes.size(), 200000u);
  EXPECT_EQ(item.tags, std::vector<std::string>{"a"});
  edits.updateMetadata("missing", "x", {}, "");
}

TEST_F(CollectionEditsTest, PermanentDeleteOnlyFromTrashWithFolders) {
  const std::string kept = add("url:1");
  const std::string gone = add("url:2");
  const auto c = edits.createCollection("C");
  edits.assign({gone}, c.id, true);
  for (const char* folder : {"originals/", "thumbnails/", "previews/"}) {
    writeFile(library.root() / (folder + gone) / "f.jpg", "x");
    writeFile(library.root() / (folder + kept) / "f.jpg", "x");
  }
  edits.setTrashed({gone}, true);
  // One call mixes an item outside the trash, a trashed one and an unknown id. Just the trashed
  // one is deleted, and the others are passed over without an error.
  edits.permanentlyDelete({kept, gone, "missing"});
  EXPECT_TRUE(store.item(kept));
  EXPECT_FALSE(store.item(gone));
  RawDatabase raw(library.databaseFile());
  // The search row and the membership must go with the item; the one search row left belongs to
  // the kept item.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search"), "1");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM memberships"), "0");
  for (const char* folder : {"originals/", "thumbnails/", "previews/"}) {
    EXPECT_FALSE(fs::exists(library.root() / (folder + gone)));
    EXPECT_TRUE(fs::exists(library.root() / (folder + kept)));
  }
}

TEST_F(CollectionEditsTest, RemoveTagsIgnoresCaseAndSpace) {
  const std::string id = add("url:1");
  const std::string other = add("url:2");
  edits.addTags({id, other}, {"Red", "blue", "Green"});
  // Tags to remove are trimmed and compared without case. A tag the item does not have and an id
  // that does not exist are ignored, and the other item keeps its equal tags because it was not
  // named.
  edits.removeTags({id, "missing"}, {" red ", "GREEN", "pink"});
  EXPECT_EQ(get(id).tags, std::vector<std::string>{"blue"});
  EXPECT_EQ(get(other).tags, (std::vector<std::string>{"Red", "blue", "Green"}));
}

TEST_F(CollectionEditsTest, UpdateMetadataChangesOnlyWhatIsGiven) {
  const std::string id = add("url:1");
  // A capture may bring a longer title than an edit may set.
  const std::string captured(3000, 't');
  // updateItems changes the record through a callback and does not cut the title as updateMetadata
  // does, so 3000 characters can be stored.
  updateItems(store, {id}, [&](LibraryItem& item) {
    item.title = captured;
    item.tags = {"kept"};
  });
  // A nullopt leaves its field alone. The overlong title proves it: had the edit written the title
  // again, it would have been cut to 2000 characters.
  edits.updateMetadata(id, std::nullopt, std::optional<std::string>("Notes"));
  EXPECT_EQ(get(id).title, captured);
  EXPECT_EQ(get(id).notes, "Notes");
  EXPECT_EQ(get(id).tags, std::vector<std::string>{"kept"});

  edits.updateMetadata(id, std::optional<std::string>(std::string(2001, 'x')), std::nullopt);
  EXPECT_EQ(get(id).title, std::string(2000, 'x'));
  EXPECT_EQ(get(id).notes, "Notes");
  edits.updateMetadata("missing", std::optional<std::string>("x"), std::nullopt);
}
