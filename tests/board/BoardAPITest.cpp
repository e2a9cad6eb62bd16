// The board's JSON API against a real library: listing pages and their
// cursors, one item, edits, collections, the inbox, usage, import, export.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <set>
#include <thread>

#include "BoardTestSupport.h"
#include "database/CaptureInbox.h"
#include "library/CollectionEdits.h"
#include "support/LibraryFixture.h"
#include "support/SampleMedia.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// The listing's order is kept, so comparing two results checks order as well as membership. The
// page must hold an "items" array: on a const json, operator[] does not create a missing key, so
// pass a successful listing and not an error answer.
std::vector<std::string> idsOf(const json& page) {
  std::vector<std::string> ids;
  for (const json& card : page["items"]) ids.push_back(card["id"].get<std::string>());
  return ids;
}

// Cursors and search texts go through this because a raw space, quote or "&" would change how the
// query string is split. It borrows a function from httplib's detail namespace, which is internal
// to that library and may change when the library is updated.
std::string encoded(const std::string& text) {
  return httplib::detail::encode_query_param(text);
}

}  // namespace

// Walks seven photos three at a time, so the pages hold 3, 3 and 1, while a new item arrives after
// the first page.
TEST(BoardAPITest, PagesFollowTheCursorWithoutRepeatsOrGaps) {
  BoardHarness board;
  board.signIn();
  std::vector<std::string> newestFirst;
  for (int i = 0; i < 7; ++i) {
    // The second argument is the time that the newest-first order goes by, 100 to 106 here.
    // Inserting at the front reverses the saving order: after three rounds the vector holds p2,
    // p1, p0.
    newestFirst.insert(newestFirst.begin(), board.addPhoto("p" + std::to_string(i), 100 + i).id);
  }
  std::vector<std::string> seen;
  std::string path = "/api/items?limit=3";
  // Three requests are enough for seven items. The bound of five ends the test if the cursor never
  // runs out, and the comparison after the loop then fails on the repeated ids.
  for (int pageNumber = 0; pageNumber < 5; ++pageNumber) {
    const Reply reply = board.get(path);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json page = jsonOf(reply);
    for (const std::string& id : idsOf(page)) seen.push_back(id);
    if (page["next"].is_null()) break;
    path = "/api/items?limit=3&cursor=" + encoded(page["next"].get<std::string>());
    // An item saved meanwhile at the top neither repeats nor shifts the pages.
    if (pageNumber == 0) board.addPhoto("late", 999);
  }
  // The late photo, at time 999, sorts above everything on the first page, which was already read,
  // so it must be missing here. Comparing whole vectors catches a repeat, a gap and a wrong order
  // at once.
  EXPECT_EQ(seen, newestFirst);

  // The cursor belongs to its order: another order refuses it.
  const json first = jsonOf(board.get("/api/items?limit=3"));
  // Eight items are stored by now, so a page of three has a cursor to borrow. With a null "next",
  // get<std::string>() would throw instead of testing the refusal.
  const Reply mixed =
      board.get("/api/items?sort=title&cursor=" + encoded(first["next"].get<std::string>()));
  EXPECT_EQ(mixed.status, 400);
  EXPECT_EQ(jsonOf(mixed)["error"], "This page position is out of date; load the board again.");
}

