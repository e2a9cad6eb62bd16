// The JSON exports of bookmark managers: a list of link records, bare or
// under a key ("bookmarks", "links", ...), or collections each holding their
// links. A record's parts go by the names these exports use, looked up in
// tables: the address as "url", "href", "link" or "content"."url"; the
// title as "title" or "name" (or "description" beside "href", with the
// longer text in "extended"); tags as a list of names or of {"name"}
// records, or one text split by commas or spaces; the date as Unix time or
// RFC 3339 text under one of several names.
#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

#include "support/StowletError.h"
#include "support/Text.h"
#include "transfer/BookmarkReader.h"
#include "transfer/BookmarkText.h"

namespace stowlet {
namespace {

// The order in these tables is one of preference: the lookups below stop at the first key that
// serves.
constexpr std::array<const char*, 6> kListKeys{"bookmarks", "links",   "items",
                                               "data",      "results", "entries"};
constexpr std::array<const char*, 3> kURLKeys{"url", "href", "link"};
constexpr std::array<const char*, 2> kTitleKeys{"title", "name"};
constexpr std::array<const char*, 3> kDescriptionKeys{"description", "excerpt", "summary"};
constexpr std::array<const char*, 3> kNotesKeys{"note", "notes", "annotation"};
constexpr std::array<const char*, 3> kTagKeys{"tags", "tag_names", "tag"};
constexpr std::array<const char*, 10> kDateKeys{
    "created_at", "createdAt", "date_added", "dateAdded", "created",
    "time_added", "addedAt",   "added",      "time",      "date"};
constexpr std::array<const char*, 3> kFolderKeys{"collection", "folder", "category"};

// A value as trimmed text, or nothing when it is blank or of another type. A record stands for its
// name, so {"name": "News"} reads as "News"; that lets tags and folders be given either way.
std::optional<std::string> text(const nlohmann::json& value) {
  if (value.is_string()) {
    std::string clean = trimmed(bookmark_text::asUTF8(value.get_ref<const std::string&>()));
    if (!clean.empty()) return clean;
  }
  if (value.is_object()) {
    if (const auto name = value.find("name"); name != value.end()) return text(*name);
  }
  return std::nullopt;
}

// The first key with usable text wins, not the first one present: with "title" blank and "name"
// set to "Home", kTitleKeys gives "Home".
template <std::size_t N>
std::optional<std::string> first(const nlohmann::json& record,
                                 const std::array<const char*, N>& keys) {
  for (const char* key : keys) {
    if (const auto found = record.find(key); found != record.end()) {
      if (auto value = text(*found)) return value;
    }
  }
  return std::nullopt;
}

// List entries without usable text are dropped, and the others are kept whole, spaces and commas
// included.
std::vector<std::string> tagsOf(const nlohmann::json& value) {
  std::vector<std::string> tags;
  if (value.is_array()) {
    for (const nlohmann::json& tag : value) {
      if (auto name = text(tag)) tags.push_back(std::move(*name));
    }
  } else if (const auto all = text(value)) {
    // One comma anywhere makes commas the only separator, so that "read later,news" keeps "read
    // later" together; "read later" by itself becomes two tags.
    tags = bookmark_text::splitList(*all, all->find(',') != std::string::npos ? "," : " ");
  }
  return tags;
}

// A date that cannot be parsed does not end the search; the next key is tried, and the result is
// empty only when none serves.
std::optional<double> dateOf(const nlohmann::json& record) {
  for (const char* key : kDateKeys) {
    const auto found = record.find(key);
    if (found == record.end()) continue;
    if (found->is_number()) {
      const auto number = found->get<double>();
      // Numbers are turned into whole-number text, dropping any fraction, so that they pass
      // through the same parser as dates written as strings.
      if (auto date = bookmark_text::parseDate(std::to_string(static_cast<long long>(number))))
        return date;
    } else if (found->is_string()) {
      if (auto date = bookmark_text::parseDate(found->get_ref<const std::string&>())) return date;
    }
  }
  return std::nullopt;
}

// Appends one bookmark for a record that is an object and skips anything else. `folder` is the
// name of the collection around the record, used only when the record names no folder itself.
void readRecord(const nlohmann::json& record, const std::optional<std::string>& folder,
                std::vector<Bookmark>& bookmarks) {
  if (!record.is_object()) return;
  Bookmark bookmark;
  const auto content = record.find("content");
  // An address on the record itself goes before one in "content". With neither, the bookmark is
  // still added with an empty url, which linkCapture answers with notAnAddress.
  if (auto url = first(record, kURLKeys)) {
    bookmark.url = std::move(*url);
  } else if (content != record.end() && content->is_object()) {
    bookmark.url = first(*content, kURLKeys).value_or("");
  }
  // Beside "href" and without a "title" key, "description" is the short title and must not be read
  // as the description. The test is for the key's presence, so a blank "title" still selects the
  // other branch.
  const bool titleInDescription = record.contains("href") && !record.contains("title");
  if (titleInDescription) {
    bookmark.title = first(record, std::array{"description"});
    bookmark.description = first(record, std::array{"extended"});
  } else {
    bookmark.title = first(record, kTitleKeys);
    bookmark.description = first(record, kDescriptionKeys);
    if (!bookmark.title && content != record.end() && content->is_object())
      bookmark.title = first(*content, kTitleKeys);
  }
  bookmark.notes = first(record, kNotesKeys);
  for (const char* key : kTagKeys) {
    // Unlike first(), this stops at the first key present, even when it yields no tags: an empty
    // "tags" list hides "tag_names".
    if (const auto found = record.find(key); found != record.end()) {
      bookmark.tags = tagsOf(*found);
      break;
    }
  }
  bookmark.savedAt = dateOf(record);
  // The record's own folder is split into a path, "Work/Reading" giving two levels, while the
  // surrounding collection's name is kept as a single folder even if it holds a slash.
  if (auto own = first(record, kFolderKeys)) {
    bookmark.folders = bookmark_text::splitList(*own, "/");
  } else if (folder) {
    bookmark.folders = {*folder};
  }
  bookmarks.push_back(std::move(bookmark));
}

// The first listed key holding an array, even an empty one; a key with another type of value is
// passed over. The pointer leads into `object` and is good only as long as that lives.
const nlohmann::json* listIn(const nlohmann::json& object) {
  for (const char* key : kListKeys) {
    if (const auto found = object.find(key); found != object.end() && found->is_array())
      return &*found;
  }
  return nullptr;
}

}  // namespace

bool isManagerJSON(std::string_view content) {
  // Only the first 64 bytes are looked at, so the test costs the same for a file of any size. It
  // tells how the content starts, not whether it parses.
  const std::string_view start = asciiTrimmed(content.substr(0, 64));
  return start.starts_with("[") || start.starts_with("{");
}

std::vector<Bookmark> readManagerJSON(std::string_view content) {
  // The arguments after the content mean no callback, no exceptions and no comments allowed;
  // damaged input comes back as a discarded value, which is turned into a StowletError here.
  const nlohmann::json document = nlohmann::json::parse(content, nullptr, false, false);
  if (document.is_discarded()) {
    throw StowletError("The file looks like JSON but is damaged; nothing was read from it.");
  }
  std::vector<Bookmark> bookmarks;
  if (document.is_array()) {
    for (const nlohmann::json& record : document) readRecord(record, std::nullopt, bookmarks);
    return bookmarks;
  }
  if (!document.is_object()) return bookmarks;
  if (const nlohmann::json* list = listIn(document)) {
    for (const nlohmann::json& record : *list) readRecord(record, std::nullopt, bookmarks);
  }
  // Read in addition to a list found above, so a file may hold both; a link present in both places
  // is returned twice.
  if (const auto collections = document.find("collections");
      collections != document.end() && collections->is_array()) {
    for (const nlohmann::json& collection : *collections) {
      if (!collection.is_object()) continue;
      // A collection without a usable name still has its links read, only without a folder from
      // it.
      const std::optional<std::string> name = first(collection, kTitleKeys);
      if (const nlohmann::json* list = listIn(collection)) {
        for (const nlohmann::json& record : *list) readRecord(record, name, bookmarks);
      }
    }
  }
  return bookmarks;
}

}  // namespace stowlet
