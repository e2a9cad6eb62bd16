/*
 * Checks how a library query turns into a list of items: which ones a filter, collection, content
 * kind or search keeps, and in what order. The text helpers are tested on their own; the other
 * tests use a fixture in which a listing and an edits object work on the same store. Items go in
 * through the store, change state through the edits object, and are read back through the listing
 * as titles, cover paths or counts. An item must be stored before it is edited, since edits refer
 * to it by id.
 */
#include "items/LibraryQuery.h"

#include <gtest/gtest.h>

#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

// The defaults leave a query unrestricted and newest first, so a test names only what it changes.
// No collection and a collection with an empty id are different things: the first lifts the
// restriction, the second matches nothing in the filter test below.
LibraryQuery query(LibraryFilter filter, std::optional<std::string> collection = std::nullopt,
                   std::string search = "", LibrarySort sort = LibrarySort::newest,
                   LibraryContent content = LibraryContent::all) {
  LibraryQuery q;
  q.filter = filter;
  q.collectionID = std::move(collection);
  q.search = std::move(search);
  q.sort = sort;
  q.content = content;
  return q;
}
LibraryQuery searching(const std::string& text) {
  return query(LibraryFilter::all, std::nullopt, text);
}
LibraryQuery sorted(LibrarySort sort) {
  return query(LibraryFilter::all, std::nullopt, "", sort);
}
LibraryQuery showing(LibraryContent content) {
  return query(LibraryFilter::all, std::nullopt, "", LibrarySort::newest, content);
}

}  // namespace

TEST(LibraryQueryTextTest, SearchExpressionsAndLabels) {
  // Each word is quoted and given a star for prefix matching, and the words are joined with AND,
  // so all of them must be found.
  EXPECT_EQ(searchExpression("red car"), R"("red"* AND "car"*)");
  // A quote inside a word is doubled. One quote therefore becomes an opening quote, the doubled
  // pair, a closing quote and the star.
  EXPECT_EQ(searchExpression("\""), "\"\"\"\"*");
  EXPECT_EQ(searchExpression(" \t\n\u3000 "), std::nullopt);  // ideographic space too
  EXPECT_EQ(searchExpression("a\u00A0b"), R"("a"* AND "b"*)");
  // Operators and brackets typed by a person must end up as plain quoted words. The raw string
  // needs its own delimiter q because the text contains a bracket followed by a quote, which would
  // end an ordinary raw string early.
  EXPECT_EQ(searchExpression("NEAR(x y) OR -z"), R"q("NEAR(x"* AND "y)"* AND "OR"* AND "-z"*)q");

  // Checks the names over the full lists of values, so a value added to a list is covered without
  // a change here.
  for (LibraryFilter f : kAllLibraryFilters) EXPECT_EQ(libraryFilterFromString(toString(f)), f);
  for (LibrarySort s : kAllLibrarySorts) EXPECT_EQ(librarySortFromString(toString(s)), s);
  for (LibraryContent c : kAllLibraryContents) {
    EXPECT_EQ(libraryContentFromString(toString(c)), c);
  }
  EXPECT_STREQ(toString(LibraryContent::visuals), "Images & video");
  EXPECT_EQ(libraryFilterFromString("main board"), std::nullopt);
}

namespace {

class LibraryQueryTest : public ::testing::Test {
 protected:
  // Must stay the first member: store refers into it, and listing and edits are built on store.
  // Members are destroyed in reverse order, so the library outlives them.
  LibraryFixture library;
  LibraryStore& store = library.store();
  LibraryListing listing{store};
  CollectionEdits edits{store};

  // Stores an item with at most one attachment and returns it, so that the test can use its
  // generated id in later edits.
  LibraryItem add(const std::string& key, SourceKind source, const std::string& title,
                  double captured, std::optional<MediaKind> media = std::nullopt) {
    LibraryItem item = sampleItem(key, title, captured);
    item.source = source;
    if (media)
      item.attachments.push_back(
          Attachment(*media, AssetRole::original, "f", std::nullopt, std::nullopt));
    store.persist(item, true);
    return item;
  }

  // Keeps the order of the listing, so one comparison checks both the selection and the sorting.
  std::vector<std::string> titles(const LibraryQuery& query) {
    std::vector<std::string> result;
    for (const auto& item : listing.items(query)) result.push_back(item->title);
    return result;
  }
};

}  // namespace

