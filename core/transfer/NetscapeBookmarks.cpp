// The bookmark HTML every browser exports: <DL> lists of <DT> entries, a
// folder an <H3> before its list, a bookmark an <A> with its address, dates
// and tags as attributes, a <DD> after it its description. Read as a tag
// stream, since exports are rarely well-formed HTML.
#include <map>
#include <optional>
#include <string>

#include "support/Text.h"
#include "transfer/BookmarkReader.h"
#include "transfer/BookmarkText.h"

namespace stowlet {
namespace {

using Attributes = std::map<std::string, std::string>;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Finds `needle` (lower-case) in `text` from `from`, ignoring ASCII case.
std::size_t findFolded(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t at = text.find('<', from); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    if (startsWith(text.substr(at), needle, true)) return at;
  }
  return std::string_view::npos;
}

// The attributes of a tag from just after its name to its ">"; `at` ends
// past the ">".
Attributes readAttributes(std::string_view text, std::size_t& at) {
  Attributes attributes;
  while (at < text.size()) {
    while (at < text.size() && isSpace(text[at])) ++at;
    if (at >= text.size()) break;
    if (text[at] == '>') {
      ++at;
      break;
    }
    const std::size_t nameStart = at;
    while (at < text.size() && !isSpace(text[at]) && text[at] != '=' && text[at] != '>') ++at;
    std::string name = asciiLowercased(text.substr(nameStart, at - nameStart));
    while (at < text.size() && isSpace(text[at])) ++at;
    std::string value;
    if (at < text.size() && text[at] == '=') {
      ++at;
      while (at < text.size() && isSpace(text[at])) ++at;
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const char quote = text[at++];
        const std::size_t end = std::min(text.find(quote, at), text.size());
        value = text.substr(at, end - at);
        at = end + 1;
      } else {
        const std::size_t start = at;
        while (at < text.size() && !isSpace(text[at]) && text[at] != '>') ++at;
        value = text.substr(start, at - start);
      }
    }
    if (name.empty()) {
      ++at;  // a stray character; move on
    } else {
      attributes.emplace(std::move(name), std::move(value));
    }
  }
  return attributes;
}

std::string textOf(std::string_view raw) {
  return trimmed(bookmark_text::decodeReferences(bookmark_text::asUTF8(raw)));
}

std::optional<std::string> attribute(const Attributes& attributes, const std::string& name) {
  const auto found = attributes.find(name);
  if (found == attributes.end()) return std::nullopt;
  return found->second;
}

bool isTrue(const Attributes& attributes, const std::string& name) {
  const auto value = attribute(attributes, name);
  return value && asciiLowercased(*value) == "true";
}

}  // namespace

bool isNetscapeBookmarks(std::string_view content) {
  const std::string head = asciiLowercased(content.substr(0, 4096));
  return head.find("<!doctype netscape-bookmark-file") != std::string::npos ||
         (head.find("<dl") != std::string::npos && head.find("<a ") != std::string::npos) ||
         (head.find("<dt>") != std::string::npos && head.find("href=") != std::string::npos);
}

std::vector<Bookmark> readNetscapeBookmarks(std::string_view text) {
  std::vector<Bookmark> bookmarks;
  // One entry per open list: its folder's name, or none for the file's own
  // list and a browser's root folders (the toolbar, unsorted bookmarks),
  // which are where bookmarks live rather than folders a person made.
  std::vector<std::optional<std::string>> open;
  std::optional<std::optional<std::string>> pendingFolder;
  bool afterBookmark = false;
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    std::size_t nameEnd = at + 1;
    while (nameEnd < text.size() && !isSpace(text[nameEnd]) && text[nameEnd] != '>') ++nameEnd;
    const std::string name = asciiLowercased(text.substr(at + 1, nameEnd - at - 1));
    std::size_t next = nameEnd;
    if (name == "a") {
      const Attributes attributes = readAttributes(text, next);
      const std::size_t close = std::min(findFolded(text, "</a", next), text.size());
      Bookmark& bookmark = bookmarks.emplace_back();
      bookmark.url = bookmark_text::decodeReferences(
          bookmark_text::asUTF8(attribute(attributes, "href").value_or("")));
      if (std::string title = textOf(text.substr(next, close - next)); !title.empty())
        bookmark.title = std::move(title);
      if (const auto added = attribute(attributes, "add_date"))
        bookmark.savedAt = bookmark_text::parseDate(*added);
      if (const auto tags = attribute(attributes, "tags"))
        bookmark.tags = bookmark_text::splitList(textOf(*tags), ",");
      for (const auto& folder : open) {
        if (folder) bookmark.folders.push_back(*folder);
      }
      afterBookmark = true;
      at = close;
      continue;
    }
    if (name == "h3") {
      const Attributes attributes = readAttributes(text, next);
      const std::size_t close = std::min(findFolded(text, "</h3", next), text.size());
      const bool root = isTrue(attributes, "personal_toolbar_folder") ||
                        isTrue(attributes, "unfiled_bookmarks_folder");
      std::string folder = textOf(text.substr(next, close - next));
      pendingFolder = root || folder.empty() ? std::nullopt : std::optional(std::move(folder));
      afterBookmark = false;
      at = close;
      continue;
    }
    if (name == "dl") {
      open.push_back(pendingFolder.value_or(std::nullopt));
      pendingFolder.reset();
      afterBookmark = false;
    } else if (name == "/dl") {
      if (!open.empty()) open.pop_back();
      afterBookmark = false;
    } else if (name == "dd") {
      readAttributes(text, next);
      const std::size_t end = std::min(text.find('<', next), text.size());
      if (afterBookmark) {
        if (std::string description = textOf(text.substr(next, end - next)); !description.empty())
          bookmarks.back().description = std::move(description);
      }
      afterBookmark = false;
      at = end;
      continue;
    }
    at = nameEnd;
  }
  return bookmarks;
}

}  // namespace stowlet
