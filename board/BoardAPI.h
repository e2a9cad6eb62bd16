// The board's answers: the page and its assets, the JSON API over the
// library, and the library's files with byte ranges, each address answered
// by its handler in the route table (BoardRoute.h). Sees only requests that
// passed the gate. Safe to call from the server's worker threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "board/BoardHTTP.h"
#include "board/StampedAnswers.h"

namespace stowlet {

class LibraryStore;

// Where an upload's body is streamed: a private folder of its own inside the
// library's staging/, removed by the server once the request is answered.
struct UploadTarget {
  std::filesystem::path folder;
  std::filesystem::path file;
};

class BoardAPI {
 public:
  // `requestToken` is written into the page for its changes to carry.
  BoardAPI(LibraryStore& store, std::string requestToken);

  // The route's answer; a refusal or failure as {"error": sentence} with its
  // status.
  BoardResponse handle(const BoardRequest& request);

  // For a request whose body is a file to import, the place to stream it to
  // (made now); nullopt for every other request.
  std::optional<UploadTarget> uploadTarget(const BoardRequest& request);

  // Largest uploaded file: room for long videos, far below what would fill
  // a disk by accident.
  static constexpr std::uint64_t kUploadLimit = 4ull << 30;
  // Largest JSON body of any other change.
  static constexpr std::size_t kBodyLimit = 1 << 20;

 private:
  LibraryStore& store_;
  std::string requestToken_;
  StampedAnswers answers_;
};

}  // namespace stowlet