TEST_F(LibraryQueryTest, FiltersContentAndSorts) {
  const auto web = add("url:1", SourceKind::web, "web", 6);
  const auto xText = add("x:2", SourceKind::x, "x text", 5, MediaKind::file);
  const auto xPhoto = add("x:3", SourceKind::x, "x photo", 4, MediaKind::image);
  const auto local = add("file:4", SourceKind::local, "local", 3, MediaKind::file);
  const auto pin = add("url:5", SourceKind::pinterest, "Pin", 2, MediaKind::gif);
  const auto drib = add("url:6", SourceKind::dribbble, "drib", 1);
  // Has the latest capture time and is also made a favourite and put in the collection below, so
  // it would show up at once in a view that forgot to leave out the trash.
  const auto trashed = add("url:7", SourceKind::web, "trashed", 7);
  edits.setTrashed({trashed.id}, true);
  edits.setFavourite({pin.id, trashed.id}, true);
  // Hides the item from the board only; the default query still lists it first.
  edits.setBoardVisible({web.id}, false);
  const auto collection = edits.createCollection("C");
  edits.assign({local.id, trashed.id}, collection.id, true);

  using V = std::vector<std::string>;
  EXPECT_EQ(titles(LibraryQuery{}), (V{"web", "x text", "x photo", "local", "Pin", "drib"}));
  EXPECT_EQ(titles(query(LibraryFilter::trash)), V{"trashed"});
  EXPECT_EQ(titles(query(LibraryFilter::board)), (V{"x text", "x photo", "local", "Pin", "drib"}));
  EXPECT_EQ(titles(query(LibraryFilter::favourites)), V{"Pin"});
  EXPECT_EQ(titles(query(LibraryFilter::unsorted)), (V{"web", "x text", "x photo", "Pin", "drib"}));
  EXPECT_EQ(titles(query(LibraryFilter::all, collection.id)), V{"local"});
  EXPECT_EQ(titles(query(LibraryFilter::all, std::string(""))), V{});
  // Filter and collection both apply, and an item in a collection can't be unsorted, so nothing is
  // left.
  EXPECT_EQ(titles(query(LibraryFilter::unsorted, collection.id)), V{});
  EXPECT_EQ(titles(showing(LibraryContent::visuals)), (V{"x photo", "Pin"}));
  // Having no picture or video is not enough: "x text" and "local" each hold one plain file, yet
  // only "x text" is listed.
  EXPECT_EQ(titles(showing(LibraryContent::textAndLinks)), (V{"web", "x text", "drib"}));
  EXPECT_EQ(titles(sorted(LibrarySort::oldest)),
            (V{"drib", "Pin", "local", "x photo", "x text", "web"}));
  // Letter case is ignored. Comparing bytes would put "Pin" first, as capitals come before small
  // letters.
  EXPECT_EQ(titles(sorted(LibrarySort::title)),
            (V{"drib", "local", "Pin", "web", "x photo", "x text"}));
  // Sources go by name, and equal sources newest first: "x text" (5) comes before "x photo" (4),
  // the reverse of their title order.
  EXPECT_EQ(titles(sorted(LibrarySort::source)),
            (V{"drib", "local", "Pin", "web", "x text", "x photo"}));
}

TEST_F(LibraryQueryTest, SearchMatchesWordPrefixesWithoutCaseOrAccents) {
  add("url:1", SourceKind::web, "Cat pictures", 1);
  add("url:2", SourceKind::web, "Un café noir", 2);
  add("url:3", SourceKind::web, "Scatter plot", 3);
  add("url:4", SourceKind::web, "Red car", 4);
  add("url:5", SourceKind::web, "Red \"quoted\" AND OR", 5);
  using V = std::vector<std::string>;
  // Matches at the start of a word only, so "Scatter plot" stays out although it contains "ca".
  EXPECT_EQ(titles(searching("ca")), (V{"Red car", "Un café noir", "Cat pictures"}));
  EXPECT_EQ(titles(searching("CAFE")), V{"Un café noir"});
  EXPECT_EQ(titles(searching("red  car")), V{"Red car"});
  EXPECT_EQ(titles(searching("\"quoted")), V{"Red \"quoted\" AND OR"});
  EXPECT_EQ(titles(searching("OR")), V{"Red \"quoted\" AND OR"});
  // A lone quote is still a search, and it finds nothing, whereas blank text counts as no search
  // and leaves the five items listed.
  EXPECT_EQ(titles(searching("\"")).size(), 0u);
  EXPECT_EQ(titles(searching("   ")).size(), 5u);
}

TEST_F(LibraryQueryTest, CoverThumbnailsNewestFirstSkippingTrashAndMissing) {
  const auto collection = edits.createCollection("Covers");
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    LibraryItem item = sampleItem("url:" + std::to_string(i), "T", i);
    Attachment attachment(MediaKind::image, AssetRole::original, "f.jpg", std::nullopt,
                          std::nullopt);
    // Item 2 is the newest one outside the trash, so its missing thumbnail affects even the
    // smallest limits.
    if (i != 2) attachment.thumbnailPath = "thumbnails/" + item.id + "/t.jpg";
    item.attachments.push_back(attachment);
    item.collectionIDs = {collection.id};
    store.persist(item, true);
    ids.push_back(item.id);
  }
  edits.setTrashed({ids[3]}, true);
  // The limit counts items read, not covers returned. Trashed item 3 takes up no place, so a limit
  // of 3 reads items 2, 1 and 0 and gives two covers; a limit of 2 reads items 2 and 1 and gives
  // one.
  const auto covers = listing.coverThumbnails(collection.id, 3);
  EXPECT_EQ(covers, (std::vector<std::string>{"thumbnails/" + ids[1] + "/t.jpg",
                                              "thumbnails/" + ids[0] + "/t.jpg"}));
  EXPECT_EQ(listing.coverThumbnails(collection.id, 0),
            std::vector<std::string>{});  // one row read: item 2, which has no thumbnail
  EXPECT_EQ(listing.coverThumbnails(collection.id, 2),
            std::vector<std::string>{"thumbnails/" + ids[1] + "/t.jpg"});
}

TEST_F(LibraryQueryTest, CountsLeaveTheTrashOutOfItemsAndFavourites) {
  EXPECT_EQ(listing.counts(), LibraryCounts{});
  const LibraryItem kept = add("url:1", SourceKind::web, "Kept", 1);
  const LibraryItem liked = add("url:2", SourceKind::web, "Liked", 2);
  const LibraryItem binned = add("url:3", SourceKind::web, "Binned", 3);
  add("url:4", SourceKind::x, "Plain", 4);
  edits.setFavourite({liked.id, binned.id}, true);
  edits.setTrashed({binned.id}, true);
  const auto trips = edits.createCollection("Trips");
  edits.createCollection("Work");
  edits.assign({kept.id, binned.id}, trips.id, true);
  // Three items and one favourite lie outside the trash, one item is in it, and there are two
  // collections, the empty "Work" included.
  EXPECT_EQ(listing.counts(), (LibraryCounts{3, 1, 1, 2}));
}
