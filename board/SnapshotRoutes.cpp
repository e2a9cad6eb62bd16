// An item's archived pages: their list, each page itself and its readable
// text. An archived page is hostile HTML from anywhere on the web, so it is
// served sandboxed: no script of it runs, its document has an opaque origin
// (so neither the board's cookie nor its API answers are within its reach),
// it may load nothing but what it carries inline as data: addresses, send
// no form, and show only inside the board's own page.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "board/BoardHandlers.h"
#include "board/BoardRefusal.h"
#include "board/FileResponse.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "library/SnapshotStore.h"

namespace stowlet::handlers {
namespace {

// No allow-* token: scripts, forms, popups, top navigation and the same
// origin are all withheld. default-src 'none' keeps the page from reaching
// the board (or any tracker) with what it refers to.
constexpr const char* kSnapshotPolicy =
    "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline' data:; font-src data:; "
    "media-src data:; form-action 'none'; base-uri 'none'; frame-ancestors 'self'";

std::string pageAddress(const SnapshotRecord& record) {
  return "/api/items/" + record.itemID + "/snapshots/" + record.id + "/page";
}

// The snapshot the path names, of the item it names.
SnapshotRecord namedSnapshot(const BoardCall& call) {
  const std::string& itemID = call.wildcards.at(0);
  if (!call.store.item(itemID)) refuse(404, "No item has this id.");
  const std::optional<SnapshotRecord> found = SnapshotStore(call.store).find(call.wildcards.at(1));
  if (!found || found->itemID != itemID) refuse(404, "This item has no such snapshot.");
  return *found;
}

}  // namespace

BoardResponse listSnapshots(const BoardCall& call) {
  const std::string& itemID = call.wildcards.at(0);
  if (!call.store.item(itemID)) refuse(404, "No item has this id.");
  nlohmann::json list = nlohmann::json::array();
  for (const SnapshotRecord& record : SnapshotStore(call.store).list(itemID)) {
    list.push_back(
        {{"id", record.id},
         {"taken", record.taken},
         {"bytes", record.bytes},
         {"source", record.source},
         {"type", record.type},
         {"page", pageAddress(record)},
         {"text", pageAddress(record).substr(0, pageAddress(record).size() - 4) + "text"}});
  }
  return BoardResponse::json({{"snapshots", std::move(list)}});
}

BoardResponse sendSnapshotPage(const BoardCall& call) {
  const SnapshotRecord record = namedSnapshot(call);
  if (record.type != "text/html") {
    refuse(415, "This snapshot is not kept as HTML; open it with stowlet open --snapshot.");
  }
  BoardResponse response = fileResponse(call.store.paths(), record.file, "page.html", call.request);
  std::erase_if(response.headers,
                [](const auto& header) { return header.first == "Content-Disposition"; });
  response.contentType = "text/html; charset=utf-8";
  response.setHeader("Content-Security-Policy", kSnapshotPolicy);
  response.setHeader("Referrer-Policy", "no-referrer");
  response.setHeader("Cross-Origin-Resource-Policy", "same-origin");
  return response;
}

BoardResponse sendSnapshotText(const BoardCall& call) {
  const SnapshotRecord record = namedSnapshot(call);
  return BoardResponse::json(
      {{"id", record.id},
       {"text", SnapshotStore(call.store).readableText(record.itemID, record.id)}});
}

}  // namespace stowlet::handlers
