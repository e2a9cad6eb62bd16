// Listing a large generated library (1,000,000 items by default), each
// figure paired with SQLite alone reading the same rows in the same run,
// interleaved round by round (the order inside a round alternates):
//   first page (page API) of each sort, of a broad and a selective search,
//     cold (a new store: empty cache) vs opening SQLite and reading the page's
//     id, rev and JSON; warm vs the bare (id, rev) page statement (for a
//     search: the sort's index walked, each item looked up in the match set)
//   full listing (items(), with --full) cold vs SELECT id,rev,json of the same
//     rows, warm vs the bare (id, rev) statement; searches warm vs the bare
//     FTS statement
// Prints min/median/max of each side's wall time and of the paired ratios of
// wall and CPU time (getrusage RUSAGE_SELF: every thread counted) and each
// side's median CPU milliseconds (what a quiet machine's wall time nears), then the
// peak resident memory after the page-wise part and at the end.
//
// Usage: listing_bench [--items N] [--rounds R] [--full|--no-full] [--folder DIR]
// The generated library is kept under DIR (default build-bench/libraries).
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "items/LibraryQuery.h"
#include "library/LibraryListing.h"
#include "library/ListingPage.h"
#include "library/ListingSQL.h"
#include "support/LibraryGenerator.h"

namespace fs = std::filesystem;
using namespace stowlet;

