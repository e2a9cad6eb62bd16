// Page-wise listings give exactly what the whole listing gives, in its order,
// across ties of every sort key, and go on correctly after changes.
#include "library/ListingPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/StowletError.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

class ListingPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trips = edits.createCollection("Trips").id;
    // Titles that differ only in case, captures that share a time, and
    // every source order: each sort has ties to settle by id.
    const char* titles[] = {"apple lamp",  "Apple lamp", "banana",
                            "Banana lamp", "cherry",     "Crème brûlée lamp"};
    const SourceKind sources[] = {SourceKind::web, SourceKind::x, SourceKind::web,
                                  SourceKind::pinterest};
    std::vector<std::string> trash;
    for (int i = 0; i < 23; ++i) {
      const int sameTime = i / 3;  // three items share each capture time
      LibraryItem item =
          sampleItem("url:" + std::to_string(i), titles[i % 6], 1000 + sameTime * 0.5);
      item.source = sources[i % 4];
      item.isFavourite = i % 2 == 0;
      if (i % 3 == 0) item.collectionIDs = {trips};
      ASSERT_TRUE(store.persist(item, true));
      if (i % 7 == 0) trash.push_back(item.id);
    }
    edits.setTrashed({trash.begin(), trash.end()}, true);
  }

  // Every page of `size` from the first on; a search tests `window` items one
  // by one before it finds all matches first.
  std::vector<std::string> paged(const LibraryQuery& query, std::size_t size,
                                 std::size_t window = kSearchWalkLimit) {
    std::vector<std::string> ids;
    std::optional<std::string> cursor;
    // The window is fixed when a listing is built, so each call makes its own listing over the
    // same store.
    LibraryListing pages(store, window);
    // A hundred rounds are more than these few items need even at one per page. A cursor that kept
    // coming back would end in a failure instead of an endless loop.
    for (int count = 0; count < 100; ++count) {
      const ListingPage page = pages.page(query, cursor, size);
      EXPECT_LE(page.items.size(), size);
      for (const std::string& id : idsOf(page.items)) ids.push_back(id);
      // The missing cursor ends the loop, not a short page.
      if (!page.next) return ids;
      cursor = page.next;
    }
    ADD_FAILURE() << "paging did not end";
    return ids;
  }

  LibraryFixture library;
  LibraryStore& store = library.store();
  CollectionEdits edits{store};
  LibraryListing listing{store};
  std::string trips;
};

}  // namespace

TEST_F(ListingPageTest, PagesTogetherEqualTheWholeListing) {
  struct Case {
    LibraryFilter filter;
    bool inTrips;
    std::string search;
    LibraryContent content;
  };
  // The searches differ in how much they match: "lamp" finds many, "LAMP apple" needs both words
  // in whatever order or case, "creme brulee" has to find the accented title, and "b" matches both
  // banana and brûlée as a prefix.
  const Case cases[] = {
      {LibraryFilter::all, false, "", LibraryContent::all},
      {LibraryFilter::board, false, "", LibraryContent::all},
      {LibraryFilter::favourites, false, "", LibraryContent::all},
      {LibraryFilter::unsorted, false, "", LibraryContent::textAndLinks},
      {LibraryFilter::trash, false, "", LibraryContent::all},
      {LibraryFilter::all, true, "", LibraryContent::all},
      {LibraryFilter::all, false, "lamp", LibraryContent::all},
      {LibraryFilter::all, true, "LAMP apple", LibraryContent::all},
      {LibraryFilter::all, false, "nothing-matches", LibraryContent::all},
      {LibraryFilter::all, false, "creme brulee", LibraryContent::all},
      {LibraryFilter::favourites, false, "b", LibraryContent::all},
  };
  for (const Case& c : cases) {
    for (LibrarySort sort : kAllLibrarySorts) {
      LibraryQuery query;
      query.filter = c.filter;
      if (c.inTrips) query.collectionID = trips;
      query.search = c.search;
      query.content = c.content;
      query.sort = sort;
      const std::vector<std::string> whole = idsOf(listing.items(query));
      // Small windows make searches find all matches first when few match.
      for (std::size_t size : {1u, 4u, 200u}) {
        // A page of one item puts a cursor between all neighbours, even those with equal keys,
        // while 200 takes everything at once. Windows of 3 and 6 end before the 23 items do; 24
        // reaches past them.
        for (std::size_t window :
             {std::size_t{3}, std::size_t{6}, std::size_t{24}, kSearchWalkLimit}) {
          EXPECT_EQ(paged(query, size, window), whole)
              << toString(c.filter) << " / " << c.search << " / " << toString(sort) << " / " << size
              << " / " << window;
        }
      }
    }
  }
}