// Takes the listing of one kind in a single page as the reference, then rebuilds it from pages of
// two, for each of four orders.
TEST(BoardAPITest, PagesOfOneKindInEveryOrderSkipNothing) {
  BoardHarness board;
  board.signIn();
  // Photos between text posts, titled in another order than they were saved,
  // so that a page of photos spans several pages of the store.
  std::vector<std::string> newestFirst;
  for (int i = 0; i < 6; ++i) {
    // Multiplying by 5 modulo 6 gives 0, 5, 4, 3, 2, 1, so the photos are saved as a, f, e, d, c,
    // b. Each letter occurs once, which leaves no ties by title, and the title order differs from
    // both the oldest-first and the newest-first order.
    const std::string letter(1, static_cast<char>('a' + (i * 5) % 6));
    newestFirst.insert(newestFirst.begin(), board.addPhoto("Photo " + letter, 100 + i).id);
    // The half puts each post just after its photo: photo at 100, post at 100.5, photo at 101. By
    // time, every second item is therefore one that the photo filter has to pass over.
    board.addPost("Post " + std::to_string(i), 100.5 + i);
  }
  for (const std::string sort : {"", "&sort=oldest", "&sort=title", "&sort=published"}) {
    SCOPED_TRACE(sort);
    // 500 is the largest limit the API accepts, so the six photos come back in one page and no
    // cursor takes part in the reference.
    const std::vector<std::string> whole =
        idsOf(jsonOf(board.get("/api/items?kind=photo&limit=500" + sort)));
    ASSERT_EQ(whole.size(), 6u);
    // Only the default order is checked against a list built by the test. The other three are
    // checked for agreement between the whole listing and its pages, not for the order itself.
    if (sort.empty()) {
      EXPECT_EQ(whole, newestFirst);
    }
    std::vector<std::string> paged;
    std::string path = "/api/items?kind=photo&limit=2" + sort;
    // Six photos at two a page fill three pages. The bound of six leaves room for an empty last
    // page and still stops a cursor that never ends.
    for (int pageNumber = 0; pageNumber < 6; ++pageNumber) {
      const json page = jsonOf(board.get(path));
      for (const std::string& id : idsOf(page)) paged.push_back(id);
      if (page["next"].is_null()) break;
      path = "/api/items?kind=photo&limit=2" + sort +
             "&cursor=" + encoded(page["next"].get<std::string>());
    }
    EXPECT_EQ(paged, whole);
  }
}

