// One bookmark as a file of another program holds it, read by a
// BookmarkReader: its address, what the file says of it, and the folders it
// sits in. Plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace stowlet {

struct Bookmark {
  std::string url;  // as written; LinkCapture decides whether it is one
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> notes;
  std::optional<double> savedAt;     // seconds since 1970
  std::vector<std::string> folders;  // outermost first
  std::vector<std::string> tags;
};

}  // namespace stowlet