// Common words list their matches by a walk in stretches that leave the
// store free between them; the listing is the one a single statement gives.
TEST_F(ListingPageTest, WholeSearchesWalkedInStretchesListWhatOneStatementLists) {
  LibraryListing oneStatement(store, kSearchWalkLimit, std::size_t{1'000'000});
  for (const char* search : {"lamp", "LAMP apple", "b", "creme brulee", "nothing-matches"}) {
    for (LibraryFilter filter : {LibraryFilter::all, LibraryFilter::favourites}) {
      for (LibrarySort sort : kAllLibrarySorts) {
        LibraryQuery query;
        query.filter = filter;
        query.search = search;
        query.sort = sort;
        const std::vector<std::string> whole = idsOf(oneStatement.items(query));
        for (std::size_t stretch : {std::size_t{1}, std::size_t{3}, std::size_t{50}}) {
          EXPECT_EQ(idsOf(LibraryListing(store, kSearchWalkLimit, 1, stretch).items(query)), whole)
              << search << " / " << toString(filter) << " / " << toString(sort) << " / " << stretch;
        }
      }
    }
  }
}

TEST_F(ListingPageTest, ThePageAfterChangesGoesOnFromTheCursor) {
  // The sorts share one store, so the changes of one round are still there in the next. The sort's
  // name in the key makes each added item a new one.
  for (LibrarySort sort : kAllLibrarySorts) {
    LibraryQuery query;
    query.sort = sort;
    const ListingPage first = listing.page(query, std::nullopt, 5);
    ASSERT_EQ(first.items.size(), 5u);
    ASSERT_TRUE(first.next);
    const std::string last = first.items.back()->id;

    // A new item, a retitled one and a trashed one, all after the cursor.
    LibraryItem added = sampleItem("url:new-" + std::string(toString(sort)), "apple lamp", 1001);
    ASSERT_TRUE(store.persist(added, true));
    const std::vector<std::string> before = idsOf(listing.items(query));
    const auto rest = std::find(before.begin(), before.end(), last) + 1;
    // The edits below touch the second and third item behind the cursor, so at least that many
    // must follow it.
    ASSERT_GT(before.end() - rest, 3);
    edits.updateMetadata(*(rest + 1), "Apple LAMP", {}, "");
    edits.setTrashed({*(rest + 2)}, true);

    // The expected rest comes from a fresh listing, because under the title sort the retitled item
    // may move to the other side of the cursor. The last item of the first page was not changed,
    // so it still marks the place.
    const std::vector<std::string> now = idsOf(listing.items(query));
    const std::vector<std::string> expected(std::find(now.begin(), now.end(), last) + 1, now.end());
    std::vector<std::string> continued;
    std::optional<std::string> cursor = first.next;
    // The page size changes from 5 to 4 here: a cursor names a place in the order and is not bound
    // to the size it was made with.
    while (cursor) {
      const ListingPage page = listing.page(query, cursor, 4);
      for (const std::string& id : idsOf(page.items)) continued.push_back(id);
      cursor = page.next;
    }
    EXPECT_EQ(continued, expected) << toString(sort);
  }
}

