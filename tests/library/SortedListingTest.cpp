// Sorted pages of one kind: every order and kind paged in small pages gives
// exactly the whole listing; the publication order puts dated items first,
// newest first, undated ones after; cursors belong to their order.
#include "library/SortedListing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "library/PublishedOrder.h"
#include "support/LibraryFixture.h"
#include "support/StowletError.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

// The file name and the missing stored path are the same throughout, so the tests tell attachments
// apart by kind and role. A role left out means original; a preview picture has to ask for its
// role.
Attachment attachment(MediaKind kind, AssetRole role = AssetRole::original) {
  return Attachment(kind, role, "f", std::nullopt, std::nullopt);
}

// Holds 24 items, four for each remainder of the index by 6, which fixes an item's kind. Item i is
// items[i], so a test can work out from the index alone which items a listing should hold.
class SortedListingTest : public ::testing::Test {
 protected:
  // gtest skips the test body when an ASSERT fails in here, so the tests can rely on all 24 items
  // being stored.
  void SetUp() override {
    // Every kind of item, interleaved, some sharing publication dates, some
    // without one, so that a page of one kind spans several store pages.
    for (int i = 0; i < 24; ++i) {
      // Titles repeat every five items, so the title order has ties that its cursor must step over
      // without losing or repeating an item. Capture times are half a second apart: items 0 and 1
      // lie at 1000 and 1000.5, and a cursor that dropped the fraction would confuse them.
      LibraryItem item =
          sampleItem("url:" + std::to_string(i), "Title " + std::to_string(i % 5), 1000 + i * 0.5);
      switch (i % 6) {
        case 0:
          item.attachments = {attachment(MediaKind::image)};
          break;
        case 1:
          item.attachments = {attachment(MediaKind::video)};
          break;
        case 2:  // a link with its page's preview picture
          item.attachments = {attachment(MediaKind::image, AssetRole::preview)};
          break;
        case 3:
          item.source = SourceKind::x;
          break;
        case 4:
          item.source = SourceKind::local;
          break;
        case 5:
          item.source = SourceKind::pinterest;
          item.attachments = {attachment(MediaKind::gif)};
          break;
      }
      // Remainders by 8 give the dates: 0, 1 and 2 the one in 2024, 4, 5 and 6 the one in 2023, 3
      // and 7 none. That makes nine, nine and six items, so pages of 1, 2 or 5 also end inside a
      // run of equal dates and inside the undated run.
      if (i % 4 != 3)
        item.publishedAt = i % 8 < 4 ? "2024-05-01T09:30:00Z" : "2023-01-02T00:00:00Z";
      ASSERT_TRUE(store.persist(item, true));
      items.push_back(item);
    }
  }

  // Follows the cursors from the first page to the one without a next and joins the ids in page
  // order. The limit of 100 pages stops a cursor that never moves on; 24 items need far fewer even
  // one at a time.
  std::vector<std::string> paged(const ListingRequest& request, std::size_t size) {
    std::vector<std::string> ids;
    std::optional<std::string> cursor;
    for (int count = 0; count < 100; ++count) {
      // A new listing for each page, so that nothing but the cursor can carry the place from one
      // page to the next.
      const ListingPage page = SortedListing(store).page(request, cursor, size);
      EXPECT_LE(page.items.size(), size);
      for (const std::string& id : idsOf(page.items)) ids.push_back(id);
      if (!page.next) return ids;
      EXPECT_TRUE(SortedListing::fits(request.sort, *page.next));
      cursor = page.next;
    }
    ADD_FAILURE() << "paging did not end";
    return ids;
  }

  // Declared before the reference, which is bound by calling it; members are initialised in this
  // order.
  LibraryFixture library;
  LibraryStore& store = library.store();
  std::vector<LibraryItem> items;
};

}  // namespace

