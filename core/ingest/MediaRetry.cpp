// Asks for an item's media to be fetched again: clears the record of failed
// or lost files and queues a capture that lands on the same item, so the next
// processing downloads every attachment without a file.
#include "database/LibraryStore.h"
#include "support/StowletError.h"
#include "support/Uuid.h"

namespace stowlet {

void LibraryStore::retryMedia(const std::string& id) {
  CapturePayload capture;
  {
    std::lock_guard lock(mutex_);
    std::optional<LibraryItem> stored = itemLocked(id);
    if (!stored || !stored->sourceURL) {
      throw StowletError("This original must be restored from a backup.");
    }
    for (Attachment& attachment : stored->attachments) {
      if (!attachment.remoteURL) continue;
      if (attachment.path) {
        try {
          if (!std::filesystem::exists(paths_.resolve(*attachment.path))) {
            attachment.path.reset();
            attachment.thumbnailPath.reset();
          }
        } catch (const StowletError&) {
          // A path that does not resolve is kept as it is.
        }
      }
      attachment.error.reset();
    }
    db_.transaction([&] { write(*stored, false); });

    capture = CapturePayload(makeUUID(), *stored->sourceURL, stored->source);
    if (stored->dedupeKey.rfind("image:", 0) == 0) capture.captureKind = "image";
    capture.postID = stored->postID;
    capture.partial = stored->source == SourceKind::x;
    capture.captureNote = stored->captureNote;
    std::vector<CaptureMedia> media;
    for (const Attachment& attachment : stored->attachments) {
      if (attachment.remoteURL) {
        media.push_back(CaptureMedia(*attachment.remoteURL, attachment.kind, attachment.role));
      }
    }
    capture.media = std::move(media);
  }
  enqueue(capture);
}

}  // namespace stowlet
