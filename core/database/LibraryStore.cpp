#include "database/LibraryStore.h"

#include "database/StoreState.h"

namespace stowlet {

LibraryStore::LibraryStore(const std::filesystem::path& root, Clock clock, std::size_t cacheBudget)
    : state_(std::make_unique<State>(root, std::move(clock), cacheBudget)) {}

LibraryStore::~LibraryStore() = default;

const LibraryPaths& LibraryStore::paths() const {
  // Constant from construction: no lock needed, nor for the clock and the
  // atomic count below.
  return state_.get()->paths;
}

double LibraryStore::time() const {
  return state_.get()->clock();
}

std::int64_t LibraryStore::batchReadCount() const {
  return state_.get()->batchReads.load();
}

LibraryStore::Session LibraryStore::lock() {
  return Session(*this);
}

std::int64_t LibraryStore::schemaVersion() {
  Session session = lock();
  return session.db().version();
}

LibraryStore::Session::Session(LibraryStore& store)
    : store_(&store), lock_(store.mutex_.native()) {}

SQLiteDatabase& LibraryStore::Session::db() {
  held();
  return store_->state_->db;
}

LibraryStore::Session::Unlocked::Unlocked(Session& session) : session_(session) {
  session_.lock_.unlock();
}

LibraryStore::Session::Unlocked::~Unlocked() {
  session_.lock_.lock();
}

}  // namespace stowlet