TEST_F(SortedListingTest, SmallPagesOfEveryOrderAndKindMakeTheWholeListing) {
  const ListingSort sorts[] = {ListingSort::newest, ListingSort::oldest, ListingSort::published,
                               ListingSort::title, ListingSort::source};
  const std::optional<KindFilter> kinds[] = {
      std::nullopt,     KindFilter::photo, KindFilter::video,  KindFilter::text,
      KindFilter::link, KindFilter::file,  KindFilter::visual, KindFilter::nonvisual};
  for (ListingSort sort : sorts) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(nameOf(sort)) + " " + (kind ? nameOf(*kind) : "any"));
      ListingRequest request;
      request.sort = sort;
      request.kind = kind;
      // The reference comes from the same paging with the largest page, so its length is checked
      // against the items first. Otherwise an item missing from both lists would go unseen.
      const std::vector<std::string> whole = paged(request, kMaximumPageSize);
      std::size_t expected = 0;
      for (const LibraryItem& item : items) {
        // The conditional takes the whole "or" as its test. Without a kind each item counts,
        // giving 24; photo gives 8, video 4 and visual 12.
        expected += !kind || admits(*kind, itemKind(item)) ? 1 : 0;
      }
      EXPECT_EQ(whole.size(), expected);
      for (std::size_t size : {1, 2, 5}) {
        EXPECT_EQ(paged(request, size), whole) << size;
      }
    }
  }
}

