#include "library/ItemKind.h"

namespace stowlet {

ItemKind itemKind(const LibraryItem& item) {
  bool image = false, file = false;
  for (const Attachment& attachment : item.attachments) {
    if (attachment.kind == MediaKind::video) return ItemKind::video;
    // A web page's preview picture illustrates a link; it is not a photo.
    const bool pagePreview =
        item.source == SourceKind::web && attachment.role == AssetRole::preview;
    if ((attachment.kind == MediaKind::image || attachment.kind == MediaKind::gif) && !pagePreview)
      image = true;
    if (attachment.kind == MediaKind::file) file = true;
  }
  if (image) return ItemKind::photo;
  if (file || item.source == SourceKind::local) return ItemKind::file;
  if (item.source == SourceKind::web) return ItemKind::link;
  return ItemKind::text;
}

}  // namespace stowlet
