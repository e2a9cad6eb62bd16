// Polite fetching: 2,000 links queued over 20 web servers, one of which
// answers every other request "429 Too Many Requests" with "Retry-After: 1",
// saved by a whole `stowlet process --jobs 8 --per-host 2 --host-gap 100`.
// Its time is compared with the ideal schedule those limits allow for the
// very answers the servers gave: per host, each request a gap after the one
// before and none while a Retry-After lasts, requests as long as the server
// took; the slowest host's schedule is the ideal. Goal: within 1.2 times the
// ideal, and no request breaking its host's limits (the servers record when
// each request came and went, per host; 5 ms are allowed for the way in).
//
// The servers are this program again (`--serve`), one listener for 20
// TEST-NET-3 addresses (203.0.113.1-20) inside a network namespace routed
// from this one: the download guard takes them for public hosts and is left
// as it is. Needs root, as TestNetNamespace says.
//
// Usage: polite_process_bench [--rounds R]   (1 round)
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "support/ProcessRun.h"
#include "support/ScratchFolder.h"
#include "support/TestNetNamespace.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

constexpr int kHosts = 20;
constexpr int kLinks = 2000;
constexpr int kPerHost = 2;
constexpr double kGap = 0.100;
constexpr double kRetryAfter = 1.0;
constexpr double kSlack = 0.005;
const std::string kRefusingHost = "203.0.113.1";

