/*
 * Opens the store's state and gives access to its connection under the mutex. schemaVersion(),
 * prepared() and changeStamp() each take a Session for the length of the call, while the paths,
 * clock and read count are reached without one. The mutex is not recursive, so a thread that holds
 * a session must not call those three.
 */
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

bool LibraryStore::prepared() {
  Session session = lock();
  return session.db().prepared();
}

std::string LibraryStore::changeStamp() {
  Session session = lock();
  SQLiteDatabase& db = session.db();
  // data_version moves with every other connection's commit, the commit
  // count with each of this one's.
  const auto rows = db.rows("PRAGMA data_version");
  const std::string others = rows.empty() || rows.front().empty() ? "0" : rows.front().front();
  // At data_version 7 after 3 own commits the stamp is "7-3"; a further own commit gives "7-4".
  // data_version is comparable only on one connection, so stamps of different stores say nothing
  // about each other.
  return others + "-" + std::to_string(db.commitCount());
}

LibraryStore::Session::Session(LibraryStore& store)
    : store_(&store), lock_(store.mutex_.native()) {}

SQLiteDatabase& LibraryStore::Session::db() {
  held();
  return store_->state_->db;
}

void LibraryStore::Session::transaction(FunctionRef<void()> body) {
  db().transaction([&] { body(); });
}

void LibraryStore::Session::walk(
    std::string_view listing, const SQLParams& params,
    FunctionRef<bool(std::string_view id, std::int64_t rev, std::string_view text)> visit) {
  db().eachWhile(listing, params, [&](const SQLiteDatabase::RowView& row) {
    return visit(row.text(0), row.integer(1), row.text(2));
  });
}

// Other threads may change the library during the gap, so what was read before it may be out of
// date afterwards. db() must not be called inside it.
LibraryStore::Session::Unlocked::Unlocked(Session& session) : session_(session) {
  session_.lock_.unlock();
}

LibraryStore::Session::Unlocked::~Unlocked() {
  session_.lock_.lock();
}

}  // namespace stowlet
