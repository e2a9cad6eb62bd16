// Copies without a local file are redundant when another copy has one, and
// among copies without files the first one is enough.
#include "items/BrokenCopyFilter.h"

#include "capture/CaptureIdentity.h"

namespace stowlet {

std::vector<Attachment> withoutBrokenCopies(const std::vector<Attachment>& attachments) {
  std::vector<std::optional<std::string>> photos;
  photos.reserve(attachments.size());
  for (const Attachment& attachment : attachments) photos.push_back(xPhotoID(attachment.remoteURL));

  std::vector<Attachment> kept;
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const Attachment& candidate = attachments[i];
    bool drop = false;
    if (!candidate.path && photos[i]) {
      for (std::size_t j = 0; j < attachments.size() && !drop; ++j) {
        if (j == i || photos[j] != photos[i]) continue;
        drop = attachments[j].path.has_value() || j < i;
      }
    }
    if (!drop) kept.push_back(candidate);
  }
  return kept;
}

}  // namespace stowlet
