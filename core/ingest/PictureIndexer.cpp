/*
 * Brings an item's stored fingerprints into line with its attachments. indexItem works in three
 * phases: under the mutex it drops surplus rows and lists what is missing, with the mutex released
 * it reads the thumbnails, and with it held again it checks the results against a fresh copy of
 * the item before storing them. indexLibrary repeats this for each listed id.
 */
#include "ingest/PictureIndexer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "database/PictureTable.h"
#include "media/MediaProcessor.h"
#include "support/ErrorSentence.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr const char* kUnreadableThumbnail = "The thumbnail could not be read as a picture.";

// Copies of what the unlocked phase needs, so it never touches an item that may change meanwhile.
struct Pending {
  std::size_t position = 0;
  std::string attachmentID;
  std::string thumbnailPath;
};

}  // namespace

bool PictureIndexer::wantsFingerprint(const Attachment& attachment) {
  return attachment.kind != MediaKind::file && attachment.thumbnailPath.has_value();
}

std::size_t PictureIndexer::indexItem(const std::string& itemID) {
  LibraryStore::Session session = store_.lock();
  std::vector<Pending> pending;
  {
    const std::optional<LibraryItem> item = session.item(itemID);
    PictureTable table(session);
    if (!item) {
      session.transaction([&] { table.removeItem(itemID); });
      return 0;
    }
    const std::vector<StoredPicture> stored = table.forItem(itemID);
    // Checking only the last row relies on forItem returning rows in ascending position. With rows
    // 0, 1, 2 and two attachments, 2 >= 2 triggers the trim.
    const bool extra = !stored.empty() && stored.back().position >= item->attachments.size();
    if (extra) session.transaction([&] { table.trim(itemID, item->attachments.size()); });
    for (std::size_t position = 0; position < item->attachments.size(); ++position) {
      const Attachment& attachment = item->attachments[position];
      if (!wantsFingerprint(attachment)) continue;
      // Position and id must both match, so a reordered or replaced attachment is read again. The
      // fingerprint itself is not checked: a row with only a note counts as done.
      const bool done = std::any_of(stored.begin(), stored.end(), [&](const StoredPicture& s) {
        return s.position == position && s.attachmentID == attachment.id;
      });
      if (!done) pending.push_back(Pending{position, attachment.id, *attachment.thumbnailPath});
    }
  }
  if (pending.empty()) return 0;

  std::vector<StoredPicture> made;
  {
    auto gap = session.unlocked();
    const MediaProcessor media;
    for (const Pending& picture : pending) {
      StoredPicture result{picture.position, picture.attachmentID, std::nullopt, std::nullopt};
      try {
        result.fingerprint = media.fingerprint(store_.paths().resolve(picture.thumbnailPath));
        if (!result.fingerprint) result.note = kUnreadableThumbnail;
      } catch (const StowletError&) {
        // Without the media module nothing can be read; a later run tries again.
        throw;
      } catch (const std::exception& error) {
        // The failure becomes this picture's note, and the loop goes on to the next one.
        result.note = errorSentence(error);
      }
      made.push_back(std::move(result));
    }
  }

  // The item may have changed while the thumbnails were read: only what
  // still matches its attachments is stored.
  const std::optional<LibraryItem> item = session.item(itemID);
  if (!item) return 0;
  std::size_t stored = 0;
  PictureTable table(session);
  session.transaction([&] {
    for (const StoredPicture& picture : made) {
      // The bounds test must come first, as it guards the index. If two attachments became one, a
      // result for position 1 is dropped.
      if (picture.position >= item->attachments.size() ||
          item->attachments[picture.position].id != picture.attachmentID) {
        continue;
      }
      table.put(itemID, picture);
      // Rows that carry only a note are stored but not counted.
      if (picture.fingerprint) ++stored;
    }
  });
  return stored;
}

PictureIndexer::Tally PictureIndexer::indexLibrary(const Progress& progress,
                                                   const std::atomic<bool>& stop) {
  std::vector<std::string> ids;
  {
    // This session ends before the loop, where indexItem takes its own for each id.
    LibraryStore::Session session = store_.lock();
    PictureTable table(session);
    // Rows of items an older build deleted go first.
    session.transaction([&] { table.sweepOrphans(); });
    ids = table.visualItemIDs();
  }
  Tally tally;
  for (const std::string& id : ids) {
    // Checked between items only, so an item already begun is finished and counted.
    if (stop.load()) break;
    tally.pictures += indexItem(id);
    ++tally.items;
    if (progress) progress(tally.items, ids.size());
  }
  return tally;
}

}  // namespace stowlet