// One item of each sort, with distinct times and one flag apiece: the photo is plain, the post a
// favourite, the file in the trash. Each query can then be told apart by the ids it returns.
TEST(BoardAPITest, ListingFiltersSortsAndSearches) {
  BoardHarness board;
  board.signIn();
  const LibraryItem photo = board.addPhoto("Zebra crossing", 300);
  const LibraryItem post = board.addPost("Notes on the analytical engine", 200);
  const LibraryItem file = board.addFile("apple report", "pdf", "%PDF-1.4", 100);
  CollectionEdits(board.store()).setFavourite({post.id}, true);
  CollectionEdits(board.store()).setTrashed({file.id}, true);

  // `query` is the text after the question mark, already encoded. `ids` is the exact answer in
  // order, so an item too many fails the case as much as a missing one.
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // The file appears only where the query says filter=trash, even though its title or kind would
  // otherwise match. The words "zebra" and "ANALYTICAL" each occur in a different item, so the
  // empty result shows that one item must match both. A lone quotation mark must also answer 200
  // with no items, not an error from the search.
  const Case cases[] = {
      {"", {photo.id, post.id}},
      {"filter=all&sort=oldest", {post.id, photo.id}},
      {"filter=favourites", {post.id}},
      {"filter=trash", {file.id}},
      {"filter=board&kind=photo", {photo.id}},
      {"kind=text", {post.id}},
      {"kind=post", {post.id}},
      {"kind=file&filter=trash", {file.id}},
      {"sort=title", {post.id, photo.id}},      // "" sorts before "Zebra crossing"
      {"sort=published", {post.id, photo.id}},  // undated items after dated ones
      // The vocabulary's names and the board's older ones.
      {"sort=newest", {photo.id, post.id}},
      {"sort=captured", {photo.id, post.id}},
      {"sort=source", {photo.id, post.id}},  // web before x
      {"kind=visual", {photo.id}},
      {"kind=nonvisual", {post.id}},
      {"kind=nonvisual&filter=trash", {file.id}},
      {"kind=link", {}},
      {"q=analyt", {post.id}},
      {"q=" + encoded("zebra ANALYTICAL"), {}},
      {"q=" + encoded("\""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Reply reply = board.get("/api/items?" + c.query);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(idsOf(jsonOf(reply)), c.ids);
  }

  // Indexing the temporary json yields a reference into it, so the array is copied into `cards`;
  // binding a reference here would leave it dangling. By time, 300 before 200, the photo is card 0
  // and the post card 1.
  const json cards = jsonOf(board.get("/api/items"))["items"];
  const json& photoCard = cards[0];
  EXPECT_EQ(photoCard["kind"], "photo");
  EXPECT_EQ(photoCard["title"], "Zebra crossing");
  EXPECT_EQ(photoCard["sourceLabel"], "example.com");
  EXPECT_EQ(photoCard["thumbnail"]["url"], "/api/items/" + photo.id + "/attachments/" +
                                               photo.attachments.front().id + "/thumbnail");
  // Width over height: addPhoto without a size makes a 40 by 30 picture, so the ratio is about
  // 1.333. The comparison allows the last few bits to differ after the trip through JSON text.
  EXPECT_DOUBLE_EQ(photoCard["thumbnail"]["aspect"].get<double>(), 40.0 / 30.0);
  const json& postCard = cards[1];
  EXPECT_EQ(postCard["kind"], "text");
  EXPECT_EQ(postCard["author"], "Ada Lovelace");
  EXPECT_EQ(postCard["handle"], "ada");
  EXPECT_EQ(postCard["sourceLabel"], "@ada");
  EXPECT_EQ(postCard["favourite"], true);
  // A card without a picture leaves the key out altogether; a null value would fail this check.
  EXPECT_FALSE(postCard.contains("thumbnail"));

  struct Bad {
    std::string query;
    std::string error;
  };
  // The limits 0 and 501 lie just outside the accepted range of 1 to 500, and a word in place of a
  // number gets the same sentence. "%21%21" decodes to "!!", which must be refused like a cursor
  // from another order.
  const Bad bad[] = {
      {"filter=everything", "Unknown filter: everything."},
      {"sort=size", "Unknown sort order: size."},
      {"kind=song", "Unknown kind of item: song."},
      {"limit=0", "Ask for between 1 and 500 items at a time."},
      {"limit=501", "Ask for between 1 and 500 items at a time."},
      {"limit=ten", "Ask for between 1 and 500 items at a time."},
      {"cursor=%21%21", "This page position is out of date; load the board again."},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.query);
    const Reply reply = board.get("/api/items?" + c.query);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(jsonOf(reply)["error"], c.error);
  }
}

TEST(BoardAPITest, PostTextIsShownAsDisplayTextAndCutForCards) {
  BoardHarness board;
  board.signIn();
  std::string longText;
  // The words run from "word0 " to "word199 ", which makes 10 × 6 + 90 × 7 + 100 × 8 = 1,490
  // bytes, long enough that the card has to cut it.
  for (int i = 0; i < 200; ++i) longText += "word" + std::to_string(i) + " ";
  // The blank lines around the text must go and the Windows line ending must become a single "\n",
  // while the break between the two lines stays. Its time of 100 puts this post before the essay
  // at 50, hence cards 0 and 1 below.
  const LibraryItem post = board.addPost("\n\nfirst line\r\nsecond line\n\n", 100);
  const LibraryItem essay = board.addPost(longText, 50);
  const json cards = jsonOf(board.get("/api/items"))["items"];
  EXPECT_EQ(cards[0]["text"], "first line\nsecond line");
  const std::string cut = cards[1]["text"].get<std::string>();
  EXPECT_EQ(cut.substr(0, 12), "word0 word1 ");
  // The ellipsis takes three bytes in UTF-8, so the last three bytes of the string are that one
  // character.
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  // The item view has the whole text.
  const json detail = jsonOf(board.get("/api/items/" + essay.id));
  EXPECT_GT(detail["text"].get<std::string>().size(), cut.size());
}

TEST(BoardAPITest, ItemViewAndEditsReachTheLibrary) {
  BoardHarness board;
  board.signIn();
  const LibraryItem photo = board.addPhoto("harbour", 100);
  const std::string path = "/api/items/" + photo.id;

  const json detail = jsonOf(board.get(path));
  for (const char* key : {"id", "kind", "title", "text", "notes", "tags", "collections",
                          "collectionNames", "attachments", "thread", "capturedAt", "sourceURL"}) {
    EXPECT_TRUE(detail.contains(key)) << key;
  }
  const json& attachment = detail["attachments"][0];
  EXPECT_EQ(attachment["original"], path + "/attachments/" + photo.attachments[0].id + "/original");
  EXPECT_EQ(attachment["contentType"], "image/jpeg");
  EXPECT_EQ(attachment["viewable"], true);
  EXPECT_EQ(attachment["width"], 40);

  // The tags come back trimmed and without repeats that differ only in letter case, the first
  // spelling winning: " boats ", "Boats" and "sea" become "boats" and "sea".
  const Reply edited =
      board.send("PUT", path, R"({"title":"Harbour at dawn","tags":[" boats ","Boats","sea"]})");
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(jsonOf(edited)["title"], "Harbour at dawn");
  const Reply noted = board.send("PUT", path, R"({"notes":"Taken from the pier."})");
  ASSERT_EQ(noted.status, 200);
  // Read from the store and not from the answer, so the checks show what was saved. Together the
  // two edits prove that a field left out of the request keeps its value.
  const LibraryItem stored = *board.store().item(photo.id);
  EXPECT_EQ(stored.title, "Harbour at dawn");  // kept by the notes-only edit
  EXPECT_EQ(stored.tags, (std::vector<std::string>{"boats", "sea"}));
  EXPECT_EQ(stored.notes, "Taken from the pier.");

  // An empty `error` means that the case checks the status alone, as for the retry that succeeds.
  struct Bad {
    std::string method;
    std::string path;
    std::string body;
    int status;
    std::string error;
  };
  // The cases run in order against the one photo, which is still outside the trash; that is why
  // DELETE answers 409 here and 200 further down, once the photo has been trashed.
  const Bad bad[] = {
      {"GET", "/api/items/NOPE", "", 404, "No item has this id."},
      {"PUT", "/api/items/NOPE", "{}", 404, "No item has this id."},
      {"PUT", path, "not json", 400, "The request body is not a JSON object."},
      {"PUT", path, "[1,2]", 400, "The request body is not a JSON object."},
      {"PUT", path, R"({"title":5})", 400, "The value of \"title\" must be text."},
      {"PUT", path, R"({"tags":"red"})", 400, "The value of \"tags\" must be a list of texts."},
      {"PUT", path, R"({"tags":[1]})", 400, "The value of \"tags\" must be a list of texts."},
      {"DELETE", path, "", 409, "Only items in the trash can be deleted for good."},
      {"POST", path + "/retry-media", "{}", 200, ""},
      {"POST", "/api/items/NOPE/retry-media", "{}", 404, "No item has this id."},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const Reply reply = board.send(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(jsonOf(reply)["error"], c.error);
    }
  }
  // Holds the refusals to their word: the edit with a number for a title must not have touched the
  // stored one.
  EXPECT_EQ(board.store().item(photo.id)->title, "Harbour at dawn");

  // Deleting for good only from the trash, and the files go with it.
  CollectionEdits(board.store()).setTrashed({photo.id}, true);
  const Reply deleted = board.send("DELETE", path);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(jsonOf(deleted)["deleted"], 1);
  EXPECT_FALSE(board.store().item(photo.id));
  EXPECT_FALSE(fs::exists(board.root() / "originals" / photo.id));
}

// One long story over two photos: each step relies on the state the earlier ones left, so moving
// or removing a step changes the counts and flags expected later.
TEST(BoardAPITest, BulkActionsAndCollections) {
  BoardHarness board;
  board.signIn();
  const LibraryItem a = board.addPhoto("a", 100);
  const LibraryItem b = board.addPhoto("b", 200);
  const json ids = {a.id, b.id};
  // Takes the body by value and adds both ids, so a call names just the action and its own
  // arguments. Requests that need other ids, or none, are sent directly.
  const auto act = [&](json body) {
    body["ids"] = ids;
    return board.send("POST", "/api/items/actions", body.dump());
  };

  const Reply created = board.send("POST", "/api/collections", R"({"name":"  Trips  "})");
  ASSERT_EQ(created.status, 201) << created.body;
  // The json converts implicitly to std::string and throws if the value is not a string; the
  // status assertion above stops the test before an error answer gets this far.
  const std::string trips = jsonOf(created)["id"];
  EXPECT_EQ(jsonOf(created)["name"], "Trips");
  const std::string work =
      jsonOf(board.send("POST", "/api/collections", R"({"name":"Work"})"))["id"];

  const Reply favourite = act({{"action", "favourite"}});
  ASSERT_EQ(favourite.status, 200) << favourite.body;
  EXPECT_EQ(jsonOf(favourite)["items"].size(), 2u);
  EXPECT_EQ(jsonOf(favourite)["items"][0]["favourite"], true);
  EXPECT_EQ(act({{"action", "tag"}, {"tags", {"blue", "Blue"}}}).status, 200);
  // The add must come before the move, which takes the items out of Trips and puts them into Work.
  // That leaves Work as the single collection of each item, with counts of 0 for Trips and 2 for
  // Work.
  EXPECT_EQ(act({{"action", "add"}, {"collection", trips}}).status, 200);
  EXPECT_EQ(act({{"action", "move"}, {"collection", work}, {"from", trips}}).status, 200);
  EXPECT_EQ(act({{"action", "hide"}}).status, 200);
  // This is a copy taken at this moment. Later requests do not alter it, so it is fetched again
  // after the collection is deleted.
  LibraryItem stored = *board.store().item(a.id);
  EXPECT_TRUE(stored.isFavourite);
  EXPECT_EQ(stored.tags, std::vector<std::string>{"blue"});
  EXPECT_EQ(stored.collectionIDs, std::vector<std::string>{work});
  EXPECT_TRUE(stored.boardHiddenAt);

  const json collections = jsonOf(board.get("/api/collections"));
  ASSERT_EQ(collections.size(), 2u);
  // Whole objects are compared, so an additional or missing key fails as well as a wrong value.
  EXPECT_EQ(collections[0], (json{{"id", trips}, {"name", "Trips"}, {"count", 0}}));
  EXPECT_EQ(collections[1], (json{{"id", work}, {"name", "Work"}, {"count", 2}}));

  EXPECT_EQ(board.send("PUT", "/api/collections/" + trips, R"({"name":"Journeys"})").status, 200);
  struct Bad {
    std::string method;
    std::string path;
    json body;
    std::string error;
  };
  // Every case here expects 400, including an unknown collection, whereas an unknown item id
  // answers 404. "work" clashes with "Work", so names are compared without regard to case. A blank
  // name gets one sentence when renaming and another when creating, and a missing "ids" is treated
  // like an empty list.
  const Bad bad[] = {
      {"PUT",
       "/api/collections/" + trips,
       {{"name", "work"}},
       "Another collection already has this name."},
      {"PUT", "/api/collections/NOPE", {{"name", "Other"}}, "This collection no longer exists."},
      {"PUT", "/api/collections/" + trips, {{"name", " "}}, "Enter a collection name."},
      {"POST",
       "/api/collections",
       {{"name", ""}},
       "Use a collection name between 1 and 160 characters."},
      {"POST", "/api/collections", json::object(), "The value of \"name\" is missing."},
      {"POST",
       "/api/items/actions",
       {{"action", "add"}, {"ids", ids}, {"collection", "NOPE"}},
       "This collection no longer exists."},
      {"POST",
       "/api/items/actions",
       {{"action", "explode"}, {"ids", ids}},
       "Unknown action: explode."},
      {"POST",
       "/api/items/actions",
       {{"action", "trash"}, {"ids", json::array()}},
       "Choose at least one item."},
      {"POST", "/api/items/actions", {{"action", "trash"}}, "Choose at least one item."},
      {"POST", "/api/items/actions", {{"action", "tag"}, {"ids", ids}}, "Name at least one tag."},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    const Reply reply = board.send(c.method, c.path, c.body.dump());
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(jsonOf(reply)["error"], c.error);
  }

  EXPECT_EQ(board.send("DELETE", "/api/collections/" + work).status, 200);
  stored = *board.store().item(a.id);
  EXPECT_TRUE(stored.collectionIDs.empty());
  EXPECT_FALSE(stored.boardHiddenAt);  // back on the board with its last collection gone

  EXPECT_EQ(act({{"action", "trash"}}).status, 200);
  // Both photos were marked as favourites earlier, yet the count is 0: items in the trash count
  // neither as items nor as favourites.
  EXPECT_EQ(jsonOf(board.get("/api/counts")),
            (json{{"items", 0}, {"favourites", 0}, {"trash", 2}}));
  const Reply gone = act({{"action", "delete"}});
  EXPECT_EQ(jsonOf(gone)["deleted"], 2);
  EXPECT_FALSE(board.store().item(b.id));
}

TEST(BoardAPITest, InboxChangesAndUsage) {
  BoardHarness board;
  board.signIn();
  const std::string before = jsonOf(board.get("/api/changes"))["stamp"];
  // Asking again with nothing changed in between must give the same stamp; a stamp that moved by
  // itself would look like a change at each poll.
  EXPECT_EQ(jsonOf(board.get("/api/changes"))["stamp"], before);

  // One capture waits, one has failed.
  ASSERT_TRUE(CaptureInbox(board.store()).enqueue(webCapture("waiting", "https://example.com/a")));
  ASSERT_TRUE(CaptureInbox(board.store()).enqueue(webCapture("broken", "https://example.com/b")));
  // One of the two captures is claimed, and the test does not assume which; the checks below
  // compare with `claimed` instead of a fixed name. Finishing it with an error leaves one waiting,
  // one failed and none in processing.
  auto claimed = CaptureInbox(board.store()).claimNext();
  ASSERT_TRUE(claimed);
  CaptureInbox(board.store())
      .finish(*claimed, std::string("The page could not be reached."), false, false);
  EXPECT_NE(jsonOf(board.get("/api/changes"))["stamp"], before);

  const json inbox = jsonOf(board.get("/api/inbox"));
  EXPECT_EQ(inbox["waiting"], 1);
  EXPECT_EQ(inbox["failed"], 1);
  EXPECT_EQ(inbox["processing"], 0);
  ASSERT_EQ(inbox["failures"].size(), 1u);
  const json& failure = inbox["failures"][0];
  EXPECT_EQ(failure["requestID"], claimed->requestID);
  EXPECT_EQ(failure["url"], claimed->payload.url);
  EXPECT_EQ(failure["error"], "The page could not be reached.");
  EXPECT_EQ(failure["attempts"], 1);
  EXPECT_TRUE(failure.contains("nextAttempt"));

  const Reply retried = board.send("POST", "/api/inbox/retry", "{}");
  EXPECT_EQ(retried.status, 200);
  // The retry puts the failed capture back in the queue, so it joins the one that was waiting: 1 +
  // 1 = 2.
  EXPECT_EQ(jsonOf(retried)["failed"], 0);
  EXPECT_EQ(jsonOf(retried)["waiting"], 2);

  board.addPhoto("sized", 10, 64, 48);
  const json usage = jsonOf(board.get("/api/usage"));
  for (const char* key : {"photos", "videos", "files", "library", "photoCount", "videoCount",
                          "fileCount", "total", "root", "capacity"}) {
    EXPECT_TRUE(usage.contains(key)) << key;
  }
  EXPECT_EQ(usage["photoCount"], 1);
  EXPECT_GT(usage["photos"].get<std::int64_t>(), 0);
  // The total is the sum of the four byte sizes. The counts and the capacity stay out of it.
  EXPECT_EQ(usage["total"].get<std::int64_t>(),
            usage["photos"].get<std::int64_t>() + usage["videos"].get<std::int64_t>() +
                usage["files"].get<std::int64_t>() + usage["library"].get<std::int64_t>());
}

TEST(BoardAPITest, UploadsAreImportedFromAPrivateStagingFolder) {
  BoardHarness board;
  board.signIn();
  writeJPEG(board.dir / "photo.jpg", 32, 24);
  const std::string bytes = readFile(board.dir / "photo.jpg");
  const BoardHarness::Options binary{.contentType = "application/octet-stream"};

  // The name tries to climb out of its folder. Only its last part may matter: "../../Holiday.jpg"
  // ends up as the title "Holiday".
  const Reply first =
      board.send("POST", "/api/import?name=" + encoded("../../Holiday.jpg"), bytes, binary);
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_EQ(jsonOf(first)["added"], true);
  // The same bytes under another name are recognized as already held: the answer is 200 with
  // "added" false, where a new item gives 201.
  const Reply again = board.send("POST", "/api/import?name=copy.jpg", bytes, binary);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(jsonOf(again)["added"], false);
  // Nothing is left behind in staging, and nothing was written outside.
  EXPECT_TRUE(fs::is_empty(board.root() / "staging"));
  EXPECT_FALSE(fs::exists(board.dir / "Holiday.jpg"));

  const json cards = jsonOf(board.get("/api/items"))["items"];
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["title"], "Holiday");
  EXPECT_EQ(cards[0]["kind"], "photo");
  EXPECT_TRUE(cards[0].contains("thumbnail"));

  // Into a collection, as when files are dropped while one is shown.
  const std::string trips =
      jsonOf(board.send("POST", "/api/collections", R"({"name":"Trips"})"))["id"];
  // A picture of another size has different bytes, so it counts as new and answers 201 instead of
  // being matched with the first upload.
  writeJPEG(board.dir / "second.jpg", 20, 20);
  EXPECT_EQ(board
                .send("POST", "/api/import?name=second.jpg&collection=" + trips,
                      readFile(board.dir / "second.jpg"), binary)
                .status,
            201);
  EXPECT_EQ(jsonOf(board.get("/api/items?collection=" + trips))["items"].size(), 1u);

  // A JSON body larger than any change needs is refused unread.
  const Reply huge = board.send("POST", "/api/collections", std::string(2 << 20, ' '));
  // The body is 2 << 20 = 2,097,152 spaces, which is not valid JSON either. Status 413 in place of
  // 400 shows that the size is judged before the content.
  EXPECT_EQ(huge.status, 413);
}

