/*
 * Turns sorts and kinds into text and back, and works out an item's kind from its attachments and
 * source. One table per enum serves both directions, so a name that is written can be read again.
 */
#include "board/BoardQuery.h"

#include <array>
#include <utility>

namespace stowlet {
namespace {

// The stated length must change together with the rows: a length above their number leaves an
// entry whose name is null, which valueOf would then compare with text.
constexpr std::array<std::pair<BoardSort, const char*>, 4> kSorts = {{
    {BoardSort::captured, "captured"},
    {BoardSort::oldest, "oldest"},
    {BoardSort::published, "published"},
    {BoardSort::title, "title"},
}};
constexpr std::array<std::pair<BoardKind, const char*>, 5> kKinds = {{
    {BoardKind::photo, "photo"},
    {BoardKind::video, "video"},
    {BoardKind::text, "text"},
    {BoardKind::link, "link"},
    {BoardKind::file, "file"},
}};

template <class Value, std::size_t N>
const char* nameOf(const std::array<std::pair<Value, const char*>, N>& table, Value value) {
  for (const auto& [candidate, name] : table) {
    if (candidate == value) return name;
  }
  return "";
}

template <class Value, std::size_t N>
std::optional<Value> valueOf(const std::array<std::pair<Value, const char*>, N>& table,
                             const std::string& text) {
  for (const auto& [candidate, name] : table) {
    if (text == name) return candidate;
  }
  return std::nullopt;
}

}  // namespace

const char* toString(BoardSort value) {
  return nameOf(kSorts, value);
}
const char* toString(BoardKind value) {
  return nameOf(kKinds, value);
}
std::optional<BoardSort> boardSortFromString(const std::string& text) {
  return valueOf(kSorts, text);
}
std::optional<BoardKind> boardKindFromString(const std::string& text) {
  return valueOf(kKinds, text);
}

BoardKind boardKind(const LibraryItem& item) {
  bool image = false, file = false;
  for (const Attachment& attachment : item.attachments) {
    // A video settles the kind at once; images and files are only noted, since a video may still
    // follow in the list.
    if (attachment.kind == MediaKind::video) return BoardKind::video;
    // A web page's preview picture illustrates a link; it is not a photo.
    const bool pagePreview =
        item.source == SourceKind::web && attachment.role == AssetRole::preview;
    if ((attachment.kind == MediaKind::image || attachment.kind == MediaKind::gif) && !pagePreview)
      image = true;
    if (attachment.kind == MediaKind::file) file = true;
  }
  if (image) return BoardKind::photo;
  if (file || item.source == SourceKind::local) return BoardKind::file;
  // A web item with nothing but a preview image arrives here with both flags false and becomes a
  // link; a local item with an image has already returned as a photo.
  if (item.source == SourceKind::web) return BoardKind::link;
  return BoardKind::text;
}

}  // namespace stowlet
