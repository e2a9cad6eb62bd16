// A search lists the items that match in their own fields first, then those
// that match only in their extra texts (a page's readable text), each part
// in the query's order; pages of any size go on across the two parts, the
// filters hold in both, and an item that matches in both is listed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/ItemTextTable.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "library/SortedListing.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

// The index by 3 decides the title and the index by 2 the page text, so items 0 and 6 match in
// both. They are where a double listing would show.
class TextMatchListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Items 0..11, captured in order: every third says "harbour" in its
    // title, every second holds it in a page text, item 5 is trashed.
    for (int i = 0; i < 12; ++i) {
      // The last letter runs from a to l, so title order inside each part is the same as capture
      // order.
      const std::string title =
          (i % 3 == 0 ? "harbour view " : "plain ") + std::string(1, static_cast<char>('a' + i));
      LibraryItem item = sampleItem("url:" + std::to_string(i), title, 1000 + i);
      ASSERT_TRUE(store.persist(item, true));
      ids.push_back(item.id);
      // The session lasts one turn of the loop and is gone before the next item is persisted
      // through the store.
      auto session = store.lock();
      ItemTextTable texts(session);
      // The text says harbours, so a search for harbour has to find the longer word too.
      texts.put(item.id, "snapshot:S" + std::to_string(i),
                i % 2 == 0 ? "the old harbours of the coast" : "nothing of note");
      // A second text under another key lets a test spread two words over two texts of one item.
      texts.put(item.id, "picture:0", "a caption");
    }
    CollectionEdits(store).setTrashed({ids[5]}, true);
  }

  // Keeps the order given, so a comparison checks the sequence and not just the set.
  std::vector<std::string> expected(std::initializer_list<int> order) {
    std::vector<std::string> result;
    for (int i : order) result.push_back(ids[i]);
    return result;
  }

  // One listing serves all the pages of a run. The guard of 50 stops a cursor that does not
  // advance; twelve items, even one at a time, stay well below it.
  std::vector<std::string> paged(const LibraryQuery& query, std::size_t size) {
    std::vector<std::string> found;
    std::optional<std::string> cursor;
    LibraryListing listing(store);
    for (int guard = 0; guard < 50; ++guard) {
      ListingPage page = listing.page(query, cursor, size);
      for (const SharedItem& item : page.items) found.push_back(item->id);
      if (!page.next) return found;
      cursor = page.next;
    }
    ADD_FAILURE() << "the pages never ended";
    return found;
  }

  LibraryFixture library;
  LibraryStore& store = library.store();
  std::vector<std::string> ids;
};

}  // namespace

TEST_F(TextMatchListingTest, OwnMatchesComeFirstThenTextMatchesInEveryPageSize) {
  LibraryQuery query;
  query.search = "harbour";
  query.sort = LibrarySort::oldest;
  // Own fields: 0 3 6 9; texts only: 2 4 8 10 (0 and 6 already listed).
  const std::vector<std::string> want = expected({0, 3, 6, 9, 2, 4, 8, 10});
  // The unpaged list must show the same two parts as the pages.
  EXPECT_EQ(idsOf(LibraryListing(store).items(query)), want);
  // Size 3 gives a page across the seam (9, 2, 4), size 4 ends a page exactly on it, 8 ends
  // together with the list, and 9 and 200 leave room to spare.
  for (std::size_t size : {1, 2, 3, 4, 5, 8, 9, 200}) EXPECT_EQ(paged(query, size), want) << size;

  // The sort works inside each part: by capture time alone, item 10 would come before item 9.
  query.sort = LibrarySort::newest;
  EXPECT_EQ(paged(query, 3), expected({9, 6, 3, 0, 10, 8, 4, 2}));
  query.sort = LibrarySort::title;
  EXPECT_EQ(paged(query, 2), expected({0, 3, 6, 9, 2, 4, 8, 10}));
}

TEST_F(TextMatchListingTest, APageSaysWhereTheTextMatchesBegin) {
  LibraryQuery query;
  query.search = "harbour";
  query.sort = LibrarySort::oldest;
  const ListingPage first = LibraryListing(store).page(query, std::nullopt, 6);
  // The value is an index into the page: 0, 3, 6 and 9 fill places 0 to 3, so the text matches
  // begin at 4.
  EXPECT_EQ(first.textMatchesFrom, 4u);
  const ListingPage second = LibraryListing(store).page(query, first.next, 6);
  EXPECT_EQ(idsOf(second.items), expected({8, 10}));
  // Zero is a real answer, meaning that the page opens with a text match. A page without one, such
  // as 0, 3, 6 below, has no value at all, so the two must not be confused.
  EXPECT_EQ(second.textMatchesFrom, 0u);
  EXPECT_FALSE(LibraryListing(store).page(query, std::nullopt, 3).textMatchesFrom);
}

