/*
 * Maps the listing's enum values to the words people type and read, and decides which items a kind
 * filter lets through. Small constant tables drive the naming: one search gives a value's word,
 * another a word's value, and a third helper joins the words into a phrase of choices. A new word
 * therefore goes into its table, while the command line's own exceptions sit in two functions that
 * must agree.
 */
#include "library/ListingVocabulary.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace stowlet {
namespace {

template <class Value>
struct Name {
  Value value;
  const char* name;
  // Accepted when typed, never printed: a spelling of an earlier build.
  bool old = false;
};

// The array size must match the rows: too few rows would leave an entry with a null name, which
// the text comparison cannot take. Row order is also the order in which choices are listed.
constexpr std::array<Name<ListingSort>, 6> kSorts = {{
    {ListingSort::newest, "newest"},
    {ListingSort::oldest, "oldest"},
    {ListingSort::published, "published"},
    {ListingSort::title, "title"},
    {ListingSort::source, "source"},
    {ListingSort::newest, "captured", true},  // the board's first name for it
}};

constexpr std::array<Name<KindFilter>, 8> kKinds = {{
    {KindFilter::photo, "photo"},
    {KindFilter::video, "video"},
    {KindFilter::text, "text"},
    {KindFilter::link, "link"},
    {KindFilter::file, "file"},
    {KindFilter::visual, "visual"},
    {KindFilter::nonvisual, "nonvisual"},
    {KindFilter::post, "post"},
}};

constexpr std::array<Name<LibraryFilter>, 5> kFilters = {{
    {LibraryFilter::board, "board"},
    {LibraryFilter::all, "all"},
    {LibraryFilter::favourites, "favourites"},
    {LibraryFilter::unsorted, "unsorted"},
    {LibraryFilter::trash, "trash"},
}};

// The single kinds share their names with the filters of one kind.
constexpr std::array<std::pair<ItemKind, KindFilter>, 5> kSingleKinds = {{
    {ItemKind::photo, KindFilter::photo},
    {ItemKind::video, KindFilter::video},
    {ItemKind::text, KindFilter::text},
    {ItemKind::link, KindFilter::link},
    {ItemKind::file, KindFilter::file},
}};

// Old spellings are skipped, so newest is printed as "newest" wherever its old row stands. A value
// without a row gives an empty string.
template <class Value, std::size_t N>
const char* nameIn(const std::array<Name<Value>, N>& table, Value value) {
  for (const Name<Value>& entry : table) {
    if (entry.value == value && !entry.old) return entry.name;
  }
  return "";
}

// Old spellings count here: "captured" gives newest. The match is exact, case included.
template <class Value, std::size_t N>
std::optional<Value> valueIn(const std::array<Name<Value>, N>& table, std::string_view text) {
  for (const Name<Value>& entry : table) {
    if (text == entry.name) return entry.value;
  }
  return std::nullopt;
}

template <class Value, std::size_t N>
std::string choicesIn(const std::array<Name<Value>, N>& table,
                      std::initializer_list<std::string_view> leftOut = {}) {
  const auto shown = [leftOut](const Name<Value>& entry) {
    return !entry.old && std::find(leftOut.begin(), leftOut.end(), entry.name) == leftOut.end();
  };
  std::string text;
  // Counting first tells which separator follows a word. With photo, video and link shown, left
  // goes 3, 2, 1, 0, giving "photo, video or link".
  std::size_t left = 0;
  for (const Name<Value>& entry : table) left += shown(entry) ? 1 : 0;
  for (const Name<Value>& entry : table) {
    if (!shown(entry)) continue;
    text += entry.name;
    --left;
    if (left > 1) text += ", ";
    if (left == 1) text += " or ";
  }
  return text;
}

}  // namespace

const char* nameOf(ListingSort sort) {
  return nameIn(kSorts, sort);
}
const char* nameOf(KindFilter kind) {
  return nameIn(kKinds, kind);
}
const char* nameOf(LibraryFilter filter) {
  return nameIn(kFilters, filter);
}
const char* nameOf(ItemKind kind) {
  for (const auto& [single, filter] : kSingleKinds) {
    if (single == kind) return nameOf(filter);
  }
  return "";
}

std::optional<ListingSort> listingSortNamed(std::string_view text) {
  return valueIn(kSorts, text);
}
std::optional<KindFilter> kindFilterNamed(std::string_view text) {
  return valueIn(kKinds, text);
}
std::optional<LibraryFilter> libraryFilterNamed(std::string_view text) {
  return valueIn(kFilters, text);
}
std::optional<KindFilter> commandLineKindNamed(std::string_view text) {
  // Here "text" takes in links and files as well, since nonvisual admits whatever is neither photo
  // nor video.
  if (text == "text") return KindFilter::nonvisual;
  // The board's group of posts: the command's lists have not taken it up.
  if (text == "post") return std::nullopt;
  return kindFilterNamed(text);
}

std::string listingSortChoices() {
  return choicesIn(kSorts);
}
std::string kindFilterChoices() {
  return choicesIn(kKinds);
}
std::string libraryFilterChoices() {
  return choicesIn(kFilters);
}
std::string commandLineKindChoices() {
  // commandLineKindNamed() still accepts "text", but with the meaning of nonvisual, so the list
  // shows nonvisual for both.
  return choicesIn(kKinds, {"text", "post"});
}

bool admits(KindFilter filter, ItemKind kind) {
  const bool visual = kind == ItemKind::photo || kind == ItemKind::video;
  switch (filter) {
    case KindFilter::visual:
      return visual;
    case KindFilter::nonvisual:
      return !visual;
    case KindFilter::post:
      return kind == ItemKind::text;
    default:
      // The remaining filters name a single kind. A kind missing from the table passes none of
      // them, though nonvisual would admit it.
      for (const auto& [single, named] : kSingleKinds) {
        if (single == kind) return named == filter;
      }
      return false;
  }
}

bool admitsItem(KindFilter filter, const LibraryItem& item) {
  // A picture posted on a service of posts is a post with a picture, not a
  // photo that happens to come from there.
  if (filter == KindFilter::post && item.source != SourceKind::web &&
      item.source != SourceKind::local) {
    return true;
  }
  // Items from web or local are judged by kind: under post, a local item of kind text passes and a
  // local photo does not.
  return admits(filter, itemKind(item));
}

}  // namespace stowlet