TEST_F(ListingPageTest, TheLastPageHasNoCursorAndSizesDefault) {
  LibraryQuery query;
  // The default size has room for the 19 items outside the trash, so they come as one page without
  // a cursor.
  const ListingPage all = listing.page(query);
  EXPECT_EQ(all.items.size(), listing.items(query).size());
  EXPECT_FALSE(all.next);
  // Exactly a page's worth left: no empty page after it.
  const ListingPage exact = listing.page(query, std::nullopt, all.items.size());
  EXPECT_FALSE(exact.next);
}

TEST_F(ListingPageTest, CursorsThatThisListingDidNotGiveOutAreRefused) {
  LibraryQuery byTitle;
  byTitle.sort = LibrarySort::title;
  // Two items are far fewer than the listing holds, so a next cursor exists and can be
  // dereferenced.
  const std::string cursor = *listing.page(byTitle, std::nullopt, 2).next;
  LibraryQuery newest;
  for (const std::string& bad :
       {std::string("not a cursor!"), std::string("e30"), std::string(""), cursor}) {
    try {
      // The last cursor is well formed but belongs to the title sort, so it is tried with newest.
      // The others are tried with the title sort. Both kinds must give the same error.
      listing.page(bad == cursor ? newest : byTitle, bad, 2);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const StowletError& error) {
      EXPECT_STREQ(error.what(), "The page cursor is not one that this listing gave out.");
    }
  }
}

TEST_F(ListingPageTest, CursorsRoundTripEveryKey) {
  for (LibrarySort sort : kAllLibrarySorts) {
    // The title tests quotes and letters outside ASCII. The time has to come back to the last
    // digit, since a rounded one would compare differently with the stored time and could skip or
    // repeat an item.
    LibraryItem item = sampleItem("url:k", "Ünïcode \"quoted\" title", 1700000000.123456);
    const ListingCursor cursor = ListingCursor::after(item, sort);
    const ListingCursor back = ListingCursor::decode(cursor.encoded(), sort);
    EXPECT_EQ(back.id, item.id);
    // A cursor for the title sort carries no time, so 0 comes back.
    EXPECT_EQ(back.captured, sort == LibrarySort::title ? 0 : item.capturedAt);
    EXPECT_EQ(back.text, cursor.text);
  }
}

TEST_F(ListingPageTest, SearchesFindRowsThatOlderBuildsWroteElsewhere) {
  LibraryQuery query;
  query.search = "lamp";
  const std::vector<std::string> whole = idsOf(listing.items(query));
  ASSERT_GT(whole.size(), 6u);
  RawDatabase raw(library.databaseFile());
  // An older build rewrites a matching item's row: it lands past every
  // item's rowid, where a test by rowid does not find it.
  const std::string& moved = whole[5];
  raw.exec("DELETE FROM item_search WHERE item_id='" + moved + "'");
  raw.exec("INSERT INTO item_search(item_id,content) SELECT id,title FROM items WHERE id='" +
           moved + "'");
  ASSERT_GT(std::stoi(raw.scalar("SELECT rowid FROM item_search WHERE item_id='" + moved + "'")),
            std::stoi(raw.scalar("SELECT max(rowid) FROM items")));
  EXPECT_EQ(idsOf(listing.items(query)), whole);
  EXPECT_EQ(paged(query, 4), whole);
  EXPECT_EQ(paged(query, 200), whole);

  // A new item takes that rowid, and the row moves aside below rowid 1.
  ASSERT_TRUE(store.persist(sampleItem("url:late", "cherry", 900), true));
  ASSERT_LT(std::stoi(raw.scalar("SELECT rowid FROM item_search WHERE item_id='" + moved + "'")),
            0);
  EXPECT_EQ(paged(query, 4), whole);
  EXPECT_EQ(paged(query, 200), whole);

  // Once the item is written again its row is back at its rowid.
  edits.updateMetadata(moved, "Amber lamp", {}, "");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM items i JOIN item_search s ON s.rowid=i.rowid AND "
                       "s.item_id=i.id"),
            raw.scalar("SELECT count(*) FROM items"));
  EXPECT_EQ(paged(query, 4), idsOf(listing.items(query)));
}
