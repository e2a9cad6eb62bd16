#include "database/LibraryStore.h"

namespace stowlet {

LibraryStore::LibraryStore(const std::filesystem::path& root, Clock clock,
                           AddressPolicy addressPolicy, std::size_t cacheBudget)
    : paths_(root),
      clock_(std::move(clock)),
      downloader_(std::make_unique<MediaDownloader>(std::move(addressPolicy))),
      processor_(std::make_unique<MediaProcessor>()),
      db_(paths_.root() / "library.sqlite"),
      cache_(cacheBudget) {}

LibraryStore::~LibraryStore() = default;

std::int64_t LibraryStore::schemaVersion() {
  std::lock_guard lock(mutex_);
  return db_.version();
}

}  // namespace stowlet