std::string hostAddress(int n) {
  return "203.0.113." + std::to_string(n + 1);
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The servers: every address on port 80; a page for each link, the refusing
// host's every other answer a 429. Each request is a line of LOG: host,
// start, end, status.
int serve(const std::string& logFile) {
  httplib::Server server;
  std::mutex mutex;
  std::ofstream log(logFile);
  std::map<std::string, int> seen;
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.Get("/page", [&](const httplib::Request& request, httplib::Response& response) {
    const double start = wallSeconds();
    const std::string host = request.get_header_value("Host");
    bool refuse = false;
    {
      const std::lock_guard lock(mutex);
      refuse = host == kRefusingHost && seen[host]++ % 2 == 0;
    }
    // A page takes a server a moment to make.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (refuse) {
      response.status = 429;
      response.set_header("Retry-After", "1");
      response.set_content("Too many requests", "text/plain");
    } else {
      response.set_content("<html><head><title>Page " + request.get_param_value("n") +
                               "</title></head><body>A page.</body></html>",
                           "text/html");
    }
    const double end = wallSeconds();
    const std::lock_guard lock(mutex);
    log << host << ' ' << std::to_string(start) << ' ' << std::to_string(end) << ' '
        << (refuse ? 429 : 200) << std::endl;
  });
  if (!server.bind_to_port("0.0.0.0", 80)) {
    std::fprintf(stderr, "polite_process_bench: cannot listen on port 80\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}

struct Visit {
  double start, end;
  int status;
};

std::map<std::string, std::vector<Visit>> readLog(const fs::path& file) {
  std::map<std::string, std::vector<Visit>> hosts;
  std::ifstream in(file);
  std::string host;
  Visit visit{};
  while (in >> host >> visit.start >> visit.end >> visit.status) hosts[host].push_back(visit);
  for (auto& [name, visits] : hosts) {
    std::sort(visits.begin(), visits.end(),
              [](const Visit& a, const Visit& b) { return a.start < b.start; });
  }
  return hosts;
}

// The soonest the host's requests could all have ended under the limits,
// each as long as it took, from the first one's start.
double idealSchedule(const std::vector<Visit>& visits) {
  double lastStart = -1e9, pausedUntil = 0, finish = 0;
  std::vector<double> ends;  // of the requests running, for the per-host count
  for (const Visit& visit : visits) {
    double start = std::max({0.0, lastStart + kGap, pausedUntil});
    std::sort(ends.begin(), ends.end());
    while (ends.size() >= static_cast<std::size_t>(kPerHost)) {
      start = std::max(start, ends.front());
      ends.erase(ends.begin());
    }
    const double end = start + (visit.end - visit.start);
    ends.push_back(end);
    if (visit.status == 429) pausedUntil = end + kRetryAfter;
    lastStart = start;
    finish = std::max(finish, end);
  }
  return finish;
}

// Requests that came sooner than the limits allow.
int breaches(const std::vector<Visit>& visits) {
  int count = 0;
  double pausedUntil = 0;
  for (std::size_t n = 0; n < visits.size(); ++n) {
    if (n > 0 && visits[n].start < visits[n - 1].start + kGap - kSlack) ++count;
    if (visits[n].start < pausedUntil - kSlack) ++count;
    int running = 0;
    for (std::size_t m = 0; m < n; ++m) running += visits[m].end > visits[n].start;
    if (running >= kPerHost) ++count;
    if (visits[n].status == 429) pausedUntil = visits[n].end + kRetryAfter;
  }
  return count;
}

void queueLinks(const fs::path& library) {
  LibraryStore store(library);
  CaptureInbox inbox(store);
  std::vector<CapturePayload> payloads;
  for (int n = 0; n < kLinks; ++n) {
    payloads.emplace_back("polite-" + std::to_string(n),
                          "http://" + hostAddress(n % kHosts) + "/page?n=" + std::to_string(n),
                          SourceKind::web);
  }
  inbox.enqueue(payloads);
}

}  // namespace

static int measure(int argc, char** argv) {
  int rounds = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--rounds") rounds = std::stoi(argv[i + 1]);
  }
  TestNetNamespace network;
  const ScratchFolder folder("polite-process-bench");
  const fs::path& scratch = folder.path();
  // The servers' addresses live inside the namespace, reached through its end.
  for (int n = 0; n < kHosts; ++n) {
    runToEnd(network.inside({"ip", "addr", "add", hostAddress(n) + "/32", "dev", "lo"}),
             currentEnvironment());
  }
  runToEnd({"ip", "route", "replace", "203.0.113.0/27", "via", network.serverAddress()},
           currentEnvironment());
  std::vector<double> elapsed, ideal, ratio, broken;
  for (int round = 0; round < rounds; ++round) {
    const fs::path log = scratch / ("visits-" + std::to_string(round) + ".log");
    ChildProcess server(
        network.inside({fs::read_symlink("/proc/self/exe").string(), "--serve", log.string()}),
        currentEnvironment(), ChildProcess::kPipe);
    if (server.readLines(1) != "ready\n") throw std::runtime_error("the servers did not start");
    const fs::path library = scratch / ("Library-" + std::to_string(round) + ".stowlet");
    queueLinks(library);
    const ProcessRun run = runToEnd(
        {stowletExecutable().string(), "process", "--jobs", "8", "--per-host",
         std::to_string(kPerHost), "--host-gap", std::to_string(static_cast<int>(kGap * 1000))},
        environmentWith("STOWLET_LIBRARY_PATH=" + library.string()), ChildProcess::kDiscard);
    const auto visits = readLog(log);
    double slowest = 0;
    int count = 0;
    std::size_t requests = 0;
    for (const auto& [host, list] : visits) {
      slowest = std::max(slowest, idealSchedule(list));
      count += breaches(list);
      requests += list.size();
    }
    if (visits.size() != kHosts || requests < kLinks) {
      throw std::runtime_error("the servers saw " + std::to_string(requests) + " requests of " +
                               std::to_string(visits.size()) + " hosts");
    }
    elapsed.push_back(run.seconds);
    ideal.push_back(slowest);
    ratio.push_back(run.seconds / slowest);
    broken.push_back(count);
  }
  std::printf("%d links over %d hosts (one refusing half), %d rounds %9s %9s %9s\n", kLinks, kHosts,
              rounds, "min", "median", "max");
  printSpread("stowlet process, whole", elapsed, "s", 2);
  printSpread("ideal schedule of the limits", ideal, "s", 2);
  printSpread("  ratio stowlet / ideal", ratio, "x", 3);
  printSpread("  requests breaking a host's limits", broken, "", 0);
  runToEnd({"ip", "route", "del", "203.0.113.0/27"}, currentEnvironment(), ChildProcess::kDiscard);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) return serve(argv[2]);
  return runReportingFailure("polite_process_bench", measure, argc, argv);
}
