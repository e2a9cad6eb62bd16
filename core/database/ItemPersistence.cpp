// Items in the database: the JSON record is the truth, and every write
// rewrites the copied columns, the search row and the membership rows with it.
// Reads go through the revision cache, so an unchanged item is decoded once.
#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "database/ItemTextTable.h"
#include "database/LibraryStore.h"
#include "database/PictureTable.h"
#include "database/RecognitionTable.h"
#include "database/SearchRows.h"
#include "database/SnapshotTable.h"
#include "database/StoreState.h"
#include "database/StoreStatements.h"
#include "items/BatchDecoder.h"
#include "items/LibraryItem.h"
#include "support/NumberText.h"

namespace stowlet {
namespace {

constexpr std::size_t kBatchSize = 500;

std::int64_t readRevision(std::string_view text) {
  return parseInteger(text).value_or(0);
}

SQLParam trashedText(const LibraryItem& item) {
  if (!item.trashedAt) return std::nullopt;
  return numberText(*item.trashedAt);
}

}  // namespace

bool LibraryStore::Session::write(const LibraryItem& item, bool inserting) {
  const std::string json = encodeJSON(item);
  const std::string captured = numberText(item.capturedAt);
  const std::string favourite = item.isFavourite ? "1" : "0";
  if (inserting) {
    if (db().execute(statements::kInsertItem,
                     {item.id, item.dedupeKey, item.title, toString(item.source), captured,
                      favourite, trashedText(item), json}) == 0) {
      return false;
    }
  } else if (db().execute(statements::kUpdateItem, {item.title, captured, favourite,
                                                    trashedText(item), json, item.id}) == 0) {
    return false;
  }
  SearchRows(db()).replace(item.id, item.searchText(), inserting);
  db().execute(statements::kDeleteMemberships, {item.id});
  const std::set<std::string> collections(item.collectionIDs.begin(), item.collectionIDs.end());
  for (const std::string& collection : collections) {
    db().execute(statements::kInsertMembership, {item.id, collection});
  }
  return true;
}

bool LibraryStore::Session::persist(const LibraryItem& item, bool inserting) {
  return db().transaction([&] { return write(item, inserting); });
}

bool LibraryStore::persist(const LibraryItem& item, bool inserting) {
  return lock().persist(item, inserting);
}

void LibraryStore::warmForInsert(const std::string& key, const std::string& id) noexcept {
  try {
    // Outside the store's mutex: the warming connection has its own, and
    // the paths are constant.
    State& state = *state_.get();
    MutexLock hold(state.warmingMutex);
    std::unique_ptr<SQLiteDatabase>& warming = state.warming;
    if (!warming) {
      warming = std::make_unique<SQLiteDatabase>(state.paths.root() / "library.sqlite",
                                                 SQLiteDatabase::ReadOnly{});
    }
    // An item with the key means no insert; the save reads that item next.
    if (!warming->rows(statements::kItemByKey, {key}).empty()) return;
    for (const char* sql :
         {statements::kItemRowid, statements::kWarmTrashIndex, statements::kWarmMemberships}) {
      warming->rows(sql, {id});
    }
  } catch (...) {
    // The write reads what it needs itself.
  }
}

std::optional<LibraryItem> LibraryStore::item(const std::string& id) {
  return lock().item(id);
}

std::optional<LibraryItem> LibraryStore::Session::item(const std::string& id) {
  held();
  RevisionCache& cache = store_->state_->cache;
  const auto rows = db().rows(statements::kItemByID, {id});
  if (rows.empty()) return std::nullopt;
  const std::int64_t rev = readRevision(rows.front()[0]);
  if (const SharedItem cached = cache.find(id, rev)) return *cached;
  auto decoded = std::make_shared<const LibraryItem>(decodeItem(rows.front()[1]));
  // Inside a transaction the row may yet be rolled back: cache committed rows only.
  if (!db().inTransaction()) cache.put(id, rev, decoded, rows.front()[1].size());
  return *decoded;
}

std::optional<LibraryItem> LibraryStore::Session::existing(const std::string& key) {
  const auto rows = db().rows(statements::kItemByKey, {key});
  if (rows.empty()) return std::nullopt;
  return decodeItem(rows.front().front());
}

// A listing's items gathered in its order: current cache entries at once, so
// that a warm listing allocates nothing per row but the pointer it hands out,
// and an empty slot for each miss, which fillMisses reads. Rows are looked up
// a stretch at a time (RevisionCache::findMany), with their ids copied into
// buffers that are reused, since a row's text lives only while it is read.
struct LibraryStore::Session::Gathered {
  static constexpr std::size_t kStretch = 64;