TEST(BoardAPITest, ExportGoesToTheFolderNamedByItsFullPath) {
  BoardHarness board;
  board.signIn();
  board.addPhoto("kept", 10);
  const Reply relative = board.send("POST", "/api/export", R"({"folder":"relative/out"})");
  EXPECT_EQ(relative.status, 400);
  EXPECT_EQ(jsonOf(relative)["error"], "Name the export folder by its full path.");

  const fs::path target = board.dir / "export";
  const Reply done = board.send("POST", "/api/export", json{{"folder", target.string()}}.dump());
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_TRUE(fs::is_regular_file(target / "stowlet.json"));
  // The first export created this folder, so the very same request must now be refused rather than
  // write over what is there.
  const Reply again = board.send("POST", "/api/export", json{{"folder", target.string()}}.dump());
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(jsonOf(again)["error"], "Choose a new export folder so existing files are preserved.");
}

// Clients that add tags while others set only a title: every acknowledged
// tag stays, because an edit writes only the fields it was given.
TEST(BoardAPITest, ConcurrentEditsKeepEveryAcknowledgedTag) {
  BoardHarness board;
  board.signIn();
  const LibraryItem photo = board.addPhoto("harbour", 100);
  const std::string path = "/api/items/" + photo.id;
  constexpr int kRounds = 8;
  std::vector<std::thread> clients;
  // Atomic because eight threads may count at the same time.
  std::atomic<int> failures{0};
  for (int client = 0; client < 4; ++client) {
    // `client` is captured by value, since the loop variable moves on while the thread runs. The
    // rest is captured by reference and stays valid because the threads are joined before the test
    // ends.
    clients.emplace_back([&, client] {
      for (int round = 0; round < kRounds; ++round) {
        // The inner braces around a single id or tag make a one-element array. Tags such as "t3-7"
        // are unique to their client and round, so none can be lost as a repeat.
        const json body = {{"action", "tag"},
                           {"ids", {photo.id}},
                           {"tags", {"t" + std::to_string(client) + "-" + std::to_string(round)}}};
        if (board.send("POST", "/api/items/actions", body.dump()).status != 200) ++failures;
      }
    });
    clients.emplace_back([&, client] {
      for (int round = 0; round < kRounds; ++round) {
        const json body = {{"title", "title " + std::to_string(client * 100 + round)}};
        if (board.send("PUT", path, body.dump()).status != 200) ++failures;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(failures, 0);
  // Four clients with eight tags each make 32, well below the limit of 100 tags, so a smaller
  // number means that a title edit or another tag request overwrote one.
  EXPECT_EQ(board.store().item(photo.id)->tags.size(), 4u * kRounds);
}

// An item keeps at most 100 tags: more are refused with a reason, and the
// request changes nothing, rather than answering 200 for tags it dropped.
TEST(BoardAPITest, TagsPastTheLimitAreRefusedNotDropped) {
  BoardHarness board;
  board.signIn();
  const LibraryItem first = board.addPhoto("first", 100);
  const LibraryItem second = board.addPhoto("second", 200);
  std::vector<std::string> ninetyNine;
  for (int i = 0; i < 99; ++i) ninetyNine.push_back("tag" + std::to_string(i));
  // Fills the second item to one below the limit, tag0 to tag98, and leaves the first without
  // tags.
  ASSERT_EQ(board.send("PUT", "/api/items/" + second.id, json{{"tags", ninetyNine}}.dump()).status,
            200);

  // One more fits the second item; two do not, so neither item changes.
  const Reply two = board.send(
      "POST", "/api/items/actions",
      json{{"action", "tag"}, {"ids", {first.id, second.id}}, {"tags", {"x", "y"}}}.dump());
  // The first item has room for both tags, the second would reach 99 + 2 = 101. The request is
  // refused as a whole, so the first must stay empty too.
  EXPECT_EQ(two.status, 400);
  EXPECT_EQ(jsonOf(two)["error"], "An item keeps at most 100 tags; " + second.id.substr(0, 8) +
                                      " would have more, so no tags were added.");
  EXPECT_TRUE(board.store().item(first.id)->tags.empty());
  EXPECT_EQ(board.store().item(second.id)->tags.size(), 99u);
  // A repeat in another letter case is no new tag.
  const Reply same =
      board.send("POST", "/api/items/actions",
                 json{{"action", "tag"}, {"ids", {second.id}}, {"tags", {"TAG1", "z"}}}.dump());
  // "TAG1" matches the stored "tag1", so just "z" is added: 99 + 1 = 100, which is exactly the
  // limit and still accepted.
  EXPECT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(board.store().item(second.id)->tags.size(), 100u);

  // The same limit through the other route: the list sent to replace the item's tags has 99 + 2 =
  // 101 entries, and the refusal must leave the first item without any.
  ninetyNine.push_back("a");
  ninetyNine.push_back("b");
  const Reply edit = board.send("PUT", "/api/items/" + first.id, json{{"tags", ninetyNine}}.dump());
  EXPECT_EQ(edit.status, 400);
  EXPECT_TRUE(board.store().item(first.id)->tags.empty());
}
