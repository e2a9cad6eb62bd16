#include "ingest/MediaRetry.h"

#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "support/StowletError.h"
#include "support/Uuid.h"

namespace stowlet {

void MediaRetry::retryMedia(const std::string& id) {
  CapturePayload capture;
  {
    auto session = store_.lock();
    std::optional<LibraryItem> stored = session.item(id);
    if (!stored || !stored->sourceURL) {
      throw StowletError("This original must be restored from a backup.");
    }
    for (Attachment& attachment : stored->attachments) {
      if (!attachment.remoteURL) continue;
      if (attachment.path) {
        try {
          if (!std::filesystem::exists(store_.paths().resolve(*attachment.path))) {
            attachment.path.reset();
            attachment.thumbnailPath.reset();
          }
        } catch (const StowletError&) {
          // A path that does not resolve is kept as it is.
        }
      }
      attachment.error.reset();
    }
    session.persist(*stored, false);

    capture = CapturePayload(makeUUID(), *stored->sourceURL, stored->source);
    if (stored->dedupeKey.rfind("image:", 0) == 0) capture.captureKind = "image";
    capture.postID = stored->postID;
    // A partial item stays partial through the retry: the media stage ends a
    // partial that only missing media made, and keeps what the first capture
    // could not read. An X capture is partial unless it says otherwise.
    capture.partial = stored->source == SourceKind::x || stored->isPartial;
    capture.captureNote = stored->captureNote;
    std::vector<CaptureMedia> media;
    for (const Attachment& attachment : stored->attachments) {
      if (attachment.remoteURL) {
        media.push_back(CaptureMedia(*attachment.remoteURL, attachment.kind, attachment.role));
      }
    }
    capture.media = std::move(media);
  }
  CaptureInbox(store_).enqueue(capture);
}

}  // namespace stowlet