namespace {

struct Cost {
  double wall = 0;  // milliseconds
  double cpu = 0;   // milliseconds of every thread
};

double cpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

Cost measure(const std::function<std::size_t()>& work, std::size_t& rows) {
  const double cpu = cpuMilliseconds();
  const auto start = std::chrono::steady_clock::now();
  rows = work();
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
  return {wall.count(), cpuMilliseconds() - cpu};
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

struct Pair {
  std::string name;
  std::function<std::size_t()> project;
  std::function<std::size_t()> reference;
};

void runPairs(const std::vector<Pair>& pairs, int rounds) {
  std::printf("%-34s %26s %26s %20s %20s %14s\n", "", "project ms min/med/max",
              "reference ms min/med/max", "wall ratio", "cpu ratio", "cpu ms med p/r");
  for (const Pair& pair : pairs) {
    std::vector<double> project, reference, wallRatio, cpuRatio, projectCPU, referenceCPU;
    std::size_t projectRows = 0, referenceRows = 0;
    for (int round = 0; round < rounds; ++round) {
      Cost ours, theirs;
      if (round % 2 == 0) {
        ours = measure(pair.project, projectRows);
        theirs = measure(pair.reference, referenceRows);
      } else {
        theirs = measure(pair.reference, referenceRows);
        ours = measure(pair.project, projectRows);
      }
      project.push_back(ours.wall);
      projectCPU.push_back(ours.cpu);
      referenceCPU.push_back(theirs.cpu);
      reference.push_back(theirs.wall);
      wallRatio.push_back(ours.wall / std::max(theirs.wall, 1e-6));
      cpuRatio.push_back(ours.cpu / std::max(theirs.cpu, 1e-3));
    }
    const Spread p = spread(project), r = spread(reference), w = spread(wallRatio),
                 c = spread(cpuRatio);
    std::printf(
        "%-34s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %7.1f "
        "%6.1f%s\n",
        pair.name.c_str(), p.min, p.median, p.max, r.min, r.median, r.max, w.min, w.median, w.max,
        c.min, c.median, c.max, spread(projectCPU).median, spread(referenceCPU).median,
        projectRows == referenceRows ? "" : "  (row counts differ!)");
    std::fflush(stdout);
  }
}

// SQLite alone: every row of `sql` read as text, kept as the store keeps
// what it lists.
class BareReader {
 public:
  explicit BareReader(const fs::path& file) : file_(file) { open(); }
  ~BareReader() { sqlite3_close(db_); }

  void reopen() {
    sqlite3_close(db_);
    open();
  }

  std::size_t read(const ListingStatement& statement) {
    sqlite3_stmt* prepared = nullptr;
    sqlite3_prepare_v2(db_, statement.sql.c_str(), -1, &prepared, nullptr);
    for (std::size_t i = 0; i < statement.parameters.size(); ++i) {
      sqlite3_bind_text(prepared, static_cast<int>(i) + 1, statement.parameters[i].c_str(), -1,
                        SQLITE_TRANSIENT);
    }
    std::vector<std::pair<std::string, std::string>> rows;
    while (sqlite3_step(prepared) == SQLITE_ROW) {
      std::string id(reinterpret_cast<const char*>(sqlite3_column_text(prepared, 0)));
      std::string rest;
      for (int c = 1; c < sqlite3_column_count(prepared); ++c) {
        if (const unsigned char* text = sqlite3_column_text(prepared, c)) {
          rest += reinterpret_cast<const char*>(text);
        }
      }
      rows.emplace_back(std::move(id), std::move(rest));
    }
    sqlite3_finalize(prepared);
    return rows.size();
  }

 private:
  void open() { sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr); }

  fs::path file_;
  sqlite3* db_ = nullptr;
};

// The statement with the records read beside the ids, as a cold read must.
ListingStatement withRecords(ListingStatement statement) {
  const std::string select = "SELECT i.id,i.rev FROM";
  statement.sql.replace(0, select.size(), "SELECT i.id,i.rev,i.json FROM");
  return statement;
}

LibraryQuery queryOf(LibrarySort sort, const std::string& search = "") {
  LibraryQuery query;
  query.sort = sort;
  query.search = search;
  return query;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t items = 1'000'000;
  int rounds = 7;
  std::optional<bool> full;
  fs::path folder = "build-bench/libraries";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--items" && i + 1 < argc) {
      items = std::stoul(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::stoi(argv[++i]);
    } else if (arg == "--full") {
      full = true;
    } else if (arg == "--no-full") {
      full = false;
    } else if (arg == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: listing_bench [--items N] [--rounds R] [--full|--no-full] "
                   "[--folder DIR]\n");
      return 2;
    }
  }
  // A full listing holds every item it returns: at a million that is gigabytes.
  if (!full) full = items <= 200'000;

  const auto started = std::chrono::steady_clock::now();
  const fs::path root = bench::generatedLibrary(folder, items);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("library: %s, %zu items (ready in %.1f s)\n\n", root.c_str(), items, took.count());
  const fs::path file = root / "library.sqlite";

  LibraryStore warm(root);
  BareReader bare(file);
  std::vector<std::pair<std::string, LibraryQuery>> pages;
  for (LibrarySort sort : kAllLibrarySorts) pages.emplace_back(toString(sort), queryOf(sort));
  pages.emplace_back("broad search", queryOf(LibrarySort::newest, bench::kBroadSearch));
  pages.emplace_back("selective search", queryOf(LibrarySort::newest, bench::kSelectiveSearch));

  // A search page's reference is plain SQL at its best for common words: the
  // sort's index walked, each item looked up in the match set by rowid.
  auto bareStatement = [](const LibraryQuery& query) {
    return pageStatement(query, std::nullopt, kDefaultPageSize + 1, MatchUse::lookup,
                         MatchKey::rowid);
  };
  std::vector<Pair> pagePairs;
  for (const auto& [name, query] : pages) {
    const ListingStatement statement = bareStatement(query);
    pagePairs.push_back({"first page, " + name + ", cold",
                         [&root, query = query] {
                           LibraryStore store(root);
                           return LibraryListing(store).page(query).items.size() + 1;
                         },
                         [&bare, statement] {
                           bare.reopen();
                           return bare.read(withRecords(statement));
                         }});
  }
  for (const auto& [name, query] : pages) {
    const ListingStatement statement = bareStatement(query);
    LibraryListing(warm).page(query);
    pagePairs.push_back(
        {"first page, " + name + ", warm",
         [&warm, query = query] { return LibraryListing(warm).page(query).items.size() + 1; },
         [&bare, statement] { return bare.read(statement); }});
  }
  std::printf("Pages of %zu (row counts include the one row that tells a next page follows)\n",
              kDefaultPageSize);
  runPairs(pagePairs, rounds);
  std::printf("peak resident memory after the page-wise listings: %.0f MiB\n\n", peakMiB());

  if (*full) {
    const LibraryQuery all = queryOf(LibrarySort::newest);
    const LibraryQuery broad = queryOf(LibrarySort::newest, bench::kBroadSearch);
    const LibraryQuery selective = queryOf(LibrarySort::newest, bench::kSelectiveSearch);
    // A budget that holds the whole library, so that warm means cached.
    LibraryStore roomy(root, now, std::size_t{64} << 30);
    LibraryListing(roomy).items(all);
    std::vector<Pair> fullPairs = {
        {"full listing, cold",
         [&root, &all] {
           LibraryStore store(root);
           return LibraryListing(store).items(all).size();
         },
         [&bare, &all] {
           bare.reopen();
           return bare.read(withRecords(listingStatement(all)));
         }},
        {"full listing, warm (whole cache)",
         [&roomy, &all] { return LibraryListing(roomy).items(all).size(); },
         [&bare, &all] { return bare.read(listingStatement(all)); }},
        {"full listing, warm (64 MiB cache)",
         [&warm, &all] { return LibraryListing(warm).items(all).size(); },
         [&bare, &all] { return bare.read(listingStatement(all)); }},
        {"broad search, warm (whole cache)",
         [&roomy, &broad] { return LibraryListing(roomy).items(broad).size(); },
         [&bare, &broad] { return bare.read(listingStatement(broad)); }},
        {"selective search, warm (whole cache)",
         [&roomy, &selective] { return LibraryListing(roomy).items(selective).size(); },
         [&bare, &selective] { return bare.read(listingStatement(selective)); }},
    };
    std::printf("Whole listings\n");
    runPairs(fullPairs, std::max(3, rounds / 2));
  }
  std::printf("peak resident memory: %.0f MiB\n", peakMiB());
  return 0;
}
