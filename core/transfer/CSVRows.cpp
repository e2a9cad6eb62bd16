/*
 * Parses CSV text and maps its rows to bookmarks. rows() is a character-by-character state machine
 * that both header() and read() build on. read() looks up each wanted column's position once from
 * the first row, then makes one bookmark of every later row.
 */
#include "transfer/CSVRows.h"

#include <algorithm>

#include "support/Text.h"
#include "transfer/BookmarkText.h"

namespace stowlet::csv {

// Bytes are split before any decoding. `a,"b ""x"", c"` gives the two fields `a` and `b "x", c`.
std::vector<std::vector<std::string>> rows(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::vector<std::string>> table;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  // Tells a blank line, which is dropped, from a row holding one empty field, such as a line of
  // just "".
  bool any = false;  // the row has begun
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (quoted) {
      if (c == '"') {
        if (at + 1 < text.size() && text[at + 1] == '"') {
          field += '"';
          ++at;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    // A quote opens quoting anywhere in a field, not just at its start: ab"c,d" is the one field
    // abc,d.
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string has no specified content, so it is cleared before reuse.
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      if (any || !field.empty()) {
        row.push_back(std::move(field));
        table.push_back(std::move(row));
      }
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  // Keeps a last row that has no line break. If a quote was never closed, the rest of the text is
  // in this field.
  if (any || !field.empty()) {
    row.push_back(std::move(field));
    table.push_back(std::move(row));
  }
  return table;
}

std::vector<std::string> header(std::string_view content) {
  // Cutting at the first line break spares parsing a whole file just to recognise it. A column
  // name with a line break in quotes would be cut short.
  const std::size_t end = std::min(content.find_first_of("\r\n"), content.size());
  std::vector<std::string> names;
  const auto table = rows(content.substr(0, end));
  if (table.empty()) return names;
  for (const std::string& name : table.front()) {
    names.push_back(asciiLowercased(asciiTrimmed(name)));
  }
  return names;
}

// Order and extra columns do not matter. Names must be given in lower case to match what header()
// returns.
bool hasColumns(const std::vector<std::string>& header,
                const std::vector<std::string_view>& names) {
  return std::all_of(names.begin(), names.end(), [&](std::string_view name) {
    return std::find(header.begin(), header.end(), name) != header.end();
  });
}

std::vector<Bookmark> read(std::string_view content, const Columns& columns) {
  const auto table = rows(content);
  std::vector<Bookmark> bookmarks;
  if (table.empty()) return bookmarks;
  std::vector<std::string> names;
  for (const std::string& name : table.front())
    names.push_back(asciiLowercased(asciiTrimmed(name)));
  const auto column = [&](std::string_view name) -> std::optional<std::size_t> {
    // Without this, a part the format lacks would match a column whose heading is blank. When two
    // columns share a name, the first is used.
    if (name.empty()) return std::nullopt;
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
  };
  const auto urlColumn = column(columns.url), titleColumn = column(columns.title),
             descriptionColumn = column(columns.description), notesColumn = column(columns.notes),
             dateColumn = column(columns.savedAt), tagsColumn = column(columns.tags),
             folderColumn = column(columns.folder);
  // An absent column, a row too short to reach it and a blank cell all give nullopt, so callers
  // need no separate checks.
  const auto cell = [](const std::vector<std::string>& row,
                       const std::optional<std::size_t>& index) -> std::optional<std::string> {
    if (!index || *index >= row.size()) return std::nullopt;
    std::string text = trimmed(bookmark_text::asUTF8(row[*index]));
    if (text.empty()) return std::nullopt;
    return text;
  };
  for (std::size_t index = 1; index < table.size(); ++index) {
    const auto& row = table[index];
    // A row without an address still gives an entry, with an empty url, so entries keep step with
    // the data rows.
    Bookmark& bookmark = bookmarks.emplace_back();
    bookmark.url = cell(row, urlColumn).value_or("");
    bookmark.title = cell(row, titleColumn);
    bookmark.description = cell(row, descriptionColumn);
    bookmark.notes = cell(row, notesColumn);
    if (const auto date = cell(row, dateColumn)) bookmark.savedAt = bookmark_text::parseDate(*date);
    if (const auto tags = cell(row, tagsColumn))
      bookmark.tags = bookmark_text::splitList(*tags, columns.tagSeparators);
    if (const auto folder = cell(row, folderColumn))
      bookmark.folders = bookmark_text::splitList(*folder, "/");
  }
  return bookmarks;
}

}  // namespace stowlet::csv
