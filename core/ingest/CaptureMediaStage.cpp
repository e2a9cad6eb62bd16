// The second half of a save: originals, thumbnails, a link's preview and an X
// author's avatar, then the partial flag and note. The store's mutex is not
// held while the network or the media processor works; every write re-reads
// the item and replaces only what this stage owns, so edits made meanwhile
// survive, and a deleted item ends the stage quietly.
#include <algorithm>

#include <system_error>
#include <thread>

#include "capture/CapturePayload.h"
#include "ingest/CaptureIngest.h"
#include "items/LibraryItem.h"
#include "net/HTTPSession.h"
#include "net/HostPacer.h"
#include "support/ErrorSentence.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace stowlet {
namespace {

constexpr std::int64_t kAttachmentLimit = 250'000'000;
constexpr std::int64_t kAvatarLimit = 2'000'000;
constexpr const char* kMissingMediaNote =
    "Some media could not be downloaded. Saved text and cached files remain available offline.";
constexpr const char* kPreviewUnavailable = "Link saved. Preview unavailable: ";

// Runs a network or media step; what made it fail, as the attachment's error
// or the capture note will tell the user: the downloader's own sentences, and
// the network's or the file system's descriptions.
template <class Step>
std::optional<std::string> failureOf(Step&& step) {
  try {
    step();
    return std::nullopt;
  } catch (const StowletError& error) {  // the network's failures among them
    return errorSentence(error);
  } catch (const std::system_error& error) {
    return errorSentence(error);
  }
}

std::string withoutMissingMediaNote(std::string note) {
  const std::string missing = kMissingMediaNote;
  for (std::size_t at; (at = note.find(missing)) != std::string::npos;)
    note.erase(at, missing.size());
  return trimmed(note);
}

// Re-reads the item, applies `change` and writes it in one step. Returns
// false when the item no longer exists.
bool saveBack(LibraryStore::Session& session, LibraryItem& item,
              const std::function<void(LibraryItem&)>& change) {
  std::optional<LibraryItem> stored = session.item(item.id);
  if (!stored) return false;
  change(*stored);
  session.persist(*stored, false);
  item = std::move(*stored);
  return true;
}

// The partial flag and the missing-media note, once every download was tried.
void settlePartial(LibraryStore::Session& session, LibraryItem& item) {
  const bool anyMissing = std::any_of(item.attachments.begin(), item.attachments.end(),
                                      [](const Attachment& a) { return !a.path; });
  if (anyMissing) {
    saveBack(session, item, [](LibraryItem& stored) {
      stored.isPartial = true;
      const std::string note = stored.captureNote.value_or("");
      if (note.find(kMissingMediaNote) == std::string::npos) {
        stored.captureNote =
            note.empty() ? std::string(kMissingMediaNote) : note + " " + kMissingMediaNote;
      }
    });
  } else if (!item.attachments.empty()) {
    // What the capture itself could not read stays partial with its note;
    // a partial that only missing media made ends with the last download,
    // so no item is left partial without a note saying why.
    saveBack(session, item, [](LibraryItem& stored) {
      if (!stored.captureNote) return;
      const bool hadMissingMedia = stored.captureNote->find(kMissingMediaNote) != std::string::npos;
      std::string note = withoutMissingMediaNote(*stored.captureNote);
      if (note.empty()) {
        stored.captureNote.reset();
        if (hadMissingMedia) stored.isPartial = false;
      } else {
        stored.captureNote = note;
      }
    });
  }
}

}  // namespace

Attachment CaptureIngest::fetchAttachment(Attachment attachment, const std::string& itemID) const {
  // The media module and its libraries load while the transfer runs (a
  // video's take longer than a short download), so that the thumbnail or
  // poster starts once the last byte is in.
  const std::jthread preparing([kind = attachment.kind] { MediaProcessor::prepare(kind); });
  const std::optional<std::string> failure = failureOf([&] {
    const DownloadedMedia media = downloader_.download(
        *attachment.remoteURL, itemID, attachment.kind, store_.paths(), kAttachmentLimit);
    attachment.path = media.path;
    attachment.kind = media.kind;
    attachment.byteCount = media.bytes;
    attachment.error.reset();
    attachment = processor_.process(attachment, itemID, store_.paths());
  });
  if (failure) attachment.error = failure;
  return attachment;
}

SaveResult CaptureIngest::runMediaStage(LibraryStore::Session& session, LibraryItem item,
                                        const CapturePayload& payload, bool duplicate) {
  const std::string firstTitle = item.title;
  if (item.source != SourceKind::x && item.attachments.empty()) {
    if (!fetchLinkPreview(session, item, payload, firstTitle)) return {item, duplicate};
  }

  std::vector<Attachment> attachments = item.attachments;
  for (std::size_t index = 0; index < attachments.size(); ++index) {
    if (attachments[index].path || !attachments[index].remoteURL) continue;
    {
      auto gap = session.unlocked();
      attachments[index] = fetchAttachment(attachments[index], item.id);
    }
    if (!saveBack(session, item, [&](LibraryItem& stored) { stored.attachments = attachments; })) {
      return {item, duplicate};
    }
  }

  if (item.source == SourceKind::x && item.avatarURL && !item.avatarPath) {
    std::optional<DownloadedMedia> avatar;
    {
      auto gap = session.unlocked();
      // An avatar is a nicety: a failed one is not worth a note.
      failureOf([&] {
        avatar = downloader_.download(*item.avatarURL, item.id, MediaKind::image, store_.paths(),
                                      kAvatarLimit);
      });
    }
    if (avatar)
      saveBack(session, item, [&](LibraryItem& stored) { stored.avatarPath = avatar->path; });
  }

  settlePartial(session, item);
  return {item, duplicate};
}

// Returns false when the item was deleted meanwhile (the stage stops).
bool CaptureIngest::fetchLinkPreview(LibraryStore::Session& session, LibraryItem& item,
                                     const CapturePayload& payload, const std::string& firstTitle) {
  std::optional<PagePreview> preview;
  std::string failure;
  std::exception_ptr refused;
  {
    auto gap = session.unlocked();
    failure = failureOf([&] {
                try {
                  preview = downloader_.preview(payload.url);
                } catch (const RateLimitedError&) {
                  // Not the page's failure: the capture is asked again later.
                  refused = std::current_exception();
                }
              }).value_or("");
  }
  if (refused) std::rethrow_exception(refused);
  std::optional<LibraryItem> stored;
  if (preview) {
    try {
      stored = session.item(item.id);
    } catch (const StowletError& error) {
      preview.reset();
      failure = error.what();
    }
  }
  if (!preview) stored = session.item(item.id);  // a failure now ends the save
  if (!stored) return false;
  if (preview) {
    if (preview->title && !payload.title && stored->title == firstTitle) {
      stored->title = *preview->title;
    }
    if (preview->description && stored->text.empty()) stored->text = *preview->description;
    if (preview->imageURL) {
      stored->attachments.push_back(Attachment(MediaKind::image, AssetRole::preview, "Page preview",
                                               std::nullopt, preview->imageURL));
    }
  } else {
    stored->captureNote = kPreviewUnavailable + failure;
  }
  session.persist(*stored, false);
  item = std::move(*stored);
  return true;
}

}  // namespace stowlet