  explicit Gathered(RevisionCache& cache) : cache(cache) {}

  void add(std::string_view id, std::int64_t rev, std::int64_t rowid) {
    pendingIDs[pending].assign(id);
    pendingRevs[pending] = rev;
    pendingRowids[pending] = rowid;
    if (++pending == kStretch) flush();
  }

  // Looks up the rows added since the last flush; call once more at the end.
  void flush() {
    std::array<std::string_view, kStretch> ids;
    for (std::size_t i = 0; i < pending; ++i) ids[i] = pendingIDs[i];
    std::array<SharedItem, kStretch> found;
    cache.findMany(std::span(ids.data(), pending), std::span(pendingRevs.data(), pending),
                   std::span(found.data(), pending));
    for (std::size_t i = 0; i < pending; ++i) {
      if (!found[i]) {
        slots.push_back(result.size());
        refs.push_back({pendingIDs[i], pendingRevs[i], pendingRowids[i]});
      }
      result.push_back(std::move(found[i]));
    }
    pending = 0;
  }

  RevisionCache& cache;
  std::vector<SharedItem> result;
  std::vector<Revision> refs;  // the misses, with their place in `result`
  std::vector<std::size_t> slots;
  std::array<std::string, kStretch> pendingIDs;
  std::array<std::int64_t, kStretch> pendingRevs{};
  std::array<std::int64_t, kStretch> pendingRowids{};
  std::size_t pending = 0;
};

std::vector<SharedItem> LibraryStore::Session::load(std::string_view listing,
                                                    const SQLParams& params) {
  held();
  Gathered gathered(store_->state_->cache);
  db().each(listing, params, [&](const SQLiteDatabase::RowView& row) {
    gathered.add(row.text(0), row.integer(1), row.columns() > 2 ? row.integer(2) : 0);
  });
  gathered.flush();
  return fillMisses(gathered);
}

std::vector<Revision> LibraryStore::Session::revisions(std::string_view listing,
                                                       const SQLParams& params) {
  held();
  std::vector<Revision> listed;
  db().each(listing, params, [&](const SQLiteDatabase::RowView& row) {
    listed.push_back(
        {std::string(row.text(0)), row.integer(1), row.columns() > 2 ? row.integer(2) : 0});
  });
  return listed;
}

std::vector<SharedItem> LibraryStore::Session::load(const std::vector<Revision>& listed) {
  held();
  Gathered gathered(store_->state_->cache);
  for (const Revision& row : listed) gathered.add(row.id, row.rev, row.rowid);
  gathered.flush();
  return fillMisses(gathered);
}

std::vector<SharedItem> LibraryStore::Session::fillMisses(Gathered& gathered) {
  held();
  RevisionCache& cache = gathered.cache;
  std::vector<SharedItem>& result = gathered.result;
  const std::vector<Revision>& refs = gathered.refs;
  const std::vector<std::size_t>& slots = gathered.slots;
  if (refs.empty()) return std::move(result);

  // Each batch is read under mutex_ into one reused buffer, then decoded in
  // parallel without it, so other operations run between batches and the
  // record texts never pile up in memory. The cache changes only once every
  // batch has decoded: a broken record leaves it as it was.
  std::vector<DecodedItemRow> decoded;
  decoded.reserve(refs.size());
  std::string buffer;
  std::vector<std::pair<std::string, std::int64_t>> keys;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // A rowid names the row in the table's own tree, one search instead of
  // the id index's and then the table's. The listing may have read it in
  // another transaction, so a rowid that now holds another item (or none)
  // only costs a second pass, by id, for what the first did not find.
  for (const char* column : {"rowid", "id"}) {
    const bool byRowid = std::string_view(column) == "rowid";
    std::vector<std::string> wanted;
    if (byRowid) {
      for (const Revision& ref : refs) {
        if (ref.rowid != 0) wanted.push_back(numberText(ref.rowid));
      }
    } else {
      std::unordered_set<std::string_view> read;
      read.reserve(decoded.size());
      for (const DecodedItemRow& row : decoded) read.insert(row.id);
      for (const Revision& ref : refs) {
        if (!read.contains(ref.id)) wanted.push_back(ref.id);
      }
    }
    for (std::size_t start = 0; start < wanted.size(); start += kBatchSize) {
      const std::size_t end = std::min(wanted.size(), start + kBatchSize);
      std::string sql = std::string("SELECT id,rev,json FROM items WHERE ") + column + " IN (";
      SQLParams params;
      for (std::size_t i = start; i < end; ++i) {
        sql += i == start ? "?" : ",?";
        params.emplace_back(wanted[i]);
      }
      sql += ")";
      ++store_->state_->batchReads;
      buffer.clear();
      keys.clear();
      spans.clear();
      db().each(sql, params, [&](const SQLiteDatabase::RowView& row) {
        const std::string_view json = row.text(2);
        keys.emplace_back(std::string(row.text(0)), readRevision(row.text(1)));
        spans.emplace_back(buffer.size(), json.size());
        buffer.append(json);
      });
      if (keys.empty()) continue;
      std::vector<StoredItemRow> stored;
      stored.reserve(keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        stored.push_back({std::move(keys[i].first), keys[i].second,
                          std::string_view(buffer).substr(spans[i].first, spans[i].second)});
      }
      std::vector<DecodedItemRow> batch;
      {
        // Decoding is the slow part and needs nothing of the store.
        auto gap = unlocked();
        batch = BatchDecoder::decode(std::move(stored));
      }
      std::move(batch.begin(), batch.end(), std::back_inserter(decoded));
    }
  }

  std::unordered_map<std::string, SharedItem> fetched;
  fetched.reserve(decoded.size());
  for (DecodedItemRow& row : decoded) {
    cache.put(row.id, row.rev, row.item, row.recordBytes);
    fetched.emplace(std::move(row.id), std::move(row.item));
  }

  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (auto found = fetched.find(refs[i].id); found != fetched.end()) {
      result[slots[i]] = found->second;
    } else if (SharedItem cached = cache.any(refs[i].id)) {
      result[slots[i]] = std::move(cached);  // the row went away after the listing
    }
  }
  std::erase(result, nullptr);
  return std::move(result);
}

