// The board's addresses as a table: each path pattern with the handler of
// each method it takes, tried in order, the first matching path answering.
// A method the path does not take is refused here, before any handler runs:
// reading an address that only changes things with 403 (a link or an image
// tag must never change the library), any other with 405 and the path's
// own sentence.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/BoardHTTP.h"

namespace stowlet {

class LibraryStore;
class StampedAnswers;

// What a handler is given: the library, the page's request secret, the
// board's kept answers, the request, and the path's segments that matched
// "*", in order.
struct BoardCall {
  LibraryStore& store;
  const std::string& requestToken;
  StampedAnswers& answers;
  const BoardRequest& request;
  std::vector<std::string> wildcards;
};

using BoardHandler = BoardResponse (*)(const BoardCall& call);

struct BoardRoute {
  // Segments joined by "/", "*" standing for any one segment; "" is the page.
  std::string_view path;
  BoardHandler read = nullptr;  // GET and HEAD
  BoardHandler post = nullptr;
  BoardHandler put = nullptr;
  BoardHandler remove = nullptr;  // DELETE
  // Why another method is refused (405).
  const char* otherMethods = "This address can only be read.";
};

// Every route, in the order they are tried.
std::span<const BoardRoute> boardRoutes();

// The non-empty segments of a path: "/api//items/" is {"api", "items"}.
std::vector<std::string> pathSegments(std::string_view path);

// The first route whose path matches `segments`, with the segments its "*"
// matched put into `wildcards`; nullptr when none does.
const BoardRoute* findRoute(const std::vector<std::string>& segments,
                            std::vector<std::string>& wildcards);

// The request answered by its route; refuses (BoardRefusal) an address no
// route has and a method its route does not take.
BoardResponse routeRequest(LibraryStore& store, const std::string& requestToken,
                           StampedAnswers& answers, const BoardRequest& request);

}  // namespace stowlet
