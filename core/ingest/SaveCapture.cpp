// A capture becomes a library item: merged into the item stored under its
// capture key (or a new one), written once so its text is durable before any
// network work, then completed by the media stage.
#include <algorithm>
#include <system_error>

#include "capture/CaptureIdentity.h"
#include "capture/CapturePayload.h"
#include "ingest/CaptureIngest.h"
#include "ingest/CaptureMerge.h"
#include "ingest/UploadedSnapshot.h"
#include "items/Tags.h"
#include "library/CollectionEdits.h"
#include "support/StowletError.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

void addToCollection(LibraryStore::Session& session, LibraryItem& item, const std::string& name) {
  const LibraryCollection collection = CollectionEdits::createCollection(session, name);
  if (std::find(item.collectionIDs.begin(), item.collectionIDs.end(), collection.id) ==
      item.collectionIDs.end()) {
    item.collectionIDs.push_back(collection.id);
  }
}

// What the person queuing the capture gave: tags join the item's, and notes
// fill notes it does not have yet, so a capture never overwrites an edit.
void addGivenTagsAndNotes(LibraryItem& item, const CapturePayload& payload) {
  if (payload.tags && !payload.tags->empty()) {
    std::vector<std::string> tags = item.tags;
    tags.insert(tags.end(), payload.tags->begin(), payload.tags->end());
    item.tags = normalizedTags(tags);
  }
  if (payload.notes && item.notes.empty()) item.notes = *payload.notes;
}

// Files of attachments the record no longer lists; failures are of no interest.
void removeFiles(const LibraryPaths& paths, const std::vector<Attachment>& attachments) {
  for (const Attachment& attachment : attachments) {
    for (const auto& relative : {attachment.path, attachment.thumbnailPath}) {
      if (!relative) continue;
      try {
        std::error_code ignored;
        fs::remove(paths.resolve(*relative), ignored);
      } catch (const StowletError&) {
        // A path that does not resolve is left alone.
      }
    }
  }
}

}  // namespace

CaptureIngest::CaptureIngest(LibraryStore& store, AddressPolicy addressPolicy,
                             std::shared_ptr<HostPacer> pacer)
    : store_(store), downloader_(std::move(addressPolicy), std::move(pacer)) {}

SaveResult CaptureIngest::saveCapture(const CapturePayload& payload) {
  validate(payload);
  const std::string key = dedupeKey(payload);
  // A new item's id is chosen before the mutex is taken, so that the index
  // pages its row will go into are read while other saves hold it.
  const std::string newID = makeUUID();
  store_.warmForInsert(key, newID);
  LibraryStore::Session session = store_.lock();
  const CaptureKeyGuard hold = store_.acquireCaptureKey(session, key);

  // Steps up to the first write run under the mutex without a break.
  const std::optional<LibraryItem> existing = session.existing(key);
  CaptureMerge merge = mergeCapture(existing, payload, key, store_.time());
  if (!existing) merge.item.id = newID;
  if (payload.collection) addToCollection(session, merge.item, *payload.collection);
  addGivenTagsAndNotes(merge.item, payload);
  const bool inserted = session.persist(merge.item, !existing);
  if (!existing && !inserted) {
    // Another writer stored this key after the first read: its item wins.
    if (auto winner = session.existing(key)) merge.item = std::move(*winner);
  }
  {
    auto gap = session.unlocked();
    removeFiles(store_.paths(), merge.retired);
  }
  SaveResult saved = runMediaStage(session, std::move(merge.item), payload, existing.has_value());
  if (payload.snapshotUpload) {
    {
      auto gap = session.unlocked();
      keepUploadedSnapshot(store_, saved.item.id, *payload.snapshotUpload);
    }
    if (std::optional<LibraryItem> noted = session.item(saved.item.id)) saved.item = *noted;
  }
  return saved;
}

}  // namespace stowlet
