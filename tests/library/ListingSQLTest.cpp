// Every way of putting a listing together (the match set as a condition or
// looked up, found by item id or by rowid, or the rows walked and tested
// here) lists exactly the items of the whole listing, in its order, page by
// page through the keyset.
#include "library/ListingSQL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "database/SearchIndex.h"
#include "library/CollectionEdits.h"
#include "support/LibraryFixture.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

class ListingSQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trips = edits.createCollection("Trips").id;
    const char* titles[] = {"Amber lamp", "amber LAMP", "Birch", "Crème lamp", "cedar"};
    const SourceKind sources[] = {SourceKind::web, SourceKind::x, SourceKind::instagram};
    std::vector<std::string> trash;
    for (int i = 0; i < 17; ++i) {
      // Four items share each capture time.
      const int captured = 50 + i / 4;
      LibraryItem item =
          sampleItem("url:" + std::to_string(i), titles[i % 5], static_cast<double>(captured));
      item.source = sources[i % 3];
      item.isFavourite = i % 3 == 0;
      if (i % 2 == 0) item.collectionIDs = {trips};
      ASSERT_TRUE(store.persist(item, true));
      if (i % 6 == 0) trash.push_back(item.id);
    }
    edits.setTrashed({trash.begin(), trash.end()}, true);
  }

  std::vector<std::string> run(const ListingStatement& statement) {
    std::vector<std::string> ids;
    for (const SharedItem& item : store.lock().load(
             statement.sql, SQLParams(statement.parameters.begin(), statement.parameters.end()))) {
      ids.push_back(item->id);
    }
    return ids;
  }

  // Pages of three, each going on from the last item of the one before.
  std::vector<std::string> paged(const LibraryQuery& query, MatchUse use, MatchKey key) {
    std::vector<std::string> ids;
    std::optional<ListingCursor> after;
    for (int pages = 0; pages < 50; ++pages) {
      const ListingStatement statement = pageStatement(query, after, 3, use, key);
      const auto items = store.lock().load(
          statement.sql, SQLParams(statement.parameters.begin(), statement.parameters.end()));
      for (const SharedItem& item : items) ids.push_back(item->id);
      if (items.size() < 3) return ids;
      after = ListingCursor::after(*items.back(), query.sort);
    }
    ADD_FAILURE() << "paging did not end";
    return ids;
  }

  // The filters' items in order, each search row tested here.
  std::vector<std::string> walked(const LibraryQuery& query) {
    std::vector<std::string> ids;
    const std::optional<ListingStatement> walk = searchWalkStatement(query, std::nullopt);
    if (!walk) return ids;
    auto session = store.lock();
    std::optional<SearchMatcher> matcher = SearchIndex(session).matcher(searchTerms(query.search));
    EXPECT_TRUE(matcher);
    if (!matcher) return ids;
    session.walk(walk->sql, SQLParams(walk->parameters.begin(), walk->parameters.end()),
                 [&](std::string_view id, std::int64_t, std::string_view text) {
                   if (matcher->matches(text)) ids.emplace_back(id);
                   return true;
                 });
    return ids;
  }

  LibraryFixture library;
  LibraryStore& store = library.store();
  CollectionEdits edits{store};
  std::string trips;
};

}  // namespace

TEST_F(ListingSQLTest, EveryCompositionListsTheWholeListing) {
  struct Case {
    LibraryFilter filter;
    bool inTrips;
    LibraryContent content;
    std::string search;
  };
  const Case cases[] = {
      {LibraryFilter::all, false, LibraryContent::all, ""},
      {LibraryFilter::favourites, true, LibraryContent::all, ""},
      {LibraryFilter::trash, false, LibraryContent::all, "lamp"},
      {LibraryFilter::board, false, LibraryContent::textAndLinks, "lamp"},
      {LibraryFilter::unsorted, false, LibraryContent::all, "AMBER la"},
      {LibraryFilter::all, true, LibraryContent::all, "creme"},
      {LibraryFilter::all, false, LibraryContent::visuals, "lamp"},
      {LibraryFilter::all, false, LibraryContent::all, "nowhere"},
  };
  {
    auto session = store.lock();
    ASSERT_TRUE(SearchIndex(session).rowsAtItemRowids());
  }
  for (const Case& c : cases) {
    for (LibrarySort sort : kAllLibrarySorts) {
      LibraryQuery query;
      query.filter = c.filter;
      if (c.inTrips) query.collectionID = trips;
      query.content = c.content;
      query.search = c.search;
      query.sort = sort;
      SCOPED_TRACE(std::string(toString(c.filter)) + " / " + c.search + " / " + toString(sort));
      const std::vector<std::string> whole = run(listingStatement(query));
      for (MatchUse use : {MatchUse::condition, MatchUse::lookup}) {
        for (MatchKey key : {MatchKey::itemID, MatchKey::rowid}) {
          EXPECT_EQ(paged(query, use, key), whole);
        }
      }
      if (!c.search.empty()) {
        EXPECT_EQ(walked(query), whole);
      }
    }
  }
  // The search words narrow the listing at all: otherwise the cases above
  // would compare listings that ignore them.
  LibraryQuery lamp;
  lamp.search = "lamp";
  LibraryQuery everything;
  EXPECT_LT(run(listingStatement(lamp)).size(), run(listingStatement(everything)).size());
  EXPECT_FALSE(run(listingStatement(lamp)).empty());
}
