// The title order's keys on a library an earlier build wrote: made for every
// item when it first opens here, kept in step when a program without this
// build's function (an earlier build, sqlite3) inserts, retitles or deletes
// items, and giving the same order page by page as whole.
#include "database/TitleKeyTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/SQLiteDatabase.h"
#include "items/LibraryItem.h"
#include "library/LibraryListing.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

using namespace stowlet;
using namespace stowlet::test;
namespace fs = std::filesystem;

namespace {

class TitleKeyTableTest : public ::testing::Test {
 protected:
  TitleKeyTableTest() {
    fs::create_directories(dir / "library");
    fs::copy_file(fs::path(STOWLET_FIXTURE_DIR) / "library-v3.sqlite", databaseFile());
  }

  fs::path databaseFile() const { return dir / "library" / "library.sqlite"; }

  // Titles by title, whole and in pages of two; the two must agree.
  std::vector<std::string> byTitle(LibraryStore& store) {
    LibraryQuery query;
    query.filter = LibraryFilter::all;
    query.sort = LibrarySort::title;
    std::vector<std::string> whole, paged;
    for (const SharedItem& item : LibraryListing(store).items(query)) whole.push_back(item->title);
    std::optional<std::string> cursor;
    do {
      const ListingPage page = LibraryListing(store).page(query, cursor, 2);
      for (const SharedItem& item : page.items) paged.push_back(item->title);
      cursor = page.next;
    } while (cursor);
    EXPECT_EQ(paged, whole);
    return whole;
  }

  TempDir dir;
};

}  // namespace

TEST_F(TitleKeyTableTest, EarlierBuildsWritesAreKeptInStepAndListedInDictionaryOrder) {
  {
    RawDatabase raw(databaseFile());
    ASSERT_EQ(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name='item_title_keys'"), "0");
  }
  auto store = std::make_unique<LibraryStore>(dir / "library");
  {
    RawDatabase raw(databaseFile());
    // Every item has its key from the first opening on.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_title_keys WHERE key IS NOT NULL"),
              raw.scalar("SELECT count(*) FROM items"));
    // A program that has none of this build's functions writes as before:
    // a new item, a new title, an item gone.
    raw.exec(
        "INSERT INTO items(id,dedupe,title,source,captured,favourite,trashed,json) SELECT "
        "'NEWITEM','new-dedupe','Éclairs',source,captured+1,0,NULL,json_set(json,'$.id',"
        "'NEWITEM','$.title','Éclairs','$.dedupeKey','new-dedupe') FROM items WHERE "
        "title='recipe'");
    raw.exec(
        "UPDATE items SET title='Ärger',json=json_set(json,'$.title','Ärger') WHERE "
        "title='red square'");
    raw.exec("DELETE FROM items WHERE title='Blue Sky'");
    // The new and the retitled item wait for their keys; the gone one has none.
    EXPECT_EQ(raw.query("SELECT i.title FROM item_title_keys k JOIN items i ON i.id=k.item_id "
                        "WHERE k.key IS NULL ORDER BY i.title"),
              (std::vector<std::string>{"Ärger", "Éclairs"}));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_title_keys"),
              raw.scalar("SELECT count(*) FROM items"));
  }
  EXPECT_EQ(byTitle(*store),
            (std::vector<std::string>{"Ärger", "Éclairs", "Harbour lantern note 1",
                                      "Harbour lantern note 2", "Harbour lantern note 3",
                                      "Harbour lantern note 4", "Harbour lantern note 5",
                                      "notes about lanterns", "recipe"}));
  RawDatabase raw(databaseFile());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_title_keys WHERE key IS NULL"), "0");
  EXPECT_EQ(raw.scalar("SELECT key FROM item_title_keys WHERE item_id='NEWITEM'"), "eclairs");
}

TEST_F(TitleKeyTableTest, ThisBuildsOwnWritesHaveTheirKeysAtOnce) {
  LibraryStore store(dir / "library");
  LibraryItem item("url:https://example.org/evora", SourceKind::web, "Évora in winter");
  item.capturedAt = 1700000000;
  ASSERT_TRUE(store.persist(item, true));
  RawDatabase raw(databaseFile());
  EXPECT_EQ(raw.scalar("SELECT key FROM item_title_keys WHERE item_id='" + item.id + "'"),
            "evora in winter");
  item.title = "Zürich";
  ASSERT_TRUE(store.persist(item, false));
  EXPECT_EQ(raw.scalar("SELECT key FROM item_title_keys WHERE item_id='" + item.id + "'"),
            "zurich");
  // Nothing in the file calls a function of this build: a plain connection
  // can read and write every table, the keys' included.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%stowlet_title_key%'"),
            "0");
  raw.exec("UPDATE items SET title='Zug' WHERE id='" + item.id + "'");
  EXPECT_EQ(raw.scalar("SELECT key IS NULL FROM item_title_keys WHERE item_id='" + item.id + "'"),
            "1");
}

// A connection installs what gives its writes their keys only before its
// first write; whichever way that write comes (a statement on its own after
// reads, or after a transaction that failed and rolled back), the key is
// made at once.
TEST_F(TitleKeyTableTest, AFirstWriteAfterReadsOrAFailedTransactionHasItsKeyAtOnce) {
  LibraryStore seeding(dir / "library");
  LibraryItem first("url:https://example.org/aland", SourceKind::web, "Åland");
  first.capturedAt = 1700000000;
  LibraryItem second("url:https://example.org/cadiz", SourceKind::web, "Cádiz");
  second.capturedAt = 1700000001;
  ASSERT_TRUE(seeding.persist(first, true));
  ASSERT_TRUE(seeding.persist(second, true));

  enum class Before { reads, failedTransaction };
  for (const Before before : {Before::reads, Before::failedTransaction}) {
    SCOPED_TRACE(before == Before::reads ? "after reads" : "after a failed transaction");
    LibraryStore store(dir / "library");
    // Reads only: a listing in the default order.
    EXPECT_EQ(LibraryListing(store).items(LibraryQuery{}).size(), 11u);
    {
      LibraryStore::Session session = store.lock();
      if (before == Before::failedTransaction) {
        EXPECT_THROW(session.db().transaction([&] {
          session.db().execute("UPDATE items SET title='x' WHERE id=?", {first.id});
          throw std::runtime_error("given up");
        }),
                     std::runtime_error);
      }
      // One statement on its own, outside any transaction.
      session.db().execute("UPDATE items SET title=?1,json=json_set(json,'$.title',?1) WHERE id=?2",
                           {before == Before::reads ? "Órbita" : "Ébano", first.id});
      session.db().execute("UPDATE items SET title=?1,json=json_set(json,'$.title',?1) WHERE id=?2",
                           {before == Before::reads ? "Úbeda" : "Ítaca", second.id});
    }
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.scalar("SELECT key FROM item_title_keys WHERE item_id='" + first.id + "'"),
              before == Before::reads ? "orbita" : "ebano");
    EXPECT_EQ(raw.scalar("SELECT key FROM item_title_keys WHERE item_id='" + second.id + "'"),
              before == Before::reads ? "ubeda" : "itaca");
  }
}
