#include "OpenLibrary.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <memory>
#include <set>

#include "ErrorText.h"
#include "ProgressLine.h"
#include "database/LibraryPreparation.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace stowlet::cli {
namespace {

// Enough candidates to show that a prefix is ambiguous, without a wall of them.
constexpr std::size_t kCandidatesShown = 10;
// Ids are listed by their first eight characters, as git lists commits by seven.
constexpr std::size_t kShortID = 8;

// Changes only a to z, whatever the locale, so the bytes of other UTF-8 characters pass through
// untouched.
std::string upperASCII(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The candidates as short as they can be while telling them apart.
std::string candidateList(const std::vector<std::string>& ids) {
  // Starts at eight characters and grows to one more than the longest beginning that two
  // neighbours share: ids that agree in their first 10 characters are shown with 11. Comparing
  // neighbours is enough only when the ids are sorted.
  std::size_t length = kShortID;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    const auto [a, b] =
        std::mismatch(ids[i - 1].begin(), ids[i - 1].end(), ids[i].begin(), ids[i].end());
    length = std::max(length, static_cast<std::size_t>(a - ids[i - 1].begin()) + 1);
  }
  std::string list;
  for (const std::string& id : ids) {
    if (!list.empty()) list += ", ";
    list += id.substr(0, length);
  }
  return list;
}

}  // namespace

fs::path libraryRoot() {
  return LibraryPaths::defaultRoot();
}

void requireLibrary(const fs::path& root) {
  std::error_code error;
  if (!fs::exists(root / "library.sqlite", error)) {
    // Said with the way to make one, as the person has none yet or mistyped
    // its path.
    throw StowletError("No library at " + root.string() +
                       "; `stowlet info` creates one there, or set STOWLET_LIBRARY_PATH to the "
                       "library you meant.");
  }
}

// A library that an older build wrote gets this build's indexes at its first
// opening: on a large one that takes a while, so it is said, with progress
// on a terminal and as one line elsewhere (the service's journal).
void reportPreparation() {
  LibraryPreparation::setProgress(
      [line = std::shared_ptr<ProgressLine>()](std::size_t done, std::size_t total) mutable {
        if (done == 0) {
          line = std::make_shared<ProgressLine>("Preparing the library for this version…",
                                                total == 1 ? "index" : "indexes");
          if (!line->onTerminal()) {
            std::cerr << "Preparing the library for this version… (" << total
                      << (total == 1 ? " index" : " indexes") << " to build)" << std::endl;
          }
        }
        if (!line) return;
        line->update(done, total);
        if (done == total) line.reset();
      });
}

OpenLibrary::OpenLibrary(IfMissing ifMissing) {
  const fs::path root = libraryRoot();
  if (ifMissing == IfMissing::refuse) requireLibrary(root);
  reportPreparation();
  store_ = std::make_unique<LibraryStore>(root);
  // The line lives in this opening only.
  LibraryPreparation::setProgress(nullptr);
  for (const std::string& note : store_->paths().modeNotes()) std::cerr << note << "\n";
}

std::string OpenLibrary::itemID(const std::string& typed) {
  return resolve(typed, true);
}

ItemIDs OpenLibrary::itemIDs(const std::vector<std::string>& typed) {
  ItemIDs ids;
  for (const std::string& text : typed) ids.insert(resolve(text, typed.size() == 1));
  return ids;
}

std::vector<std::string> OpenLibrary::idsStartingWith(const std::string& typed, std::size_t limit) {
  return store_->itemIDsStartingWith(upperASCII(std::string(trimmed(typed))), limit);
}

std::vector<LibraryItem> OpenLibrary::items(const std::vector<std::string>& typed) {
  std::vector<LibraryItem> found;
  std::set<std::string> seen;
  for (const std::string& text : typed) {
    const std::string id = resolve(text, typed.size() == 1);
    // Two different beginnings can mean the same item, so repeats are recognised by the resolved
    // id and not by the typed text.
    if (!seen.insert(id).second) continue;
    std::optional<LibraryItem> item = store_->item(id);
    // Deleted by another process since the id was resolved.
    if (!item) throw StowletError("No item has the id " + text + ".");
    found.push_back(std::move(*item));
  }
  return found;
}

std::string OpenLibrary::resolve(const std::string& typed, bool alone) {
  const std::string prefix = upperASCII(std::string(trimmed(typed)));
  const auto unknown = [&] {
    return StowletError(alone ? std::string("No item has this id.")
                              : "No item has the id " + typed + ".");
  };
  if (prefix.empty()) throw unknown();
  const std::vector<std::string> matches =
      store_->itemIDsStartingWith(prefix, kCandidatesShown + 1);
  if (matches.empty()) throw unknown();
  // A whole id is never ambiguous, even when it begins another one.
  if (matches.size() == 1 || matches.front() == prefix) return matches.front();
  const std::vector<std::string> shown(
      matches.begin(),
      matches.begin() + static_cast<std::ptrdiff_t>(std::min(matches.size(), kCandidatesShown)));
  throw StowletError(
      "The id " + typed + " matches " + (matches.size() > kCandidatesShown ? "more than " : "") +
      std::to_string(shown.size()) + " items (" + candidateList(shown) + "); type more of it.");
}

// Goes from strict to loose. With collections "Art" and "art", typing "art" returns the second at
// once, while "ART" fits both and throws. An id is tried only when no name fits, so a collection
// named like another's id wins.
std::optional<LibraryCollection> OpenLibrary::findCollection(const std::string& name) {
  const std::vector<LibraryCollection> all = edits().collections();
  for (const LibraryCollection& collection : all) {
    if (collection.name == name) return collection;
  }
  const std::string wanted = lowercased(trimmed(name));
  std::vector<LibraryCollection> alike;
  for (const LibraryCollection& collection : all) {
    if (lowercased(collection.name) == wanted) alike.push_back(collection);
  }
  if (alike.size() > 1) {
    throw StowletError("Several collections are named " + name +
                       " in other letter cases; type the name exactly.");
  }
  if (alike.size() == 1) return alike.front();
  for (const LibraryCollection& collection : all) {
    if (collection.id == upperASCII(name)) return collection;
  }
  return std::nullopt;
}

LibraryCollection OpenLibrary::collection(const std::string& name) {
  if (auto found = findCollection(name)) return *found;
  throw StowletError("No collection is named " + name + ".");
}

std::map<std::string, std::string> OpenLibrary::collectionNames() {
  std::map<std::string, std::string> names;
  for (const LibraryCollection& collection : edits().collections()) {
    names[collection.id] = collection.name;
  }
  return names;
}

}  // namespace stowlet::cli
