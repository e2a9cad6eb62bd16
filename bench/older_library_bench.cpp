// A library that an earlier build wrote (the committed older-build fixture
// grown to a million items by bench/grow-older-library), beside a generated
// one, as whole processes paired round by round with a reference, the order
// inside a round alternating:
//   first opening: `stowlet status` on a fresh copy, which builds this
//     build's indexes, against `sqlite3` building the same indexes on
//     another fresh copy;
//   an edit of an item whose search row an older build left elsewhere
//     (`stowlet edit ID --title …`), against an edit of an item whose row is
//     at its rowid, in CPU time;
//   the first page of a one- and a two-letter search (`stowlet search r`,
//     `ri`), warm and with the page cache dropped before each run, against
//     `sqlite3` reading the list's first page (the cheapest page there is),
//     on the older library before its rows move home, after, and on the
//     generated one;
//   how long `stowlet process --watch` takes to move every search row home.
// Prints min/median/max of each figure and of the paired ratio.
//
// Usage: older_library_bench --older DIR [--generated DIR] [--rounds R] [--scratch DIR]
// DIR of --older is left as it is (copies are measured, under --scratch,
// default /tmp/stowlet-older-bench); the generated library is only read.
// Dropping the page cache needs root; without it the cold figures are left out.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ProcessRun.h"

namespace fs = std::filesystem;
using namespace stowlet::bench;

