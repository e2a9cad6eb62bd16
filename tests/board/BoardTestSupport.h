// A board server on an ephemeral loopback port over a temporary library,
// with a real HTTP client that has (or lacks) the cookie and the request
// secret, and items with real files placed in the library.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board/BoardServer.h"
#include "database/LibraryStore.h"
#include "support/TempDir.h"

namespace stowlet::test {

struct Reply {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  std::string header(const std::string& name) const;
  bool has(const std::string& name) const { return headers.find(name) != headers.end(); }
};

class BoardHarness {
 public:
  explicit BoardHarness(const FrontLimits& limits = {});
  ~BoardHarness();

  std::filesystem::path root() const { return dir.path() / "library"; }
  // A second store on the same library, for setting up and reading back.
  LibraryStore& store() { return *store_; }
  int port() const { return server_->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  std::size_t connectionBound() const { return server_->connectionBound(); }
  std::string accessToken() const;

  // Trades the access secret for the cookie and reads the request secret
  // from the page; later requests carry the cookie (and, for changes, the
  // secret) unless told otherwise.
  void signIn();
  // "stowlet-PORT=SECRET"
  const std::string& cookie() const { return cookie_; }
  const std::string& requestToken() const { return requestToken_; }

  struct Options {
    bool withCookie = true;
    bool withToken = true;
    std::optional<std::string> host = std::nullopt;
    httplib::Headers headers = {};
    std::string contentType = "application/json";
  };
  Reply send(const std::string& method, const std::string& path, const std::string& body = "");
  Reply send(const std::string& method, const std::string& path, const std::string& body,
             const Options& options);
  Reply get(const std::string& path) { return send("GET", path); }

  // An item of source web with an image original of `width` × `height`
  // and its thumbnail, both real JPEGs; returns the stored item.
  LibraryItem addPhoto(const std::string& title, double capturedAt, int width = 40,
                       int height = 30);
  // An item with one original whose content is `bytes`, stored under
  // originals/<id>/<uuid>.<extension>.
  LibraryItem addFile(const std::string& title, const std::string& extension,
                      const std::string& bytes, double capturedAt = 500);
  // A text-only X post.
  LibraryItem addPost(const std::string& text, double capturedAt);

  TempDir dir;

 private:
  std::unique_ptr<LibraryStore> store_;
  std::unique_ptr<BoardServer> server_;
  std::string cookie_;
  std::string requestToken_;
};

// The JSON of a reply's body (a test failure and null when it is not JSON).
nlohmann::json jsonOf(const Reply& reply);

}  // namespace stowlet::test
