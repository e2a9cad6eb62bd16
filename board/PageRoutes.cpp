// The page, with the request secret its changes carry written in, and the
// page's own files.
#include "board/BoardAssets.h"
#include "board/BoardHandlers.h"
#include "board/BoardRefusal.h"

namespace stowlet::handlers {
namespace {

// Goes by the ending alone, matched with its case; an unlisted ending is sent as plain bytes.
const char* assetType(std::string_view name) {
  const auto endsWith = [name](std::string_view suffix) {
    // The size test comes first because the subtraction would wrap round for a name shorter than
    // the suffix.
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  if (endsWith(".js")) return "text/javascript; charset=utf-8";
  if (endsWith(".css")) return "text/css; charset=utf-8";
  if (endsWith(".svg")) return "image/svg+xml";
  if (endsWith(".html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace

BoardResponse showPage(const BoardCall& call) {
  const auto page = boardAsset("index.html");
  if (!page) refuse(500, "The board's page is missing from this build.");
  // A copy, since the token differs by call and the asset's own bytes must stay as they are.
  std::string html(page->bytes);
  const std::string placeholder = "{{REQUEST_TOKEN}}";
  // Only the first placeholder is filled; a page without one is sent unchanged.
  if (const std::size_t at = html.find(placeholder); at != std::string::npos) {
    html.replace(at, placeholder.size(), call.requestToken);
  }
  BoardResponse response;
  response.contentType = "text/html; charset=utf-8";
  response.body = std::move(html);
  return response;
}

BoardResponse showAsset(const BoardCall& call) {
  const std::string& name = call.wildcards.at(0);
  const auto asset = boardAsset(name);
  // The raw page still holds the unfilled placeholder, so it is available only through showPage.
  if (!asset || name == "index.html") refuse(404, "There is no such page.");
  BoardResponse response;
  response.contentType = assetType(asset->name);
  response.body = std::string(asset->bytes);
  // The browser may keep a copy but must ask again before using it.
  response.setHeader("Cache-Control", "no-cache");
  return response;
}

}  // namespace stowlet::handlers
