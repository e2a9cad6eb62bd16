// Listing a library of 100,000 realistic items, each figure next to SQLite
// alone doing the bare read of the same rows in the same run:
//   cold listing   vs  SELECT id,rev,json of the same rows in the same order
//   warm listing   vs  the bare (id, rev) listing statement
//   two-word search (warm) vs the bare FTS5 statement
// and the resident memory that the warm cache adds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "database/LibraryStore.h"
#include "items/LibraryQuery.h"
#include "library/LibraryListing.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;
using namespace stowlet;

namespace {

constexpr int kItems = 100'000;
const char* kWords[] = {"red",    "car",    "sunset", "recipe", "design", "poster",  "city",
                        "river",  "garden", "coffee", "travel", "music",  "vintage", "light",
                        "shadow", "paper",  "forest", "ocean",  "bridge", "window"};

// Bytes of heap in use (resident size would hide memory the allocator kept
// from earlier benchmarks).
double heapMiB() {
  return static_cast<double>(mallinfo2().uordblks) / (1 << 20);
}

std::string sentence(std::mt19937& random, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i) text += ' ';
    text += kWords[random() % std::size(kWords)];
  }
  return text;
}

// Builds the library once per run, through one raw transaction (a store
// write per item would be one durable commit each).
fs::path library() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / "stowlet-listing-bench";
    // Built once per machine; delete the folder to build it again.
    if (fs::exists(dir / "complete")) return dir;
    fs::remove_all(dir);
    { LibraryStore store(dir); }
    sqlite3* db = nullptr;
    sqlite3_open((dir / "library.sqlite").c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    std::vector<std::string> collections;
    for (int c = 0; c < 20; ++c) {
      collections.push_back(makeUUID());
      const std::string sql = "INSERT INTO collections VALUES('" + collections.back() +
                              "','Collection " + std::to_string(c) + "')";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_stmt* insertItem = nullptr;
    sqlite3_stmt* insertSearch = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO items(id,dedupe,title,source,captured,favourite,trashed,json) "
                       "VALUES(?,?,?,?,?,0,NULL,?)",
                       -1, &insertItem, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO item_search(item_id,content) VALUES(?,?)", -1,
                       &insertSearch, nullptr);
    std::mt19937 random(42);
    for (int i = 0; i < kItems; ++i) {
      const bool isX = i % 3 == 0;
      LibraryItem item("url:https://example.com/post/" + std::to_string(i),
                       isX ? SourceKind::x : SourceKind::web, sentence(random, 6));
      item.capturedAt = 1'600'000'000.0 + i * 37.25;
      item.sourceURL = "https://example.com/post/" + std::to_string(i);
      item.text = sentence(random, 60);
      item.author = "Author " + std::to_string(i % 500);
      item.handle = "handle" + std::to_string(i % 500);
      item.tags = {kWords[i % 20], kWords[(i * 7) % 20]};
      if (i % 4 == 0) item.collectionIDs = {collections[i % collections.size()]};
      const int attachments = 1 + i % 4;
      for (int a = 0; a < attachments; ++a) {
        Attachment attachment(MediaKind::image, AssetRole::original, "photo.jpg",
                              "originals/" + item.id + "/" + makeUUID() + ".jpg",
                              "https://images.example.com/" + makeUUID() + ".jpg");
        attachment.thumbnailPath = "thumbnails/" + item.id + "/" + attachment.id + ".jpg";
        attachment.width = 1200;
        attachment.height = 800 + a;
        attachment.byteCount = 250000 + i;
        item.attachments.push_back(attachment);
      }
      const std::string json = encodeJSON(item);
      const std::string captured = std::to_string(item.capturedAt);
      const std::string search = item.searchText();
      sqlite3_bind_text(insertItem, 1, item.id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insertItem, 2, item.dedupeKey.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insertItem, 3, item.title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insertItem, 4, isX ? "x" : "web", -1, SQLITE_STATIC);
      sqlite3_bind_text(insertItem, 5, captured.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insertItem, 6, json.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insertItem);
      sqlite3_reset(insertItem);
      sqlite3_bind_text(insertSearch, 1, item.id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insertSearch, 2, search.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insertSearch);
      sqlite3_reset(insertSearch);
    }
    sqlite3_finalize(insertItem);
    sqlite3_finalize(insertSearch);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::ofstream(dir / "complete") << kItems << "\n";
    return dir;
  }();
  return root;
}

// SQLite alone: every row of `sql` read as text, as the store's layer reads it.
std::size_t bareRead(const std::string& sql, const std::string& parameter = "") {
  static sqlite3* db = [] {
    sqlite3* handle = nullptr;
    sqlite3_open_v2((library() / "library.sqlite").c_str(), &handle, SQLITE_OPEN_READWRITE,
                    nullptr);
    return handle;
  }();
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  if (!parameter.empty()) sqlite3_bind_text(statement, 1, parameter.c_str(), -1, SQLITE_TRANSIENT);
  std::size_t bytes = 0;
  std::vector<std::pair<std::string, std::string>> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string id(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    std::string rest;
    for (int c = 1; c < sqlite3_column_count(statement); ++c) {
      rest += reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
    }
    bytes += id.size() + rest.size();
    rows.emplace_back(std::move(id), std::move(rest));
  }
  sqlite3_finalize(statement);
  benchmark::DoNotOptimize(bytes);
  return rows.size();
}

const LibraryQuery kSearch = [] {
  LibraryQuery query;
  query.search = "red sunset";
  return query;
}();

void BM_ColdListing(benchmark::State& state) {
  for (auto _ : state) {
    LibraryStore store(library());
    benchmark::DoNotOptimize(LibraryListing(store).items(LibraryQuery{}).size());
  }
}

void BM_BareJsonRead(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bareRead("SELECT id,rev,json FROM items WHERE trashed IS NULL ORDER BY captured DESC,id"));
  }
}

void BM_WarmListing(benchmark::State& state) {
  LibraryStore store(library());
  LibraryListing(store).items(LibraryQuery{});
  for (auto _ : state) benchmark::DoNotOptimize(LibraryListing(store).items(LibraryQuery{}).size());
}

void BM_BareRevisionRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bareRead(listingStatement(LibraryQuery{}).sql));
}

void BM_WarmSearch(benchmark::State& state) {
  LibraryStore store(library());
  LibraryListing(store).items(LibraryQuery{});
  for (auto _ : state) benchmark::DoNotOptimize(LibraryListing(store).items(kSearch).size());
}

void BM_BareSearch(benchmark::State& state) {
  const ListingStatement statement = listingStatement(kSearch);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bareRead(statement.sql, statement.parameters.front()));
  }
}

void BM_WarmCacheMemory(benchmark::State& state) {
  for (auto _ : state) {
    const double before = heapMiB();
    LibraryStore store(library());
    LibraryListing(store).items(LibraryQuery{});
    state.counters["cache_MiB"] = heapMiB() - before;
  }
}

}  // namespace

BENCHMARK(BM_ColdListing)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BareJsonRead)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WarmListing)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BareRevisionRead)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WarmSearch)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BareSearch)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WarmCacheMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  library();  // build the library before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
