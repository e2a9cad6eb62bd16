// A capture becomes a library item: merged into the item stored under its
// capture key (or a new one), written once so its text is durable before any
// network work, then completed by the media stage.
#include <algorithm>
#include <system_error>

#include "capture/ParsedURL.h"
#include "database/LibraryStore.h"
#include "support/Graphemes.h"
#include "support/InternetDate.h"
#include "support/StowletError.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

template <class T>
void takeIfPresent(std::optional<T>& field, const std::optional<T>& value) {
  if (value) field = value;
}

std::optional<std::string> hostOf(const std::string& address) {
  const auto url = ParsedURL::parse(address);
  if (!url || !url->hasHost()) return std::nullopt;
  return std::string(*url->host);
}

// The file name an address ends in, percent-decoded; nullopt when the
// address does not parse.
std::optional<std::string> lastPathComponent(const std::string& address) {
  const auto url = ParsedURL::parse(address);
  if (!url) return std::nullopt;
  std::string_view path = url->path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return std::string("/");
  const std::size_t slash = path.rfind('/');
  return percentDecoded(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool sameThreadEntry(const PostContext& a, const PostContext& b) {
  return a.postID == b.postID && a.text == b.text;
}

bool carriesOriginalVideo(const CapturePayload& payload) {
  if (!payload.media) return false;
  return std::any_of(payload.media->begin(), payload.media->end(), [](const CaptureMedia& m) {
    return m.kind == MediaKind::video && (!m.role || *m.role == AssetRole::original);
  });
}

bool isVideoStill(const Attachment& attachment) {
  return attachment.isVideoPosterStill();
}

}  // namespace

SaveResult LibraryStore::saveCapture(const CapturePayload& payload) {
  validate(payload);
  const std::string key = captureKey(payload, LibraryPaths::canonicalURL(payload.url));
  Lock lock(mutex_);
  acquireCaptureKey(lock, key);
  try {
    SaveResult result = saveCapture(lock, payload, key);
    if (!lock.owns_lock()) lock.lock();
    releaseCaptureKey(key);
    return result;
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    releaseCaptureKey(key);
    throw;
  }
}

SaveResult LibraryStore::saveCapture(Lock& lock, const CapturePayload& payload,
                                     const std::string& key) {
  // Steps up to the first write run under mutex_ without a break.
  const std::optional<LibraryItem> existingItem = existing(key);
  const bool duplicate = existingItem.has_value();
  const std::optional<std::string> host = hostOf(payload.url);

  LibraryItem item = existingItem ? *existingItem
                                  : LibraryItem(key, payload.source,
                                                payload.title ? *payload.title
                                                : host        ? *host
                                                              : std::string("Saved link"));
  item.capturedAt = existingItem ? item.capturedAt : clock_();

  if ((!existingItem || payload.reorder.value_or(false)) && payload.capturedAt) {
    if (auto time = parseInternetDateTime(*payload.capturedAt)) item.capturedAt = *time;
  }
  item.sourceURL = payload.url;

  if (payload.title && !payload.title->empty()) {
    if (!existingItem || (host && item.title == *host)) item.title = *payload.title;
  }
  if (payload.text && graphemeCount(*payload.text) >= graphemeCount(item.text)) {
    item.text = *payload.text;
  }
  takeIfPresent(item.postID, payload.postID);
  takeIfPresent(item.author, payload.author);
  takeIfPresent(item.handle, payload.handle);
  takeIfPresent(item.publishedAt, payload.publishedAt);
  takeIfPresent(item.avatarURL, payload.avatarURL);
  takeIfPresent(item.quotedPost, payload.quotedPost);
  takeIfPresent(item.threadID, payload.threadID);

  if (payload.thread) {
    for (const PostContext& entry : *payload.thread) {
      const bool known =
          std::any_of(item.thread.begin(), item.thread.end(),
                      [&](const PostContext& e) { return sameThreadEntry(e, entry); });
      if (!known) item.thread.push_back(entry);
    }
  }

  if (!existingItem) {
    item.isPartial = payload.partial ? *payload.partial : payload.source == SourceKind::x;
    item.captureNote = payload.captureNote;
  } else if (payload.partial && !*payload.partial) {
    item.isPartial = false;
    item.captureNote = payload.captureNote;
  }

  if (payload.collection) {
    const LibraryCollection collection = createCollectionLocked(*payload.collection);
    if (std::find(item.collectionIDs.begin(), item.collectionIDs.end(), collection.id) ==
        item.collectionIDs.end()) {
      item.collectionIDs.push_back(collection.id);
    }
  }

  // A capture that carries the video of a post replaces the poster still
  // that an earlier capture could only keep.
  std::vector<Attachment> retired;
  if (existingItem && payload.source == SourceKind::x && carriesOriginalVideo(payload)) {
    for (const Attachment& attachment : item.attachments) {
      if (isVideoStill(attachment)) retired.push_back(attachment);
    }
    if (!retired.empty()) {
      std::erase_if(item.attachments, isVideoStill);
      item.captureNote = payload.captureNote;
    }
  }

  if (payload.media) {
    for (const CaptureMedia& media : *payload.media) {
      const std::optional<std::string> photo = xPhotoID(media.url);
      const bool known =
          std::any_of(item.attachments.begin(), item.attachments.end(), [&](const Attachment& a) {
            return a.remoteURL == media.url || (photo && xPhotoID(a.remoteURL) == photo);
          });
      if (known) continue;
      const AssetRole role = media.role                        ? *media.role
                             : payload.source == SourceKind::x ? AssetRole::original
                                                               : AssetRole::preview;
      std::string filename =
          media.filename ? *media.filename : lastPathComponent(media.url).value_or("Media");
      item.attachments.push_back(Attachment(media.kind, role, filename, std::nullopt, media.url));
    }
  }
  item.attachments = withoutBrokenCopies(item.attachments);

  const bool inserted = db_.transaction([&] { return write(item, !existingItem); });
  if (!existingItem && !inserted) {
    // Another writer stored this key after the first read: its item wins.
    if (auto winner = existing(key)) item = std::move(*winner);
  }
  lock.unlock();

  for (const Attachment& attachment : retired) {
    for (const auto& relative : {attachment.path, attachment.thumbnailPath}) {
      if (!relative) continue;
      try {
        std::error_code ignored;
        fs::remove(paths_.resolve(*relative), ignored);
      } catch (const StowletError&) {
        // A path that does not resolve is left alone.
      }
    }
  }

  return runMediaStage(lock, std::move(item), payload, duplicate);
}

}  // namespace stowlet