TEST_F(SortedListingTest, KindsFollowEachItemsOwnKind) {
  // Both helpers sort the ids, because this test is about which items are listed and not about
  // their order.
  const auto listed = [&](KindFilter kind) {
    ListingRequest request;
    request.kind = kind;
    std::vector<std::string> ids = paged(request, kMaximumPageSize);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // Turns remainders by 6 into ids: {0, 5} picks items 0, 5, 6, 11, 12, 17, 18 and 23.
  const auto expected = [&](std::initializer_list<int> remainders) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (std::find(remainders.begin(), remainders.end(), i % 6) != remainders.end())
        ids.push_back(items[i].id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(listed(KindFilter::photo), expected({0, 5}));  // an image, a GIF
  EXPECT_EQ(listed(KindFilter::video), expected({1}));
  EXPECT_EQ(listed(KindFilter::link), expected({2}));  // a preview picture is no photo
  EXPECT_EQ(listed(KindFilter::text), expected({3}));
  EXPECT_EQ(listed(KindFilter::file), expected({4}));
  // The two broad kinds share the six groups between them, so no item falls in both or in neither.
  EXPECT_EQ(listed(KindFilter::visual), expected({0, 1, 5}));
  EXPECT_EQ(listed(KindFilter::nonvisual), expected({2, 3, 4}));
}

TEST_F(SortedListingTest, ThePublicationOrderPutsNewerDatesFirstAndUndatedItemsLast) {
  ListingRequest request;
  request.sort = ListingSort::published;
  const ListingPage page = SortedListing(store).page(request, std::nullopt, kMaximumPageSize);
  // The loop and the looks at front and back need a filled page. This also shows that one largest
  // page takes all 24 items.
  ASSERT_EQ(page.items.size(), items.size());
  for (std::size_t i = 1; i < page.items.size(); ++i) {
    const LibraryItem& before = *page.items[i - 1];
    const LibraryItem& after = *page.items[i];
    SCOPED_TRACE(before.id + " then " + after.id);
    // Strict precedence between neighbours means that no two of them share a position, which a
    // cursor needs to tell where to go on.
    EXPECT_TRUE(PublishedPosition::of(before).precedes(PublishedPosition::of(after)));
    if (!before.publishedAt) {
      EXPECT_FALSE(after.publishedAt);
    }
    // Two empty dates compare equal as well, so undated items are held to newest capture first
    // among themselves. Item 18 leads the list (2024, captured at 1009), while item 23, captured
    // last of all at 1011.5, opens the undated run at index 18.
    if (before.publishedAt == after.publishedAt) {
      EXPECT_GT(before.capturedAt, after.capturedAt);
    }
  }
  EXPECT_EQ(page.items.front()->publishedAt, "2024-05-01T09:30:00Z");
  EXPECT_FALSE(page.items.back()->publishedAt);
}

TEST_F(SortedListingTest, CursorsBelongToTheirOrderAndDamageIsRefused) {
  ListingRequest newest;
  // The next cursor is taken without a check, as 24 items cannot fit in a page of two. The sort
  // left unset counts as newest.
  const std::string newestCursor = *SortedListing(store).page(newest, std::nullopt, 2).next;
  ListingRequest published;
  published.sort = ListingSort::published;
  const std::string publishedCursor = *SortedListing(store).page(published, std::nullopt, 2).next;

  EXPECT_FALSE(SortedListing::fits(ListingSort::published, newestCursor));
  EXPECT_FALSE(SortedListing::fits(ListingSort::newest, publishedCursor));
  // fits answers without failing; page itself throws on a foreign cursor and does not start again
  // from the front.
  EXPECT_THROW(SortedListing(store).page(published, newestCursor, 2), StowletError);
  EXPECT_THROW(SortedListing(store).page(newest, publishedCursor, 2), StowletError);
  // Half a cursor, and a good one with a stray character added: decoding must reject a text that
  // was cut and may not ignore what follows a whole one.
  for (const std::string& damaged : {publishedCursor.substr(0, publishedCursor.size() / 2),
                                     publishedCursor + "!", std::string("!!"), std::string()}) {
    SCOPED_TRACE(damaged);
    EXPECT_FALSE(SortedListing::fits(ListingSort::published, damaged));
    EXPECT_THROW(PublishedPosition::decode(damaged), StowletError);
  }

  // Positions round-trip through their text, which stays URL-safe.
  LibraryItem undated = items.front();
  // Item 0 has a date, so the pair covers a position with a date and one without.
  undated.publishedAt.reset();
  for (const LibraryItem& item : {items.front(), undated}) {
    const PublishedPosition position = PublishedPosition::of(item);
    const std::string text = position.encoded();
    // These are 64 characters with no padding sign among them, so the text can stand in a query
    // string without escaping.
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    EXPECT_EQ(PublishedPosition::decode(text), position);
  }
  // The cursor after an item continues just after it.
  const ListingPage whole = SortedListing(store).page(published, std::nullopt, kMaximumPageSize);
  // The fourth in this order is item 10, and the two after it are items 9 and 8, which share its
  // date. The cursor must therefore go on by capture time inside one date.
  const ListingPage rest = SortedListing(store).page(
      published, SortedListing::cursorAfter(*whole.items[3], published.sort), 2);
  EXPECT_EQ(idsOf(rest.items), (std::vector<std::string>{whole.items[4]->id, whole.items[5]->id}));
}

TEST_F(SortedListingTest, ThePublicationOrderReadInSmallBatchesGivesTheSamePages) {
  // A page keeps its first items however few of the query's items are read
  // at a time; paging with its cursors walks the same order.
  const auto pages = [&](std::size_t batch, const LibraryQuery& query, std::size_t size) {
    PublishedOrder order(store, batch);
    std::vector<std::string> ids;
    std::optional<PublishedPosition> after;
    for (int count = 0; count < 100; ++count) {
      const ListingPage page = order.pageAfter(query, after, size, [](const LibraryItem& item) {
        return item.source != SourceKind::local;
      });
      EXPECT_LE(page.items.size(), size);
      for (const std::string& id : idsOf(page.items)) ids.push_back(id);
      if (!page.next) return ids;
      // The order takes a position and not text, so the place passes through its encoded form
      // between pages.
      after = PublishedPosition::decode(*page.next);
    }
    ADD_FAILURE() << "paging did not end";
    return ids;
  };
  LibraryQuery everything;
  LibraryQuery searched;
  // The titles all begin with this word, so the search keeps the 24 items and both queries must
  // list 20.
  searched.search = "title";
  for (const LibraryQuery& query : {everything, searched}) {
    SCOPED_TRACE(query.search);
    // A batch of 1000 can take the 24 items in one read, which makes this the reference for the
    // smaller batches.
    const std::vector<std::string> whole = pages(1000, query, kMaximumPageSize);
    EXPECT_EQ(whole.size(), items.size() - items.size() / 6);  // the local files are left out
    for (std::size_t batch : {1, 3, 7}) {
      // The pairs cover a batch smaller than the page (1 and 30), one larger than it (7 and 1),
      // and a page longer than the 20 items.
      for (std::size_t size : {1, 2, 5, 30}) {
        EXPECT_EQ(pages(batch, query, size), whole) << "batch " << batch << ", pages of " << size;
      }
    }
  }
}
