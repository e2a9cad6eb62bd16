// Search latency at a large library once pictures' text joins the search:
// a whole `stowlet search WORDS --limit 100` of this build against the same
// command of a build from before recognised text (REFERENCE, e.g. one built
// from the main branch), on the same library, taking turns round by round.
// A fifth of the items get a recognised text first (about twenty words,
// some also in titles, one in no title), kept in item_texts as `stowlet
// index` keeps them; the reference build does not read them.
//
//   text_search_bench LIBRARY REFERENCE_STOWLET [ROUNDS]
// LIBRARY is changed (the texts are added once); use a copy.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LibraryGenerator.h"
#include "support/ProcessRun.h"

namespace fs = std::filesystem;
using namespace stowlet::bench;

namespace {

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

// Twenty words an item: from a list of twenty-four, the last only ever here.
void addTexts(const fs::path& library) {
  sqlite3* db = nullptr;
  sqlite3_open((library / "library.sqlite").c_str(), &db);
  exec(db, "PRAGMA busy_timeout=10000");
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM item_texts WHERE source='picture:0'", -1, &statement,
                     nullptr);
  sqlite3_step(statement);
  const auto existing = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  if (existing == 0) {
    std::string word = "CASE abs(random())%24";
    const char* words[] = {"photo",   "light",   "harbour", "menu",   "price",  "total",
                           "street",  "coffee",  "sale",    "open",   "daily",  "notes",
                           "meeting", "ticket",  "garden",  "window", "winter", "bridge",
                           "station", "morning", "recipe",  "oven",   "sugar",  "receipt"};
    for (int i = 0; i < 24; ++i) word += " WHEN " + std::to_string(i) + " THEN '" + words[i] + "'";
    word += " END";
    std::string content = word;
    for (int i = 1; i < 20; ++i) content += "||' '||" + word;
    exec(db, "BEGIN");
    exec(db, "INSERT INTO item_texts(item_id,source,content) SELECT id,'picture:0'," + content +
                 " FROM items WHERE rowid%5=0");
    exec(db, "COMMIT");
  }
  sqlite3_close(db);
}

int measure(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: text_search_bench LIBRARY REFERENCE_STOWLET [ROUNDS]\n");
    return 2;
  }
  const fs::path library = argv[1];
  const std::string reference = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
  stopOnInterrupt();
  const auto environment = environmentWith("STOWLET_LIBRARY_PATH=" + library.string());
  const std::string ours = stowletExecutable().string();
  // Opened once for writing, which makes the additive tables.
  runToEnd({ours, "info"}, environment);
  addTexts(library);

  for (const std::string search : {kBroadSearch, kSelectiveSearch}) {
    std::vector<std::string> words = {"search"};
    for (std::size_t start = 0; start <= search.size();) {
      const std::size_t end = std::min(search.find(' ', start), search.size());
      words.push_back(search.substr(start, end - start));
      start = end + 1;
    }
    words.insert(words.end(), {"--limit", "100"});
    const auto command = [&](const std::string& program) {
      std::vector<std::string> arguments = {program};
      arguments.insert(arguments.end(), words.begin(), words.end());
      return arguments;
    };
    const PairedRuns runs = runPaired(
        rounds, [&](int) { return runToEnd(command(ours), environment, ChildProcess::kDiscard); },
        [&](int) { return runToEnd(command(reference), environment, ChildProcess::kDiscard); });
    std::printf("search \"%s\", first page of 100, %d rounds\n", search.c_str(), rounds);
    printSpread("  this build ms",
                figures(runs.ours, [](const ProcessRun& r) { return r.milliseconds(); }), "ms", 0);
    printSpread("  reference ms",
                figures(runs.theirs, [](const ProcessRun& r) { return r.milliseconds(); }), "ms",
                0);
    printSpread("  ratio",
                figures(runs, [](const ProcessRun& o,
                                 const ProcessRun& t) { return o.seconds / t.seconds; }),
                "", 2);
  }
  std::vector<double> textOnly;
  for (int round = 0; round < rounds; ++round) {
    textOnly.push_back(
        runToEnd({ours, "search", "receipt", "--limit", "100"}, environment, ChildProcess::kDiscard)
            .milliseconds());
  }
  printSpread("search \"receipt\" (only in texts), this build", textOnly, "ms", 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runReportingFailure("text_search_bench", measure, argc, argv);
}
