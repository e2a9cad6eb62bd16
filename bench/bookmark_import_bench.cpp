// Moving in: a 100,000-bookmark HTML file (nested folders, tags, dates and
// descriptions, as browsers export them) queued into a new library by a
// whole `stowlet import-bookmarks`, against `sqlite3` inserting the same
// inbox rows (read back from the first import) into a bare table of a new
// database in one transaction, as whole processes, alternately first.
// Prints min/median/max of each time, of bookmarks per second (goal: at
// least 10,000) and of the paired ratio stowlet / sqlite3 (goal: at most 3).
//
// Usage: bookmark_import_bench [--rounds R] [--bookmarks N]   (5 rounds, 100,000)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/ProcessRun.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

// A browser's export: 100 folders of a few subfolders each, every bookmark
// with a date, two tags and a description.
void writeBookmarks(const fs::path& file, int count) {
  std::ofstream out(file, std::ios::binary);
  out << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
         "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n"
         "<DL><p>\n";
  const int perFolder = std::max(1, count / 400);
  for (int n = 0; n < count; ++n) {
    if (n % perFolder == 0) {
      if (n > 0) out << "</DL><p>\n";
      if (n % (perFolder * 4) == 0 && n > 0) out << "</DL><p>\n";
      if (n % (perFolder * 4) == 0)
        out << "<DT><H3>Topic " << n / (perFolder * 4) << "</H3>\n<DL><p>\n";
      out << "<DT><H3>Part " << n / perFolder % 4 << "</H3>\n<DL><p>\n";
    }
    out << "<DT><A HREF=\"https://site" << n % 997 << ".example.com/articles/" << n
        << "?ref=bookmarks&amp;page=" << n % 13 << "\" ADD_DATE=\"" << 1'300'000'000 + n * 600
        << "\" TAGS=\"topic" << n % 17 << ",kind" << n % 5 << "\">Article number " << n
        << " &amp; its title, as the page gave it</A>\n<DD>A short description of article " << n
        << ", kept with the bookmark.\n";
  }
  out << "</DL><p>\n</DL><p>\n</DL>\n";
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

ProcessRun importOnce(const fs::path& library, const fs::path& file) {
  fs::remove_all(library);
  return runToEnd({stowletExecutable().string(), "import-bookmarks", file.string()},
                  environmentWith("STOWLET_LIBRARY_PATH=" + library.string()),
                  ChildProcess::kDiscard);
}

}  // namespace

static int measure(int argc, char** argv) {
  int rounds = 5;
  int count = 100'000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
    if (option == "--bookmarks") count = std::stoi(argv[i + 1]);
  }
  const ScratchFolder folder("bookmark-import-bench");
  const fs::path& scratch = folder.path();
  const fs::path file = scratch / "bookmarks.html";
  writeBookmarks(file, count);
  const fs::path library = scratch / "Library.stowlet";

  // The rows stowlet queues, as SQL for sqlite3: one transaction into a bare
  // table, the same durability (write-ahead journal) as the library's.
  importOnce(library, file);
  const fs::path script = scratch / "rows.sql";
  {
    std::ofstream out(script);
    out << "PRAGMA journal_mode=WAL;\nCREATE TABLE rows(request_id TEXT, payload TEXT, updated "
           "REAL);\nBEGIN;\n";
  }
  runToEnd({"sh", "-c",
            "sqlite3 '" + (library / "library.sqlite").string() +
                "' \"SELECT 'INSERT INTO rows VALUES(' || quote(request_id) || ',' || "
                "quote(payload) || ',' || updated || ');' FROM inbox\" >> '" +
                script.string() + "' && echo 'COMMIT;' >> '" + script.string() + "'"},
           currentEnvironment());
  const fs::path bare = scratch / "bare.sqlite";
  const PairedRuns runs = runPaired(
      rounds, [&](int) { return importOnce(library, file); },
      [&](int) {
        fs::remove(bare);
        fs::remove(scratch / "bare.sqlite-wal");
        return runToEnd({"sh", "-c", "sqlite3 '" + bare.string() + "' < '" + script.string() + "'"},
                        currentEnvironment(), ChildProcess::kDiscard);
      });

  std::printf("%d bookmarks, %d rounds                              %9s %9s %9s\n", count, rounds,
              "min", "median", "max");
  printSpread("stowlet import-bookmarks",
              figures(runs.ours, [](const ProcessRun& run) { return run.milliseconds(); }), "ms",
              0);
  printSpread("sqlite3, the same rows into a bare table",
              figures(runs.theirs, [](const ProcessRun& run) { return run.milliseconds(); }), "ms",
              0);
  printSpread("  bookmarks per second (stowlet)",
              figures(runs.ours, [count](const ProcessRun& run) { return count / run.seconds; }),
              "/s", 0);
  printSpread("  ratio stowlet / sqlite3",
              figures(runs, [](const ProcessRun& ours,
                               const ProcessRun& theirs) { return ours.seconds / theirs.seconds; }),
              "x", 2);
  return 0;
}

int main(int argc, char** argv) {
  return runReportingFailure("bookmark_import_bench", measure, argc, argv);
}
