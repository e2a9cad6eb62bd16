// Helpers shared by the export and import tests: originals placed in a
// library as a download would leave them, folder listings, and failures as
// text.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "support/TempDir.h"
#include "support/Uuid.h"

namespace stowlet::test {

// Writes a file at originals/<itemID>/<UUID>.<extension> of the library with
// `write` and returns its managed path.
inline std::string placeOriginal(const LibraryStore& store, const std::string& itemID,
                                 const std::string& extension,
                                 const std::function<void(const std::filesystem::path&)>& write) {
  std::string path = "originals/" + itemID + "/" + makeUUID() +
                     (extension.empty() ? std::string() : std::string(".").append(extension));
  const std::filesystem::path location = store.paths().resolve(path);
  std::filesystem::create_directories(location.parent_path());
  write(location);
  return path;
}

// Every regular file under `folder`, as sorted paths relative to it.
inline std::vector<std::string> filesUnder(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The description of the exception `body` throws, or "no failure".
inline std::string failureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no failure";
}

}  // namespace stowlet::test
