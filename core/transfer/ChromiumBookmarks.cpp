// The Bookmarks file of a Chromium-family browser: JSON whose "roots" hold
// the bookmark bar, the other and the synced bookmarks as folder nodes; a
// node is {"type": "url"|"folder", "name", "url", "date_added",
// "children"}, its dates microseconds since 1601 as decimal text.
#include <nlohmann/json.hpp>

#include "support/NumberText.h"
#include "support/StowletError.h"
#include "support/Text.h"
#include "transfer/BookmarkReader.h"
#include "transfer/BookmarkText.h"

namespace stowlet {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr double kWindowsEpochOffset = 11'644'473'600.0;

std::string stringAt(const nlohmann::json& node, const char* key) {
  const auto found = node.find(key);
  return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<double> chromiumTime(const std::string& text) {
  const auto micros = parseInteger(text, IntegerSign::refused);
  if (!micros || *micros <= 0) return std::nullopt;
  const double seconds = static_cast<double>(*micros) / 1e6 - kWindowsEpochOffset;
  if (seconds <= 0) return std::nullopt;
  return seconds;
}

// Depth-first, iteratively: a file may nest folders deeper than a stack.
void walk(const nlohmann::json& root, std::vector<Bookmark>& bookmarks) {
  struct Level {
    const nlohmann::json* children;
    std::size_t next;
    bool named;  // the folder is one a person made, so it counts in paths
  };
  std::vector<std::string> path;
  std::vector<Level> stack;
  const auto push = [&](const nlohmann::json& folder, bool named) {
    const auto children = folder.find("children");
    if (children == folder.end() || !children->is_array()) return;
    if (named) path.push_back(trimmed(bookmark_text::asUTF8(stringAt(folder, "name"))));
    stack.push_back({&*children, 0, named});
  };
  push(root, false);
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.children->size()) {
      if (level.named) path.pop_back();
      stack.pop_back();
      continue;
    }
    const nlohmann::json& node = (*level.children)[level.next++];
    if (!node.is_object()) continue;
    const std::string type = stringAt(node, "type");
    if (type == "folder") {
      push(node, true);
    } else if (type == "url") {
      Bookmark& bookmark = bookmarks.emplace_back();
      bookmark.url = stringAt(node, "url");
      if (std::string name = trimmed(bookmark_text::asUTF8(stringAt(node, "name"))); !name.empty())
        bookmark.title = std::move(name);
      bookmark.savedAt = chromiumTime(stringAt(node, "date_added"));
      for (const std::string& folder : path) {
        if (!folder.empty()) bookmark.folders.push_back(folder);
      }
    }
  }
}

}  // namespace

bool isChromiumBookmarks(std::string_view content) {
  const std::string_view head = content.substr(0, 4096);
  return asciiTrimmed(head).starts_with("{") && head.find("\"roots\"") != std::string_view::npos;
}

std::vector<Bookmark> readChromiumBookmarks(std::string_view content) {
  // Titles the browser wrote are UTF-8; a damaged byte is not the file's end.
  const nlohmann::json document = nlohmann::json::parse(content, nullptr, false, false);
  if (document.is_discarded() || !document.is_object() || !document.contains("roots") ||
      !document["roots"].is_object()) {
    throw StowletError("The browser's bookmarks file is damaged: it is not readable JSON.");
  }
  std::vector<Bookmark> bookmarks;
  // The roots (bookmark bar, other, synced) are where bookmarks live, not
  // folders a person made.
  for (const auto& [name, root] : document["roots"].items()) {
    if (root.is_object()) walk(root, bookmarks);
  }
  return bookmarks;
}

}  // namespace stowlet
