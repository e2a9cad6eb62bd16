/*
 * Moves a finished upload into the snapshot store, or records on the item why that failed. The
 * upload is discarded in both cases, and only then is the reason written. note() takes the store's
 * lock itself, which is why saveCapture releases its session around the call.
 */
#include "ingest/UploadedSnapshot.h"

#include <exception>

#include "capture/CaptureLimits.h"
#include "database/LibraryStore.h"
#include "files/PosixFile.h"
#include "files/SnapshotUpload.h"
#include "items/LibraryItem.h"
#include "library/SnapshotStore.h"
#include "support/ErrorSentence.h"

namespace stowlet {
namespace {

void note(LibraryStore& store, const std::string& itemID, const std::string& reason) {
  auto session = store.lock();
  std::optional<LibraryItem> item = session.item(itemID);
  if (!item) return;
  const std::string before = item->captureNote.value_or("");
  // A reason already in the note is not added again, so repeated captures do not pile up the same
  // sentence; a new one follows the old after a space.
  if (before.find(reason) != std::string::npos) return;
  item->captureNote = before.empty() ? reason : before + " " + reason;
  session.persist(*item, false);
}

}  // namespace

std::optional<std::string> keepUploadedSnapshot(LibraryStore& store, const std::string& itemID,
                                                const std::string& uploadID) {
  std::optional<std::string> reason;
  std::optional<SnapshotUpload> upload = SnapshotUpload::open(store.paths(), uploadID);
  try {
    if (!upload || !upload->complete()) {
      reason = kSnapshotMissingNote;
    } else {
      // The text is optional: when none can be had, the page is still kept, with empty text.
      const std::optional<std::string> text =
          readWholeFile(upload->textFile(), limits::kSnapshotTextBytes);
      SnapshotStore(store).addFile(itemID, upload->pageFile(),
                                   SnapshotInput{kSnapshotFromBrowser, upload->outline().type,
                                                 upload->outline().began, text.value_or("")});
    }
  } catch (const std::exception& error) {
    reason = std::string(kSnapshotMissingNote) + " " + errorSentence(error);
  }
  // Has to come after addFile, which takes the page from the upload's own file.
  if (upload) upload->discard();
  if (reason) note(store, itemID, *reason);
  return reason;
}

}  // namespace stowlet
