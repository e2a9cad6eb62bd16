#include "database/LibraryStore.h"

namespace stowlet {

LibraryStore::LibraryStore(const std::filesystem::path& root, Clock clock, std::size_t cacheBudget)
    : paths_(root),
      clock_(std::move(clock)),
      db_(paths_.root() / "library.sqlite"),
      cache_(cacheBudget) {}

LibraryStore::~LibraryStore() = default;

LibraryStore::Session LibraryStore::lock() {
  return Session(*this);
}

std::int64_t LibraryStore::schemaVersion() {
  Session session = lock();
  return session.db().version();
}

LibraryStore::Session::Session(LibraryStore& store) : store_(&store), lock_(store.mutex_) {}

LibraryStore::Session::Unlocked::Unlocked(Session& session) : session_(session) {
  session_.lock_.unlock();
}

LibraryStore::Session::Unlocked::~Unlocked() {
  session_.lock_.lock();
}

}  // namespace stowlet
