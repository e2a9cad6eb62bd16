// Turning a capture into a library item: the save pipeline (merge into the
// item stored under the capture's identity, first write) and its media stage
// (originals, thumbnails, a link's preview, an X author's avatar). Saves of
// one identity run one after another; others, and every other store
// operation, run meanwhile. Any thread; several saves may run at once.
#pragma once

#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "media/MediaProcessor.h"
#include "net/MediaDownloader.h"
#include "net/PublicURL.h"

namespace stowlet {

struct CapturePayload;

// What a save made of a capture: the item as stored, and whether an item with
// the capture's identity existed before.
struct SaveResult {
  LibraryItem item;
  bool duplicate = false;
};

class CaptureIngest {
 public:
  // `addressPolicy` decides which addresses the downloads may reach; tests
  // admit their loopback server with it.
  // With `pacer`, downloads keep to each host's limits, and a link whose
  // host refuses for now throws RateLimitedError from saveCapture once its
  // first write is done, so that its preview is fetched when it is asked
  // again rather than noted as unavailable.
  explicit CaptureIngest(LibraryStore& store, AddressPolicy addressPolicy = AddressPolicy{},
                         std::shared_ptr<HostPacer> pacer = nullptr);

  // Merges a capture into the item stored under its identity (or a new one),
  // writes it so its text is durable before any network work, then fetches
  // its media, preview and avatar, writing after each step. Throws
  // StowletError for an invalid capture or a failed first write.
  SaveResult saveCapture(const CapturePayload& payload);

 private:
  // The media stage; entered and left with the session's mutex held, which
  // it gives up while it waits on the network or the media processor.
  SaveResult runMediaStage(LibraryStore::Session& session, LibraryItem item,
                           const CapturePayload& payload, bool duplicate);
  bool fetchLinkPreview(LibraryStore::Session& session, LibraryItem& item,
                        const CapturePayload& payload, const std::string& firstTitle);
  // Downloads and processes one attachment; its failure becomes its error.
  Attachment fetchAttachment(Attachment attachment, const std::string& itemID) const;

  LibraryStore& store_;
  // Both work without the store's mutex, on the caller's thread.
  const MediaDownloader downloader_;
  const MediaProcessor processor_{};
};

}  // namespace stowlet
