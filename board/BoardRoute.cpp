/*
 * Answers a request by looking its path up in one constant table and calling the handler found for
 * its method. routeRequest splits the path, findRoute takes the first row that fits and collects
 * the segments under its stars, and handlerFor picks that row's function. The path alone chooses
 * the row: when the row lacks the method the request is refused, and later rows are not tried.
 */
#include "board/BoardRoute.h"

#include <array>

#include "board/BoardHandlers.h"
#include "board/BoardRefusal.h"

namespace stowlet {
namespace {

using namespace handlers;

// More particular paths first: "api/items/actions" before "api/items/*".
constexpr std::array kRoutes = {
    BoardRoute{.path = "", .read = showPage},
    BoardRoute{.path = "assets/*", .read = showAsset},
    BoardRoute{.path = "api/changes", .read = showChanges},
    BoardRoute{.path = "api/counts", .read = showCounts},
    BoardRoute{.path = "api/usage", .read = showUsage},
    BoardRoute{.path = "api/inbox", .read = showInbox},
    BoardRoute{.path = "api/inbox/retry", .post = retryInbox, .otherMethods = "Use POST to retry."},
    BoardRoute{.path = "api/collections",
               .read = listCollections,
               .post = createCollection,
               .otherMethods = "Use POST to create a collection."},
    BoardRoute{.path = "api/collections/*",
               .put = renameCollection,
               .remove = deleteCollection,
               .otherMethods = "Use PUT to rename a collection and DELETE to remove it."},
    BoardRoute{.path = "api/items", .read = listItems},
    BoardRoute{.path = "api/items/actions",
               .post = actOnItems,
               .otherMethods = "Use POST for actions on items."},
    BoardRoute{.path = "api/items/states",
               .post = showItemStates,
               .otherMethods = "Use POST with the ids of the cards to read."},
    BoardRoute{.path = "api/items/*",
               .read = showItem,
               .put = editItem,
               .remove = deleteItem,
               .otherMethods = "Use GET, PUT or DELETE on an item."},
    BoardRoute{.path = "api/items/*/retry-media",
               .post = retryItemMedia,
               .otherMethods = "Use POST to fetch media again."},
    BoardRoute{.path = "api/items/*/pictures", .read = showItemPictures},
    BoardRoute{
        .path = "api/items/*/merge", .post = mergeIntoItem, .otherMethods = "Use POST to merge."},
    BoardRoute{.path = "api/items/*/avatar", .read = sendAvatar},
    BoardRoute{.path = "api/items/*/snapshots", .read = listSnapshots},
    BoardRoute{.path = "api/items/*/snapshots/*/page", .read = sendSnapshotPage},
    BoardRoute{.path = "api/items/*/snapshots/*/text", .read = sendSnapshotText},
    BoardRoute{.path = "api/items/*/attachments/*/original", .read = sendOriginal},
    BoardRoute{.path = "api/items/*/attachments/*/thumbnail", .read = sendThumbnail},
    BoardRoute{.path = "api/import",
               .post = importUpload,
               .otherMethods = "Use POST with the file as the body."},
    BoardRoute{.path = "api/export", .post = exportLibrary, .otherMethods = "Use POST to export."},
};

bool matches(std::string_view pattern, const std::vector<std::string>& segments,
             std::vector<std::string>& wildcards) {
  const std::vector<std::string> expected = pathSegments(pattern);
  if (expected.size() != segments.size()) return false;
  std::vector<std::string> matched;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == "*") {
      matched.push_back(segments[i]);
    } else if (expected[i] != segments[i]) {
      return false;
    }
  }
  wildcards = std::move(matched);
  return true;
}

// nullptr stands both for a method the route lacks and for one not listed here, such as PATCH; the
// caller refuses the two alike. The comparison is case-sensitive.
BoardHandler handlerFor(const BoardRoute& route, const std::string& method) {
  if (method == "GET" || method == "HEAD") return route.read;
  if (method == "POST") return route.post;
  if (method == "PUT") return route.put;
  if (method == "DELETE") return route.remove;
  return nullptr;
}

}  // namespace

std::span<const BoardRoute> boardRoutes() {
  return kRoutes;
}

std::vector<std::string> pathSegments(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  // The end of the path counts as a separator: for "api/items" the last segment runs from 4 to 9,
  // then start becomes 10 and the loop ends. Between two adjacent slashes end equals start, so no
  // empty segment is added.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// The pointer leads into the constant table, so the caller does not own it; when it is nullptr,
// `wildcards` is left as it was passed in.
const BoardRoute* findRoute(const std::vector<std::string>& segments,
                            std::vector<std::string>& wildcards) {
  for (const BoardRoute& route : kRoutes) {
    if (matches(route.path, segments, wildcards)) return &route;
  }
  return nullptr;
}

BoardResponse routeRequest(LibraryStore& store, const std::string& requestToken,
                           StampedAnswers& answers, const BoardRequest& request) {
  std::vector<std::string> wildcards;
  const BoardRoute* route = findRoute(pathSegments(request.path), wildcards);
  if (!route) refuse(404, "There is no such page.");
  const BoardHandler handler = handlerFor(*route, request.method);
  if (!handler) {
    const bool reading = request.method == "GET" || request.method == "HEAD";
    if (reading) refuse(403, "Changes need POST, PUT or DELETE.");
    refuse(405, route->otherMethods);
  }
  // The call refers to the store, token, answers and request, and owns only the wildcards. It is a
  // temporary that ends with this statement, so a handler must not keep a reference to it in its
  // response.
  return handler(BoardCall{store, requestToken, answers, request, std::move(wildcards)});
}

}  // namespace stowlet
