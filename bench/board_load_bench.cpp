// The board as a door under load: a normal client's requests to a running
// `stowlet serve` (GET /api/counts, signed in, each on a connection of its
// own as a page's first request is) on an idle board, and again while
// 10,000 slow connections hold half a request head each, paired round by
// round. Prints min/median/max of each p99 and of their ratio (goal: the
// loaded p99 at most 3 times the idle one), and the board's peak memory.
//
// Usage: board_load_bench [--slow N] [--requests R] [--rounds K]
// (default 10000 300 7).
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/FileDescriptor.h"
#include "support/ProcessRun.h"
#include "support/ServedBoard.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "stowlet-board-load-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The slow connections are this process's descriptors too.
void raiseDescriptorLimit(std::size_t needed) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < needed + 64) throw std::runtime_error("the descriptor limit is too low");
}

// `count` connections, each with half a request head sent and the rest
// never; closed (reset, leaving no port waiting) when destroyed.
class SlowClients {
 public:
  SlowClients(int port, int count) {
    const std::string half = "GET /api/counts HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < count; ++i) {
      FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in target{};
      target.sin_family = AF_INET;
      target.sin_port = htons(static_cast<std::uint16_t>(port));
      target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        throw std::runtime_error("a slow client could not connect");
      }
      const linger reset{1, 0};
      ::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      if (::send(socket.get(), half.data(), half.size(), MSG_NOSIGNAL) < 0) {
        throw std::runtime_error("a slow client could not send");
      }
      sockets_.push_back(std::move(socket));
    }
  }

 private:
  std::vector<FileDescriptor> sockets_;
};

// The 99th percentile of `requests` signed-in requests, in milliseconds.
double p99(int port, const httplib::Headers& cookie, int requests) {
  std::vector<double> times;
  for (int i = 0; i < requests; ++i) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(false);
    client.set_read_timeout(30, 0);
    const auto started = Clock::now();
    const auto answer = client.Get("/api/counts", cookie);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (!answer || answer->status != 200) throw std::runtime_error("the board did not answer");
  }
  std::sort(times.begin(), times.end());
  return times[static_cast<std::size_t>(0.99 * static_cast<double>(times.size() - 1))];
}

int argument(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

int measure(int argc, char** argv) {
  const int slow = argument(argc, argv, "--slow", 10'000);
  const int requests = argument(argc, argv, "--requests", 300);
  const int rounds = argument(argc, argv, "--rounds", 7);
  stopOnInterrupt();
  raiseDescriptorLimit(static_cast<std::size_t>(slow));
  Scratch scratch;
  ServedBoard board(scratch.path() / "library", scratch.path() / "runtime");
  httplib::Client signIn("127.0.0.1", board.port());
  const auto welcome = signIn.Get(board.address().substr(board.address().find("/?token=")));
  const std::string cookie = welcome ? welcome->get_header_value("Set-Cookie") : "";
  if (cookie.empty()) throw std::runtime_error("the board set no cookie");
  const httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))}};

  std::vector<double> idle, loaded, ratios;
  for (int round = 0; round < rounds; ++round) {
    // Alternately first, so that neither has the warmer board.
    double quiet = 0;
    double busy = 0;
    const auto underLoad = [&] {
      const SlowClients clients(board.port(), slow);
      busy = p99(board.port(), headers, requests);
    };
    if (round % 2 == 0) {
      quiet = p99(board.port(), headers, requests);
      underLoad();
    } else {
      underLoad();
      quiet = p99(board.port(), headers, requests);
    }
    idle.push_back(quiet);
    loaded.push_back(busy);
    ratios.push_back(busy / quiet);
  }
  std::printf("%d requests a round, %d slow connections, %d rounds\n", requests, slow, rounds);
  printSpread("idle p99", idle, "ms", 3);
  printSpread("p99 beside slow connections", loaded, "ms", 3);
  printSpread("ratio (goal <= 3)", ratios, "x", 2);
  std::printf("board peak memory %.1f MiB\n", board.peakMiB());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runReportingFailure("board_load_bench", measure, argc, argv);
}
