// Capture processing as the library grows: the same number of captures
// (text-only X posts, so that no network is involved) queued into an empty
// library and into a large generated one, each batch turned into items by a
// whole `stowlet process --jobs 4`, paired and interleaved round by round.
// Prints captures per second on both, their paired ratio (large / empty;
// the goal is at least 0.8) and the peak resident memory of the processor
// on the large library.
//
// Usage: process_bench [--items N] [--rounds R] [--captures K] [--folder DIR]
// The generated library is kept under DIR (default build-bench/libraries);
// every round adds K items to it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "support/LibraryGenerator.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using namespace stowlet;

extern char** environ;

namespace {

fs::path stowletExecutable() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli/stowlet";
}

// A text-only post nobody saved before.
CapturePayload freshPost() {
  static unsigned long long next = 0;
  const std::string id =
      std::to_string(1'900'000'000'000'000'000ull + getpid() * 100'000ull + next++);
  CapturePayload payload(makeUUID(), "https://x.com/someone/status/" + id, SourceKind::x);
  payload.postID = id;
  payload.title = "Someone on X";
  // None of the words the reader benchmarks search for.
  payload.text = "Queued for the processing benchmark, post " + id;
  payload.capturedAt = "2026-12-01T09:30:00.250Z";
  payload.author = "Someone";
  payload.handle = "someone";
  return payload;
}

void enqueue(const fs::path& library, int count) {
  LibraryStore store(library);
  CaptureInbox inbox(store);
  for (int i = 0; i < count; ++i) {
    if (!inbox.enqueue(freshPost())) throw std::runtime_error("a capture was not queued");
  }
}

struct Run {
  double seconds = 0;
  double peakMiB = 0;
};

Run process(const fs::path& library) {
  std::vector<std::string> arguments{stowletExecutable().string(), "process", "--jobs", "4"};
  std::vector<std::string> environment{"STOWLET_LIBRARY_PATH=" + library.string()};
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "STOWLET_LIBRARY_PATH=", 21) != 0) environment.emplace_back(*entry);
  }
  std::vector<char*> argv, envp;
  for (std::string& text : arguments) argv.push_back(text.data());
  for (std::string& text : environment) envp.push_back(text.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const SteadyClock::time_point start = SteadyClock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("could not start stowlet process");
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("stowlet process failed");
  }
  return {std::chrono::duration<double>(SteadyClock::now() - start).count(),
          static_cast<double>(usage.ru_maxrss) / 1024};
}

void print(const char* name, std::vector<double> values, const char* unit) {
  std::sort(values.begin(), values.end());
  std::printf("%-44s %9.2f %9.2f %9.2f %s\n", name, values.front(), values[values.size() / 2],
              values.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t items = 1'000'000;
  int rounds = 5;
  int captures = 200;
  fs::path folder = "build-bench/libraries";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--items") items = std::stoul(argv[i + 1]);
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
    if (option == "--captures") captures = std::stoi(argv[i + 1]);
    if (option == "--folder") folder = argv[i + 1];
  }
  const fs::path large = stowlet::bench::generatedLibrary(folder, items);
  const fs::path scratch = fs::temp_directory_path() / ("process-bench-" + makeUUID());

  std::vector<double> emptyRates, largeRates, ratios, peaks;
  for (int round = 0; round < rounds; ++round) {
    const fs::path empty = scratch / std::to_string(round);
    enqueue(empty, captures);
    enqueue(large, captures);
    Run onEmpty, onLarge;
    if (round % 2 == 0) {
      onEmpty = process(empty);
      onLarge = process(large);
    } else {
      onLarge = process(large);
      onEmpty = process(empty);
    }
    emptyRates.push_back(captures / onEmpty.seconds);
    largeRates.push_back(captures / onLarge.seconds);
    ratios.push_back(largeRates.back() / emptyRates.back());
    peaks.push_back(onLarge.peakMiB);
  }
  fs::remove_all(scratch);

  std::printf("%zu items, %d rounds of %d captures          %9s %9s %9s\n", items, rounds, captures,
              "min", "median", "max");
  print("stowlet process --jobs 4, empty library", emptyRates, "captures/s");
  print("stowlet process --jobs 4, large library", largeRates, "captures/s");
  print("  ratio large / empty", ratios, "x");
  print("  peak memory of stowlet process (large)", peaks, "MiB");
  return 0;
}
