// The route table: every route is reached by its own path (no earlier path
// shadows it), every method it takes reaches its handler, addresses no route
// has answer 404, and methods a route does not take are refused before any
// handler runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "BoardTestSupport.h"
#include "board/BoardRoute.h"
#include "items/LibraryItem.h"

using nlohmann::json;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// The route's path with each "*" replaced by the next of `values`.
std::string filled(std::string_view pattern, const std::vector<std::string>& values) {
  std::string path;
  std::size_t next = 0;
  for (const std::string& segment : pathSegments(pattern)) {
    // The index moves on only at a "*", so values are used up from left to right. With more stars
    // than values, at() throws and the test fails instead of building a wrong path.
    path += "/" + (segment == "*" ? values.at(next++) : segment);
  }
  // A pattern without segments is the root, which must still be asked for as "/".
  return path.empty() ? "/" : path;
}

}  // namespace

TEST(BoardRoutesTest, EveryRouteIsFoundByItsOwnPath) {
  // The result of findRoute is compared by address with the entry in hand, so it must point into
  // the same table that boardRoutes() returns. A copy of an equal route would fail, which is how a
  // shadowing earlier path shows up.
  for (const BoardRoute& route : boardRoutes()) {
    SCOPED_TRACE(std::string(route.path));
    EXPECT_TRUE(route.read || route.post || route.put || route.remove);
    // Two different values show that wildcards come back in path order. A route with three stars
    // would need a third value here.
    const std::vector<std::string> values = {"w1", "w2"};
    const auto stars = std::count(route.path.begin(), route.path.end(), '*');
    std::vector<std::string> wildcards;
    EXPECT_EQ(findRoute(pathSegments(filled(route.path, values)), wildcards), &route);
    EXPECT_EQ(wildcards, std::vector<std::string>(values.begin(), values.begin() + stars));
  }
  // Repeated, leading and trailing slashes must add no empty segments: "//api///items/" has to
  // split into "api" and "items".
  std::vector<std::string> wildcards;
  EXPECT_EQ(findRoute(pathSegments("//api///items/"), wildcards),
            findRoute({"api", "items"}, wildcards));
}

TEST(BoardRoutesTest, EveryMethodOfEveryRouteReachesItsHandler) {
  BoardHarness board;
  board.signIn();
  // The photo's real ids fill the stars, the item's first and the attachment's second, so handlers
  // get addresses that exist at the outset.
  const LibraryItem photo = board.addPhoto("harbour", 100);
  const std::vector<std::string> values = {photo.id, photo.attachments.front().id};
  // Each row pairs a method with a pointer to the BoardRoute member that serves it. HEAD shares
  // the read handler with GET.
  const struct {
    const char* method;
    BoardHandler BoardRoute::*handler;
  } methods[] = {{"GET", &BoardRoute::read},
                 {"HEAD", &BoardRoute::read},
                 {"POST", &BoardRoute::post},
                 {"PUT", &BoardRoute::put},
                 {"DELETE", &BoardRoute::remove}};
  int reached = 0;
  for (const BoardRoute& route : boardRoutes()) {
    for (const auto& [method, handler] : methods) {
      // A null member means the route does not take this method. Those refusals are covered by the
      // next test.
      if (!(route.*handler)) continue;
      std::string path = filled(route.path, values);
      // An asset that exists, a collection to rename and remove.
      if (route.path == "assets/*") path = "/assets/style.css";
      // A new collection is made for each method, so a DELETE cannot take away the one another
      // method needs. Its name carries the method, as in "cPUT", which keeps the names apart.
      if (route.path == "api/collections/*") {
        path = "/api/collections/" +
               jsonOf(board.send("POST", "/api/collections",
                                 json{{"name", std::string("c") + method}}.dump()))["id"]
                   .get<std::string>();
      }
      SCOPED_TRACE(std::string(method) + " " + path);
      BoardHarness::Options options;
      if (route.path == "api/import") options.contentType = "application/octet-stream";
      // A handler may answer with its own 404, for instance once an earlier DELETE has been sent
      // for the same photo. That is why only the refusal texts of the table are ruled out below,
      // not the status.
      const Reply reply = board.send(method, path, "{\"name\":\"x\"}", options);
      // Whatever the handler answers, it is none of the table's refusals.
      EXPECT_NE(reply.status, 403) << reply.body;
      // HEAD is left out because its reply has no body, and jsonOf would report that as a failure.
      if ((reply.status == 404 || reply.status == 405) && std::string(method) != "HEAD") {
        EXPECT_NE(jsonOf(reply)["error"], "There is no such page.");
        EXPECT_NE(jsonOf(reply)["error"], route.otherMethods);
      }
      ++reached;
    }
  }
  // Without this lower bound, an empty table or null handlers would let the loops pass without a
  // single request.
  EXPECT_GE(reached, 20);
}

TEST(BoardRoutesTest, UnknownAddressesAndOtherMethodsAreRefusedBeforeAnyHandler) {
  BoardHarness board;
  board.signIn();
  const LibraryItem photo = board.addPhoto("harbour", 100);
  const std::string item = "/api/items/" + photo.id;
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string error;
  };
  // An address that only changes things answers 403 to reading and 405 to a wrong changing method.
  // Collection "C" need not exist, since the refusal comes before any lookup. An empty error means
  // the text is not checked, as for HEAD, which has no body.
  const Case cases[] = {
      {"GET", "/nowhere", 404, "There is no such page."},
      {"POST", "/nowhere", 404, "There is no such page."},
      {"GET", "/api", 404, "There is no such page."},
      {"GET", "/api/nowhere", 404, "There is no such page."},
      {"GET", "/assets/a/b", 404, "There is no such page."},
      {"GET", item + "/nowhere", 404, "There is no such page."},
      {"GET", item + "/attachments/" + photo.attachments.front().id + "/other", 404,
       "There is no such page."},
      // Reading an address that only changes things.
      {"GET", "/api/items/actions", 403, "Changes need POST, PUT or DELETE."},
      {"HEAD", "/api/inbox/retry", 403, ""},
      {"GET", "/api/collections/C", 403, "Changes need POST, PUT or DELETE."},
      {"GET", item + "/retry-media", 403, "Changes need POST, PUT or DELETE."},
      {"GET", "/api/import", 403, "Changes need POST, PUT or DELETE."},
      {"GET", "/api/export", 403, "Changes need POST, PUT or DELETE."},
      // Another method than the address takes.
      {"POST", "/", 405, "This address can only be read."},
      {"DELETE", "/api/counts", 405, "This address can only be read."},
      {"PUT", item + "/avatar", 405, "This address can only be read."},
      {"PUT", "/api/inbox/retry", 405, "Use POST to retry."},
      {"DELETE", "/api/collections", 405, "Use POST to create a collection."},
      {"POST", "/api/collections/C", 405,
       "Use PUT to rename a collection and DELETE to remove it."},
      {"PUT", "/api/items/actions", 405, "Use POST for actions on items."},
      {"POST", item, 405, "Use GET, PUT or DELETE on an item."},
      {"DELETE", item + "/retry-media", 405, "Use POST to fetch media again."},
      {"PUT", "/api/export", 405, "Use POST to export."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Reply reply = board.send(c.method, c.path, "{}");
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(jsonOf(reply)["error"], c.error);
    }
  }
  // Nothing was changed by the refused requests.
  EXPECT_EQ(board.store().item(photo.id)->title, "harbour");
  // The list must still be empty, although the cases sent DELETE and POST to collection addresses.
  EXPECT_EQ(jsonOf(board.get("/api/collections")), json::array());
}