namespace {

constexpr int kPage = 100;  // `stowlet search`'s first page
const std::string kSqlite = "/usr/bin/sqlite3";

// The opening indexes, as `sqlite3` builds them for the reference.
const char* const kIndexes =
    "CREATE INDEX inbox_due ON inbox(state,updated);"
    "CREATE INDEX inbox_updated ON inbox(updated);"
    "CREATE INDEX items_title ON items(title COLLATE NOCASE,id);"
    "CREATE INDEX items_source ON items(source,captured DESC,id);"
    "CREATE INDEX items_favourites ON items(captured,id) WHERE favourite=1 AND trashed IS NULL;"
    "CREATE INDEX items_trashed ON items(captured,id) WHERE trashed IS NOT NULL;"
    "CREATE INDEX item_search_item ON item_search_content(c0);";

void copyLibrary(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// One value of a query on the library, read beside the processes.
std::string scalar(const fs::path& root, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2((root / "library.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  if (value.empty()) throw std::runtime_error("could not read " + sql);
  return value;
}

void printPaired(const std::string& name, const PairedRuns& runs, bool cpu) {
  const auto figure = [cpu](const ProcessRun& run) {
    return (cpu ? run.cpuSeconds : run.seconds) * 1000;
  };
  printSpread(name + (cpu ? " (CPU)" : ""), figures(runs.ours, figure), "ms", 1);
  printSpread("  reference", figures(runs.theirs, figure), "ms", 1);
  printSpread("  ratio",
              figures(runs, [&](const ProcessRun& a,
                                const ProcessRun& b) { return figure(a) / figure(b); }),
              "x", 2);
}

// The first page of one- and two-letter searches against the list's first
// page in bare SQLite, warm and cold.
void searches(const std::string& label, const fs::path& root, int rounds) {
  const auto environment = environmentWith("STOWLET_LIBRARY_PATH=" + root.string());
  const std::vector<std::string> reference{
      kSqlite, (root / "library.sqlite").string(),
      "SELECT id,captured,title FROM items WHERE trashed IS NULL ORDER BY captured DESC,id DESC "
      "LIMIT " +
          std::to_string(kPage)};
  const bool cold = dropPageCache();
  for (const char* word : {"r", "ri"}) {
    const std::vector<std::string> search{stowletExecutable().string(), "search", word};
    // One run first, so that the warm figures start warm.
    runToEnd(search, environment, ChildProcess::kDiscard);
    printPaired(
        label + ": search " + word + " warm",
        runPaired(
            rounds, [&](int) { return runToEnd(search, environment, ChildProcess::kDiscard); },
            [&](int) { return runToEnd(reference, environment); }),
        false);
    if (!cold) continue;
    printPaired(label + ": search " + word + " cold",
                runPaired(
                    rounds,
                    [&](int) {
                      dropPageCache();
                      return runToEnd(search, environment, ChildProcess::kDiscard);
                    },
                    [&](int) {
                      dropPageCache();
                      return runToEnd(reference, environment);
                    }),
                false);
  }
}

}  // namespace

static int measure(int argc, char** argv) {
  fs::path older, generated;
  fs::path scratch = "/tmp/stowlet-older-bench";
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--older") older = argv[i + 1];
    if (option == "--generated") generated = argv[i + 1];
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
    if (option == "--scratch") scratch = argv[i + 1];
  }
  if (older.empty() || !fs::exists(older / "library.sqlite")) {
    throw std::runtime_error("--older must name a library made by bench/grow-older-library");
  }
  stopOnInterrupt();
  fs::create_directories(scratch);
  const fs::path ours = scratch / "ours", theirs = scratch / "theirs";

  // The first opening, on fresh copies each round.
  const PairedRuns opening = runPaired(
      std::min(rounds, 3),
      [&](int) {
        copyLibrary(older, ours);
        return runToEnd({stowletExecutable().string(), "status"},
                        environmentWith("STOWLET_LIBRARY_PATH=" + ours.string()),
                        ChildProcess::kDiscard);
      },
      [&](int) {
        copyLibrary(older, theirs);
        return runToEnd({kSqlite, (theirs / "library.sqlite").string(), kIndexes},
                        currentEnvironment());
      });
  fs::remove_all(theirs);
  printPaired("older: first opening (stowlet status)", opening, false);

  // `ours` is prepared now, its search rows where the older build left them.
  searches("older, rows not home", ours, rounds);

  const auto environment = environmentWith("STOWLET_LIBRARY_PATH=" + ours.string());
  const std::string atHome =
      scalar(ours,
             "SELECT i.id FROM items i JOIN item_search s ON s.rowid=i.rowid AND s.item_id=i.id "
             "ORDER BY i.rowid LIMIT 1");
  const std::int64_t count = std::stoll(scalar(ours, "SELECT count(*) FROM items"));
  int edit = 0;
  const PairedRuns edits = runPaired(
      rounds,
      [&](int round) {
        // A different item each round, spread over the library: its row is
        // past its rowid until this edit writes it home.
        const std::string id = scalar(
            ours, "SELECT id FROM items WHERE rowid=" + std::to_string(count / 2 + round * 9 + 2));
        return runToEnd({stowletExecutable().string(), "edit", id, "--title",
                         "edited " + std::to_string(++edit)},
                        environment);
      },
      [&](int) {
        return runToEnd({stowletExecutable().string(), "edit", atHome, "--title",
                         "edited " + std::to_string(++edit)},
                        environment);
      });
  printPaired("older: edit of an item whose row is elsewhere", edits, true);

  // Healing beside the processor, as the service runs it.
  {
    const auto start = std::chrono::steady_clock::now();
    ChildProcess watch({stowletExecutable().string(), "process", "--watch"}, environment,
                       ChildProcess::kDiscard, ChildProcess::kDiscard);
    const std::string misplaced =
        "SELECT (SELECT rowid FROM item_search ORDER BY rowid LIMIT 1)<1 OR (SELECT rowid FROM "
        "item_search ORDER BY rowid DESC LIMIT 1)>(SELECT max(rowid) FROM items)";
    while (scalar(ours, misplaced) != "0") {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-44s %9.1f s\n", "older: every search row home (process --watch)", seconds);
  }
  searches("older, rows home", ours, rounds);
  fs::remove_all(ours);

  if (!generated.empty()) searches("generated", generated, rounds);
  return 0;
}

int main(int argc, char** argv) {
  return runReportingFailure("older_library_bench", measure, argc, argv);
}
