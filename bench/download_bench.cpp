// Media download throughput and peak memory against `curl -o`, in one run.
//
// A loopback HTTP server (its own process) serves one file of 20 or 200 MB.
// Each iteration downloads it once with `curl -s -o` and once with
// MediaDownloader::download in a forked process, alternating which goes
// first; both are timed from start to exit and their peak resident memory is
// read from wait4. Counters: throughput of each (MB/s), stowlet/curl ratio
// (goal >= 0.9), and peak memory of each (MB), which should not grow with the
// file size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/LibraryPaths.h"
#include "net/MediaDownloader.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMB = 1'000'000;

struct Fixture {
  fs::path folder;
  pid_t serverPID = -1;
  int port = 0;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "stowlet-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    for (int size : {20, 200})
      makeFile(folder / ("file" + std::to_string(size) + ".mp4"), size * kMB);
    startServer();
  }

  ~Fixture() {
    if (serverPID > 0) {
      kill(serverPID, SIGTERM);
      waitpid(serverPID, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  static void makeFile(const fs::path& file, std::size_t size) {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 977);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + file.string());
    for (std::size_t written = 0; written < size;) {
      std::size_t n = std::min(block.size(), size - written);
      std::fwrite(block.data(), 1, n, out);
      written += n;
    }
    std::fclose(out);
  }

  // The server runs in its own process so its memory and threads stay out of
  // the measurements.
  void startServer() {
    int ports[2];
    if (pipe(ports) != 0) throw std::runtime_error("pipe failed");
    serverPID = fork();
    if (serverPID == 0) {
      close(ports[0]);
      httplib::Server server;
      const fs::path root = folder;
      server.Get(R"(/(file\d+\.mp4))", [root](const httplib::Request& req, httplib::Response& res) {
        fs::path file = root / req.matches[1].str();
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          res.status = 404;
          return;
        }
        auto size = static_cast<std::size_t>(fs::file_size(file));
        res.set_content_provider(
            size, "video/mp4",
            [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              static thread_local std::vector<char> buffer(256 * 1024);
              std::size_t n = std::min(length, buffer.size());
              ssize_t got = pread(fd, buffer.data(), n, static_cast<off_t>(offset));
              if (got <= 0) return false;
              return sink.write(buffer.data(), static_cast<std::size_t>(got));
            },
            [fd](bool) { close(fd); });
      });
      int port = server.bind_to_any_port("127.0.0.1");
      if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
      close(ports[1]);
      server.listen_after_bind();
      _exit(0);
    }
    close(ports[1]);
    if (read(ports[0], &port, sizeof port) != sizeof port || port <= 0)
      throw std::runtime_error("server failed");
    close(ports[0]);
  }

  std::string url(int sizeMB) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/file" + std::to_string(sizeMB) + ".mp4";
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

struct Run {
  double seconds = 0;
  double peakMB = 0;
};

Run finish(pid_t child, Clock::time_point started) {
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("a download failed");
  }
  return Run{std::chrono::duration<double>(Clock::now() - started).count(),
             static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6};
}

Run runCurl(const std::string& url, const fs::path& output) {
  std::vector<std::string> arguments{"curl", "-s", "-o", output.string(), url};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  auto started = Clock::now();
  pid_t child = -1;
  if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("curl could not start");
  }
  Run run = finish(child, started);
  fs::remove(output);
  return run;
}

Run runStowlet(const std::string& url, const fs::path& library, int port) {
  auto started = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    try {
      stowlet::AddressPolicy policy;
      policy.admittedAddresses = {"127.0.0.1"};
      policy.admittedPorts = {port};
      stowlet::MediaDownloader downloader(policy);
      stowlet::LibraryPaths paths(library);
      auto media = downloader.download(url, "BENCH", stowlet::MediaKind::video, paths, 250'000'000);
      fs::remove(paths.resolve(media.path));
      _exit(0);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "download failed: %s\n", error.what());
      _exit(1);
    }
  }
  return finish(child, started);
}

void BM_DownloadVsCurl(benchmark::State& state) {
  const int sizeMB = static_cast<int>(state.range(0));
  Fixture& f = fixture();
  const std::string url = f.url(sizeMB);
  double curlSeconds = 0, stowletSeconds = 0, curlPeak = 0, stowletPeak = 0;
  bool curlFirst = true;
  for (auto _ : state) {
    Run curl, stowlet;
    if (curlFirst) {
      curl = runCurl(url, f.folder / "curl.out");
      stowlet = runStowlet(url, f.folder / "Library.stowlet", f.port);
    } else {
      stowlet = runStowlet(url, f.folder / "Library.stowlet", f.port);
      curl = runCurl(url, f.folder / "curl.out");
    }
    curlFirst = !curlFirst;
    curlSeconds += curl.seconds;
    stowletSeconds += stowlet.seconds;
    curlPeak = std::max(curlPeak, curl.peakMB);
    stowletPeak = std::max(stowletPeak, stowlet.peakMB);
  }
  const double megabytes = static_cast<double>(sizeMB) * static_cast<double>(state.iterations());
  state.counters["curl_MBps"] = megabytes / curlSeconds;
  state.counters["stowlet_MBps"] = megabytes / stowletSeconds;
  state.counters["ratio"] = curlSeconds / stowletSeconds;
  state.counters["curl_peak_MB"] = curlPeak;
  state.counters["stowlet_peak_MB"] = stowletPeak;
}
BENCHMARK(BM_DownloadVsCurl)
    ->Arg(20)
    ->Arg(200)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
