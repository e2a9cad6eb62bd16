// Rows of comma-separated text (RFC 4180: quoted fields may hold commas,
// quotes doubled, line breaks), the first row naming the columns, and the
// bookmark CSV formats' shared reading by a table of column names. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/Bookmark.h"

namespace stowlet::csv {

std::vector<std::vector<std::string>> rows(std::string_view text);

// The header of `content` (its first row), lower-cased and trimmed.
std::vector<std::string> header(std::string_view content);
bool hasColumns(const std::vector<std::string>& header, const std::vector<std::string_view>& names);

// Which column holds which part of a bookmark, by header name; an empty name
// is a part the format has no column for.
struct Columns {
  std::string_view url;
  std::string_view title;
  std::string_view description;
  std::string_view notes;
  std::string_view savedAt;
  std::string_view tags;
  std::string_view tagSeparators;
  std::string_view folder;  // one folder path, its levels split by "/"
};

std::vector<Bookmark> read(std::string_view content, const Columns& columns);

}  // namespace stowlet::csv