std::vector<LibraryItem> LibraryStore::allItems() {
  const std::vector<SharedItem> shared =
      lock().load("SELECT id,rev FROM items ORDER BY captured,id");
  std::vector<LibraryItem> items;
  items.reserve(shared.size());
  for (const SharedItem& item : shared) items.push_back(*item);
  return items;
}

std::vector<std::string> LibraryStore::itemIDsStartingWith(const std::string& prefix,
                                                           std::size_t limit) {
  // A range over the primary key: every text that begins with `prefix`
  // sorts between it and it followed by the highest character.
  Session session = lock();
  const auto rows =
      session.db().rows("SELECT id FROM items WHERE id>=? AND id<? ORDER BY id LIMIT " +
                            numberText(static_cast<std::int64_t>(limit)),
                        {prefix, prefix + "\xF4\x8F\xBF\xBF"});
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const SQLRow& row : rows) ids.push_back(row.front());
  return ids;
}

void LibraryStore::Session::forget(const std::string& id) {
  held();
  store_->state_->cache.erase(id);
}

void LibraryStore::Session::erase(const std::string& id) {
  SQLiteDatabase& connection = db();
  connection.transaction([&] {
    SearchRows(connection).remove(id);
    // The rows kept beside the item go with it; its files are the caller's.
    SnapshotTable(*this).removeItem(id);
    ItemTextTable(*this).removeItem(id);
    PictureTable(*this).removeItem(id);
    RecognitionTable(*this).removeItem(id);
    connection.execute(statements::kDeleteItem, {id});
  });
  forget(id);
}

std::vector<LibraryItem> LibraryStore::Session::allItems() {
  std::vector<LibraryItem> items;
  db().each(statements::kAllRecordsByCapture, {},
            [&](const SQLiteDatabase::RowView& row) { items.push_back(decodeItem(row.text(0))); });
  return items;
}

}  // namespace stowlet
