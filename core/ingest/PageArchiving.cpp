/*
 * Makes snapshots of saved links by fetching their pages. linksWithoutSnapshot selects candidate
 * ids, and archive takes one id through reading the item, building the page over the network and
 * handing the HTML and text to SnapshotStore. The one HTTPSession, created with the address
 * policy, serves each archive call on the object.
 */
#include "ingest/PageArchiving.h"

#include "database/LibraryStore.h"
#include "library/ItemKind.h"
#include "library/SnapshotStore.h"
#include "net/HTTPSession.h"
#include "support/StowletError.h"

namespace stowlet {

PageArchiving::PageArchiving(LibraryStore& store, AddressPolicy policy)
    : store_(store), session_(std::make_unique<HTTPSession>(std::move(policy))) {}

// Defaulted here because the header only forward-declares HTTPSession, and unique_ptr needs the
// complete type to delete it.
PageArchiving::~PageArchiving() = default;

std::vector<std::string> PageArchiving::linksWithoutSnapshot() {
  std::vector<std::string> candidates;
  {
    LibraryStore::Session session = store_.lock();
    candidates = SnapshotTable(session).itemsWithout("web");
  }
  // Pictures and files saved from the web have their original already.
  std::vector<std::string> links;
  for (const std::string& id : candidates) {
    // The session above has ended, so an item deleted since the query comes back empty and is
    // skipped.
    std::optional<LibraryItem> item = store_.item(id);
    if (item && itemKind(*item) == ItemKind::link && item->sourceURL) links.push_back(id);
  }
  return links;
}

ArchiveOutcome PageArchiving::archive(const std::string& itemID, std::stop_token stop,
                                      const ArchiveLimits& limits) {
  std::optional<LibraryItem> item = store_.item(itemID);
  if (!item) throw StowletError("No item has the id " + itemID + ".");
  if (!item->sourceURL || item->sourceURL->empty()) {
    throw StowletError("The item has no web address to archive.");
  }
  // The network is used with no lock held: other commands go on meanwhile.
  ArchivedPage page = PageArchive::make(*session_, *item->sourceURL, std::move(stop), limits);
  SnapshotInput input;
  input.source = kSnapshotFetched;
  input.type = "text/html";
  // Only the text is moved out; page.html and the counts are still read below.
  input.readableText = std::move(page.text);
  ArchiveOutcome outcome;
  outcome.snapshot = SnapshotStore(store_).add(itemID, page.html, input);
  outcome.resourcesKept = page.resourcesKept;
  outcome.resourcesLeftOut = page.resourcesLeftOut;
  return outcome;
}

}  // namespace stowlet
