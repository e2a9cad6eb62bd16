#include "database/LibraryStore.h"

namespace stowlet {

LibraryStore::LibraryStore(const std::filesystem::path& root, Clock clock)
    : paths_(root), clock_(std::move(clock)), db_(paths_.root() / "library.sqlite") {}

LibraryStore::~LibraryStore() = default;

std::int64_t LibraryStore::schemaVersion() {
  std::lock_guard lock(mutex_);
  return db_.version();
}

}  // namespace stowlet