TEST_F(TextMatchListingTest, FiltersHoldAndWordsMustAllMatchInOneText) {
  LibraryQuery query;
  query.sort = LibrarySort::oldest;
  query.search = "harbour";
  query.filter = LibraryFilter::trash;
  EXPECT_TRUE(paged(query, 2).empty());  // item 5 holds no harbour
  // Item 4 matches through its page text alone, so this shows the trash filter at work in the
  // second part.
  CollectionEdits(store).setTrashed({ids[4]}, true);
  EXPECT_EQ(paged(query, 2), expected({4}));

  query.filter = LibraryFilter::all;
  query.search = "coast";
  // The filter named all leaves the trash out: these are the even items without 4, and the last
  // search gives the odd ones without 5.
  EXPECT_EQ(paged(query, 2), expected({0, 2, 6, 8, 10}));
  query.search = "coast caption";  // in two different texts of the item
  EXPECT_TRUE(paged(query, 2).empty());
  query.search = "nothing";
  EXPECT_EQ(paged(query, 2), expected({1, 3, 7, 9, 11}));
}

TEST_F(TextMatchListingTest, KindsAndPagesOfTheFrontsGoOnAcrossBothParts) {
  ListingRequest request;
  request.query.search = "harbour";
  request.sort = ListingSort::oldest;
  // The sample items count as links, so the filter drops nothing and the order must equal the one
  // without a kind.
  request.kind = KindFilter::link;
  std::vector<std::string> found;
  std::optional<std::string> cursor;
  SortedListing listing(store);
  for (int guard = 0; guard < 20; ++guard) {
    ListingPage page = listing.page(request, cursor, 3);
    for (const SharedItem& item : page.items) found.push_back(item->id);
    if (!page.next) break;
    // Whichever part a page ends in, its cursor must still be accepted as one of this sort.
    EXPECT_TRUE(SortedListing::fits(ListingSort::oldest, *page.next));
    cursor = page.next;
  }
  EXPECT_EQ(found, expected({0, 3, 6, 9, 2, 4, 8, 10}));
}

TEST_F(TextMatchListingTest, ChangedAndRemovedTextsChangeWhatMatches) {
  LibraryQuery query;
  query.search = "lighthouse";
  EXPECT_TRUE(paged(query, 5).empty());
  {
    // The block ends the session before the listing reads from the store again.
    auto session = store.lock();
    ItemTextTable texts(session);
    // Putting a text under a key the item already has replaces the old one: the item still has two
    // texts, and its former words no longer find it.
    texts.put(ids[1], "snapshot:S1", "a lighthouse");
    EXPECT_EQ(texts.forItem(ids[1]),
              (std::vector<std::pair<std::string, std::string>>{{"picture:0", "a caption"},
                                                                {"snapshot:S1", "a lighthouse"}}));
  }
  EXPECT_EQ(paged(query, 5), expected({1}));
  query.search = "nothing";
  // No sort is set here, and the newest come first. Item 1 lost the word along with its old text,
  // and item 5 is in the trash.
  EXPECT_EQ(paged(query, 5), expected({11, 9, 7, 3}));
  {
    auto session = store.lock();
    ItemTextTable(session).remove(ids[1], "snapshot:S1");
  }
  query.search = "lighthouse";
  EXPECT_TRUE(paged(query, 5).empty());
}

TEST_F(TextMatchListingTest, RowsOfItemsAnOlderBuildDeletedAreIgnoredAndSwept) {
  // Written past the store, so the item's rows in the text table stay behind with no item to
  // belong to.
  RawDatabase(library.databaseFile())
      .exec("DELETE FROM item_search WHERE item_id='" + ids[2] + "'; DELETE FROM items WHERE id='" +
            ids[2] + "'");
  LibraryQuery query;
  query.search = "coast";
  query.sort = LibrarySort::oldest;
  // The left-over text of item 2 still holds the word, but a match without an item must neither be
  // listed nor upset the paging.
  EXPECT_EQ(paged(query, 2), expected({0, 4, 6, 8, 10}));
  auto session = store.lock();
  // Two rows: the page text and the caption of item 2.
  EXPECT_EQ(ItemTextTable(session).sweepOrphans(), 2);
  EXPECT_TRUE(ItemTextTable(session).forItem(ids[2]).empty());
}
