// Items as the stowlet command shows them to people: one line in a listing,
// or every field a person cares about.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "items/LibraryItem.h"

namespace stowlet {
class LibraryPaths;
}

namespace stowlet::cli {

class TerminalOutput;

// What the item is at a glance: "photo", "video", "gif", "file", "link" or
// "text" (a post without media).
std::string kindWord(const LibraryItem& item);

// The title, or the start of the text, the file name or the address when
// there is no title.
std::string displayTitle(const LibraryItem& item);

// "8C4F2A1B  2024-05-01  photo  Sunset over the bay · @someone"; the id, date
// and kind in colour when `output` shows colour.
std::string itemLine(const LibraryItem& item, const TerminalOutput* output = nullptr);

// Every field a person cares about, one per line; managed files as their
// place on disk. `collections` names collections by id. The id, kind and
// dates in colour when `output` shows colour.
void writeItemDetails(const LibraryItem& item,
                      const std::map<std::string, std::string>& collections,
                      const LibraryPaths& paths, std::ostream& out,
                      const TerminalOutput* output = nullptr);

}  // namespace stowlet::cli
