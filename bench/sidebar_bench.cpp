// The board's side bar on a large library, against a whole `stowlet serve`
// process as a person starts it:
//   the first /api/collections and /api/counts after the board starts, with
//     the page cache dropped before each start (when this may drop it),
//     and the same reads once the board runs (kept answers, and just after
//     a change, when both are computed again);
//   a small answer (/api/counts) on a kept-alive connection against the same
//     request on a fresh connection each, paired round by round, the order
//     alternating.
// Prints min/median/max of each figure and of the paired ratio.
//
// Usage: sidebar_bench --library DIR [--rounds R] [--requests N]
// The library is changed: each change round favourites and unfavourites one
// item.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ProcessRun.h"
#include "support/ServedBoard.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace stowlet::bench;

namespace {

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A signed-in browser of the board: the token exchanged for the cookie once.
class Visitor {
 public:
  explicit Visitor(const ServedBoard& board) : port_(board.port()) {
    httplib::Client signIn("127.0.0.1", port_);
    const auto welcome = signIn.Get(board.address().substr(board.address().find("/?token=")));
    const std::string cookie = welcome ? welcome->get_header_value("Set-Cookie") : "";
    if (cookie.empty()) throw std::runtime_error("the board set no cookie");
    headers_ = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
    kept_.set_keep_alive(true);
    kept_.set_read_timeout(120, 0);
  }

  // Milliseconds of one GET on the kept-alive connection.
  double kept(const std::string& path) { return timed(kept_, path); }
  // The same on a connection of its own.
  double fresh(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    client.set_keep_alive(false);
    client.set_read_timeout(120, 0);
    return timed(client, path);
  }
  std::string body(const std::string& path) {
    const auto answer = kept_.Get(path, headers_);
    if (!answer || answer->status != 200) throw std::runtime_error("GET " + path + " failed");
    return answer->body;
  }
  // A change, as the page makes it: with the request token of its HTML.
  void post(const std::string& path, const std::string& json) {
    if (requestToken_.empty()) {
      const std::string html = body("/");
      const std::string meta = "name=\"stowlet-request-token\" content=\"";
      const std::size_t at = html.find(meta);
      if (at == std::string::npos) throw std::runtime_error("the page has no request token");
      const std::size_t from = at + meta.size();
      requestToken_ = html.substr(from, html.find('"', from) - from);
    }
    httplib::Headers headers = headers_;
    headers.emplace("X-Stowlet-Token", requestToken_);
    const auto answer = kept_.Post(path, headers, json, "application/json");
    if (!answer || answer->status >= 300) throw std::runtime_error("POST " + path + " failed");
  }

 private:
  double timed(httplib::Client& client, const std::string& path) {
    const auto start = Clock::now();
    const auto answer = client.Get(path, headers_);
    const double took = millisecondsSince(start);
    if (!answer || answer->status != 200) throw std::runtime_error("GET " + path + " failed");
    return took;
  }

  int port_;
  httplib::Headers headers_;
  std::string requestToken_;
  httplib::Client kept_{"127.0.0.1", port_};
};

}  // namespace

static int measure(int argc, char** argv) {
  fs::path library;
  int rounds = 7;
  int requests = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--library") library = argv[i + 1];
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
    if (option == "--requests") requests = std::stoi(argv[i + 1]);
  }
  if (library.empty() || !fs::exists(library / "library.sqlite")) {
    throw std::runtime_error("--library must name a library folder");
  }
  stopOnInterrupt();
  const fs::path runtime =
      fs::temp_directory_path() / ("stowlet-sidebar-" + std::to_string(getpid()));
  fs::create_directories(runtime);

  // The first reads of a board just started: with the page cache dropped
  // before each start (where this process may drop it), and warm.
  const bool canDrop = dropPageCache();
  for (const bool cold : {true, false}) {
    if (cold && !canDrop) continue;
    std::vector<double> firstCollections, firstCounts;
    for (int round = 0; round < std::min(rounds, 5); ++round) {
      if (cold) dropPageCache();
      ServedBoard board(library, runtime);
      Visitor visitor(board);
      if (round % 2 == 0) {
        firstCollections.push_back(visitor.kept("/api/collections"));
        firstCounts.push_back(visitor.kept("/api/counts"));
      } else {
        firstCounts.push_back(visitor.kept("/api/counts"));
        firstCollections.push_back(visitor.kept("/api/collections"));
      }
    }
    const char* when = cold ? " (cold)" : " (warm)";
    printSpread(std::string("first /api/collections after start") + when, firstCollections, "ms",
                1);
    printSpread(std::string("first /api/counts after start") + when, firstCounts, "ms", 1);
  }

  ServedBoard board(library, runtime);
  Visitor visitor(board);
  std::vector<double> collections, counts, changedCollections, changedCounts;
  const std::string page = visitor.body("/api/items?filter=all&sort=captured&limit=1");
  const std::size_t at = page.find("\"id\":\"");
  if (at == std::string::npos) throw std::runtime_error("the board listed no item");
  const std::string id = page.substr(at + 6, page.find('"', at + 6) - at - 6);
  for (int round = 0; round < rounds; ++round) {
    collections.push_back(visitor.kept("/api/collections"));
    counts.push_back(visitor.kept("/api/counts"));
    visitor.post("/api/items/actions", std::string("{\"action\":\"") +
                                           (round % 2 == 0 ? "favourite" : "unfavourite") +
                                           "\",\"ids\":[\"" + id + "\"]}");
    changedCollections.push_back(visitor.kept("/api/collections"));
    changedCounts.push_back(visitor.kept("/api/counts"));
  }
  printSpread("/api/collections, library unchanged", collections, "ms", 1);
  printSpread("/api/counts, library unchanged", counts, "ms", 1);
  printSpread("/api/collections, just after a change", changedCollections, "ms", 1);
  printSpread("/api/counts, just after a change", changedCounts, "ms", 1);

  // Kept-alive against fresh connections: the median of `requests` each,
  // paired round by round.
  std::vector<double> kept, fresh, ratios;
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> k, f;
    for (int i = 0; i < requests; ++i) {
      if ((round + i) % 2 == 0) {
        k.push_back(visitor.kept("/api/counts"));
        f.push_back(visitor.fresh("/api/counts"));
      } else {
        f.push_back(visitor.fresh("/api/counts"));
        k.push_back(visitor.kept("/api/counts"));
      }
    }
    kept.push_back(median(k));
    fresh.push_back(median(f));
    ratios.push_back(kept.back() / fresh.back());
  }
  printSpread("/api/counts kept-alive, median of a round", kept, "ms", 2);
  printSpread("/api/counts fresh connection, median", fresh, "ms", 2);
  printSpread("  ratio kept / fresh", ratios, "x", 2);
  std::printf("peak memory of stowlet serve: %.1f MiB\n", board.peakMiB());
  fs::remove_all(runtime);
  return 0;
}

int main(int argc, char** argv) {
  return runReportingFailure("sidebar_bench", measure, argc, argv);
}
