#include "ingest/CaptureMerge.h"

#include <algorithm>

#include "capture/CaptureIdentity.h"
#include "capture/CapturePayload.h"
#include "capture/ParsedURL.h"
#include "items/BrokenCopyFilter.h"
#include "support/ControlCharacters.h"
#include "support/Graphemes.h"
#include "support/InternetDate.h"

namespace stowlet {
namespace {

// An absent value means the capture says nothing about the field, so the stored one stays.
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

// Both must match: a known post that arrives with different text is added as a further entry.
bool sameThreadEntry(const PostContext& a, const PostContext& b) {
  return a.postID == b.postID && a.text == b.text;
}

bool carriesOriginalVideo(const CapturePayload& payload) {
  if (!payload.media) return false;
  return std::any_of(payload.media->begin(), payload.media->end(), [](const CaptureMedia& m) {
    // A video without a stated role counts as the original.
    return m.kind == MediaKind::video && (!m.role || *m.role == AssetRole::original);
  });
}

bool isVideoStill(const Attachment& attachment) {
  return attachment.isVideoPosterStill();
}

// Title, text, post fields and thread entries.
void mergeText(LibraryItem& item, bool isNew, const CapturePayload& payload,
               const std::optional<std::string>& host) {
  if (payload.title && !payload.title->empty()) {
    // A title is text to show: no control characters that do anything else.
    if (isNew || (host && item.title == *host))
      item.title = withoutControlCharacters(*payload.title);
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
}

// New attachments for media not yet in the item (an X photo counts as known
// under any of its addresses), then the broken copy filter.
void mergeMedia(LibraryItem& item, const CapturePayload& payload) {
  if (payload.media) {
    for (const CaptureMedia& media : *payload.media) {
      const std::optional<std::string> photo = xPhotoID(media.url);
      const bool known =
          std::any_of(item.attachments.begin(), item.attachments.end(), [&](const Attachment& a) {
            // The test of photo is needed because two addresses that are not X photos both give
            // nullopt and would compare equal.
            return a.remoteURL == media.url || (photo && xPhotoID(a.remoteURL) == photo);
          });
      if (known) continue;
      const AssetRole role = media.role                        ? *media.role
                             : payload.source == SourceKind::x ? AssetRole::original
                                                               : AssetRole::preview;
      std::string filename =
          media.filename ? *media.filename : lastPathComponent(media.url).value_or("Media");
      // No path yet: the attachment has only its address until a file is stored for it.
      item.attachments.push_back(Attachment(media.kind, role, filename, std::nullopt, media.url));
    }
  }
  // Runs over the whole list, also when the capture brings no media.
  item.attachments = withoutBrokenCopies(item.attachments);
}

}  // namespace

CaptureMerge mergeCapture(const std::optional<LibraryItem>& existing, const CapturePayload& payload,
                          const std::string& key, double now) {
  const bool isNew = !existing;
  const std::optional<std::string> host = hostOf(payload.url);
  CaptureMerge merge{existing ? *existing
                              : LibraryItem(key, payload.source,
                                            payload.title ? *payload.title
                                            : host        ? *host
                                                          : std::string("Saved link")),
                     {}};
  LibraryItem& item = merge.item;
  if (isNew) item.capturedAt = now;

  if ((isNew || payload.reorder.value_or(false)) && payload.capturedAt) {
    if (auto time = parseInternetDateTime(*payload.capturedAt)) item.capturedAt = *time;
  }
  item.sourceURL = payload.url;
  // The title of a capture that noted it could not read its post (a click
  // before the page drew it) gives way to that of a later, whole capture.
  const bool readAtLast = !isNew && existing->isPartial && existing->captureNote &&
                          payload.partial && !*payload.partial;
  mergeText(item, isNew || readAtLast, payload, host);

  if (isNew) {
    item.isPartial = payload.partial ? *payload.partial : payload.source == SourceKind::x;
    item.captureNote = payload.captureNote;
  } else if (payload.partial && !*payload.partial) {
    item.isPartial = false;
    item.captureNote = payload.captureNote;
  }

  // A capture that carries the video of a post replaces the poster still
  // that an earlier capture could only keep.
  if (!isNew && payload.source == SourceKind::x && carriesOriginalVideo(payload)) {
    for (const Attachment& attachment : item.attachments) {
      if (isVideoStill(attachment)) merge.retired.push_back(attachment);
    }
    if (!merge.retired.empty()) {
      std::erase_if(item.attachments, isVideoStill);
      item.captureNote = payload.captureNote;
    }
  }

  mergeMedia(item, payload);
  return merge;
}

}  // namespace stowlet
