// What a reader waits for in a large generated library (1,000,000 items by
// default), as whole processes the way a person starts them:
//   `stowlet list` (its first page of 200) beside `sqlite3` reading the same
//     200 rows' id, captured and title in the same order, paired and
//     interleaved round by round (the order inside a round alternates);
//   the board of a running `stowlet serve`: its page (HTML), the first page of
//     cards (JSON) of the newest items, and the pages after it that scrolling
//     asks for, each followed by its cursor; also the first page of a search.
// Prints min/median/max of each figure and of the paired ratio, and the peak
// resident memory of `stowlet list` and of `stowlet serve`.
//
// Usage: reader_bench [--items N] [--rounds R] [--folder DIR]
// The generated library is kept under DIR (default build-bench/libraries).
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LibraryGenerator.h"
#include "support/ProcessRun.h"
#include "support/ServedBoard.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace stowlet::bench;

namespace {

constexpr int kPage = 200;
constexpr int kScrollPages = 10;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A browser's visit to the board: the token exchanged for the cookie once.
class Visitor {
 public:
  explicit Visitor(const std::string& address) {
    const std::size_t path = address.find('/', std::strlen("http://"));
    client_ = std::make_unique<httplib::Client>(address.substr(0, path));
    // A slow answer is a figure to report, not a failure.
    client_->set_read_timeout(120, 0);
    const auto welcome = client_->Get(address.substr(path));
    if (!welcome) throw std::runtime_error("the board did not answer");
    const std::string cookie = welcome->get_header_value("Set-Cookie");
    if (cookie.empty()) throw std::runtime_error("the board set no cookie");
    headers_ = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
  }

  std::string get(const std::string& path) {
    const auto answer = client_->Get(path, headers_);
    if (!answer || answer->status != 200) throw std::runtime_error("GET " + path + " failed");
    return answer->body;
  }

 private:
  std::unique_ptr<httplib::Client> client_;
  httplib::Headers headers_;
};

std::string encoded(const std::string& text) {
  return httplib::detail::encode_query_param(text);
}

void print(const std::string& name, const std::vector<double>& values, const char* unit) {
  printSpread(name, values, unit, 1);
}

// Our process and its reference on the same library, paired round by round.
struct Paired {
  std::vector<double> ours, theirs, ratios, peaks;
};

Paired paired(const std::vector<std::string>& ours, const std::vector<std::string>& reference,
              const std::vector<std::string>& environment, int rounds) {
  const PairedRuns runs = runPaired(
      rounds, [&](int) { return runToEnd(ours, environment); },
      [&](int) { return runToEnd(reference, environment); });
  auto milliseconds = [](const ProcessRun& run) { return run.milliseconds(); };
  return {figures(runs.ours, milliseconds), figures(runs.theirs, milliseconds),
          figures(runs, [](const ProcessRun& mine,
                           const ProcessRun& theirs) { return mine.seconds / theirs.seconds; }),
          figures(runs.ours, [](const ProcessRun& run) { return run.peakMiB; })};
}

}  // namespace

static int measure(int argc, char** argv) {
  std::size_t items = 1'000'000;
  int rounds = 7;
  fs::path folder = "build-bench/libraries";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--items") items = std::stoul(argv[i + 1]);
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
    if (option == "--folder") folder = argv[i + 1];
  }
  const fs::path root = stowlet::bench::generatedLibrary(folder, items);
  const auto environment = environmentWith("STOWLET_LIBRARY_PATH=" + root.string());
  const std::vector<std::string> list{stowletExecutable().string(), "list", "--limit",
                                      std::to_string(kPage)};
  // The same rows in the same order as `stowlet list`: newest first, the
  // trash left out.
  const std::vector<std::string> reference{
      "/usr/bin/sqlite3", (root / "library.sqlite").string(),
      "SELECT id, captured, title FROM items WHERE trashed IS NULL ORDER BY captured DESC, id "
      "DESC LIMIT " +
          std::to_string(kPage)};

  const Paired listing = paired(list, reference, environment, rounds);
  // What `stowlet status` does at least: count the items.
  const Paired status =
      paired({stowletExecutable().string(), "status"},
             {"/usr/bin/sqlite3", (root / "library.sqlite").string(), "SELECT count(*) FROM items"},
             environment, rounds);

  std::vector<double> html, firstPage, scrollPages, searchPage;
  double servePeak = 0;
  {
    ServedBoard board(root, root.parent_path() / "board-runtime");
    Visitor visitor(board.address());
    for (int round = 0; round < rounds; ++round) {
      Clock::time_point start = Clock::now();
      visitor.get("/");
      html.push_back(millisecondsSince(start));

      start = Clock::now();
      nlohmann::json page =
          nlohmann::json::parse(visitor.get("/api/items?limit=" + std::to_string(kPage)));
      firstPage.push_back(millisecondsSince(start));
      for (int scrolled = 0; scrolled < kScrollPages && page["next"].is_string(); ++scrolled) {
        start = Clock::now();
        page = nlohmann::json::parse(visitor.get("/api/items?limit=" + std::to_string(kPage) +
                                                 "&cursor=" + encoded(page["next"])));
        scrollPages.push_back(millisecondsSince(start));
      }

      start = Clock::now();
      visitor.get(
          "/api/items?limit=" + std::to_string(kPage) + "&q=" +
          encoded(round % 2 ? stowlet::bench::kBroadSearch : stowlet::bench::kSelectiveSearch));
      searchPage.push_back(millisecondsSince(start));
    }
    servePeak = board.peakMiB();
  }

  std::printf("%zu items, %d rounds                             %9s %9s %9s\n", items, rounds,
              "min", "median", "max");
  print("stowlet list (first 200), whole process", listing.ours, "ms");
  print("sqlite3, the same 200 rows", listing.theirs, "ms");
  print("  ratio stowlet list / sqlite3", listing.ratios, "x");
  print("  peak memory of stowlet list", listing.peaks, "MiB");
  print("stowlet status, whole process", status.ours, "ms");
  print("sqlite3, SELECT count(*) FROM items", status.theirs, "ms");
  print("  ratio stowlet status / sqlite3", status.ratios, "x");
  print("  peak memory of stowlet status", status.peaks, "MiB");
  print("board page (HTML)", html, "ms");
  print("board first page of cards (JSON)", firstPage, "ms");
  print("board pages while scrolling (JSON)", scrollPages, "ms");
  print("board first page of a search (alternately)", searchPage, "ms");
  std::printf("%-44s %9.1f MiB\n", "peak memory of stowlet serve", servePeak);
  return 0;
}

int main(int argc, char** argv) {
  return runReportingFailure("reader_bench", measure, argc, argv);
}
