// Snapshots made on our side for items that have none from the browser
// (links added from the command line or imported): the item's address is
// archived (net/PageArchive) and kept with its readable text as a fetched
// snapshot. Any thread; one item at a time per call.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "database/SnapshotTable.h"
#include "net/PageArchive.h"
#include "net/PublicURL.h"

namespace stowlet {

class HTTPSession;
class LibraryStore;

struct ArchiveOutcome {
  SnapshotRecord snapshot;
  int resourcesKept = 0;
  int resourcesLeftOut = 0;
};

class PageArchiving {
 public:
  explicit PageArchiving(LibraryStore& store, AddressPolicy policy = AddressPolicy{});
  ~PageArchiving();
  PageArchiving(const PageArchiving&) = delete;
  PageArchiving& operator=(const PageArchiving&) = delete;

  // The links not in the trash that have no snapshot yet, newest first.
  std::vector<std::string> linksWithoutSnapshot();

  // Archives the item's page. Throws StowletError for an item that does not
  // exist or has no web address, and what PageArchive::make throws.
  ArchiveOutcome archive(const std::string& itemID, std::stop_token stop = {},
                         const ArchiveLimits& limits = {});

 private:
  LibraryStore& store_;
  std::unique_ptr<HTTPSession> session_;
};

}  // namespace stowlet
