/*
 * Gathers an item's extra texts and picture colours under one session and puts them in display
 * order. The source string of a text drives everything: numberAfter takes it apart,
 * textSourceLabel turns it into words, and the ranking in itemPictures sorts by the same numbers.
 * A source without a label is left out.
 */
#include "library/ItemPictures.h"

#include <algorithm>

#include "database/ItemTextTable.h"
#include "database/PictureTable.h"
#include "support/NumberText.h"

namespace stowlet {
namespace {

// The 1-based number written after `prefix` in `source`, and what follows.
std::optional<std::pair<std::int64_t, std::string>> numberAfter(const std::string& source,
                                                                std::string_view prefix) {
  if (!source.starts_with(prefix)) return std::nullopt;
  const std::string rest = source.substr(prefix.size());
  const std::size_t colon = rest.find(':');
  // Without a second colon the whole rest is the number; a sign or other text that is no integer
  // makes the source unrecognised.
  const auto number = parseInteger(rest.substr(0, colon), IntegerSign::refused);
  if (!number) return std::nullopt;
  // Stored numbers count from 0 and labels from 1: "pdf:1:3" gives 2 and "3".
  return std::pair(*number + 1, colon == std::string::npos ? "" : rest.substr(colon + 1));
}

}  // namespace

std::string textSourceLabel(const std::string& source) {
  if (const auto picture = numberAfter(source, "picture:")) {
    return "Picture " + std::to_string(picture->first);
  }
  if (const auto poster = numberAfter(source, "poster:")) {
    return "Video " + std::to_string(poster->first) + ", its poster";
  }
  if (const auto pdf = numberAfter(source, "pdf:")) {
    // The page is shown as stored, so "pdf:1:3" reads "Document 2, page 3".
    return "Document " + std::to_string(pdf->first) + ", page " + pdf->second;
  }
  if (source.starts_with("merged:")) return "From a merged item";
  return "";
}

ItemPictures itemPictures(LibraryStore& store, const std::string& itemID) {
  ItemPictures result;
  LibraryStore::Session session = store.lock();
  ItemTextTable texts(session);
  if (texts.present()) {
    for (auto& [source, text] : texts.forItem(itemID)) {
      std::string label = textSourceLabel(source);
      if (label.empty()) continue;
      result.texts.push_back(ItemText{source, std::move(label), std::move(text)});
    }
  }
  // Pictures in attachment order, pages in page order, merged items last.
  const auto rank = [](const ItemText& text) {
    const auto number = [&](std::string_view prefix) {
      const auto found = numberAfter(text.source, prefix);
      // Pages compare as numbers, so page 10 follows page 9, which comparing them as text would
      // reverse.
      const auto page = found ? parseInteger(found->second).value_or(0) : 0;
      return found ? std::pair(found->first, page) : std::pair<std::int64_t, std::int64_t>(-1, 0);
    };
    // The first prefix that fits gives the rank: "picture:2" becomes (3, 0) and "pdf:1:10" becomes
    // (2, 10), so the document comes first.
    for (const char* prefix : {"picture:", "poster:", "pdf:"}) {
      if (const auto position = number(prefix); position.first >= 0) return position;
    }
    // Far above the attachment numbers in use; merged texts all tie here, and the stable sort
    // leaves them in the order they were read.
    return std::pair<std::int64_t, std::int64_t>(1LL << 40, 0);
  };
  std::stable_sort(result.texts.begin(), result.texts.end(),
                   [&](const ItemText& x, const ItemText& y) { return rank(x) < rank(y); });
  for (const StoredPicture& picture : PictureTable(session).forItem(itemID)) {
    // A picture stored without a fingerprint has no colours to give.
    if (!picture.fingerprint) continue;
    for (const DominantColour& colour : picture.fingerprint->colours) {
      // Colours of different pictures are not combined, so a similar one may appear once for each
      // picture.
      result.colours.push_back(colour);
    }
  }
  std::stable_sort(
      result.colours.begin(), result.colours.end(),
      [](const DominantColour& x, const DominantColour& y) { return x.share > y.share; });
  return result;
}

}  // namespace stowlet
