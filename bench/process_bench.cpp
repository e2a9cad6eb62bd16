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
// every round adds K items to it, and the benchmark takes them all out again
// at its end.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "support/FreshPost.h"
#include "support/LibraryGenerator.h"
#include "support/ProcessRun.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

// None of the words the reader benchmarks search for.
constexpr const char* kPostText = "Queued for the processing benchmark, post ";

void enqueue(const fs::path& library, int count) {
  LibraryStore store(library);
  CaptureInbox inbox(store);
  for (int i = 0; i < count; ++i) {
    if (!inbox.enqueue(bench::freshXPost(1'900'000'000'000'000'000ull, kPostText)))
      throw std::runtime_error("a capture was not queued");
  }
}

// Takes every post of this benchmark out of the large library again, so
// that the reader benchmarks that run on it next find it as it was made:
// otherwise each run would add a stretch of newest items without the words
// those benchmarks search for.
void removePosts(const fs::path& library) {
  LibraryStore store(library);
  LibraryQuery query;
  query.search = "Queued processing benchmark";
  ItemIDs ids;
  for (const SharedItem& item : LibraryListing(store).items(query)) ids.insert(item->id);
  CollectionEdits edits(store);
  edits.setTrashed(ids, true);
  edits.permanentlyDelete(ids);
}

ProcessRun process(const fs::path& library) {
  return runToEnd({stowletExecutable().string(), "process", "--jobs", "4"},
                  environmentWith("STOWLET_LIBRARY_PATH=" + library.string()),
                  ChildProcess::kDiscard);
}

}  // namespace

static int measure(int argc, char** argv) {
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

  // Both libraries get a round's captures before either is processed.
  int queuedRound = -1;
  auto queue = [&](int round) {
    if (round == queuedRound) return;
    enqueue(scratch / std::to_string(round), captures);
    enqueue(large, captures);
    queuedRound = round;
  };
  const PairedRuns runs = runPaired(
      rounds,
      [&](int round) {
        queue(round);
        return process(large);
      },
      [&](int round) {
        queue(round);
        return process(scratch / std::to_string(round));
      });
  fs::remove_all(scratch);
  removePosts(large);
  auto rate = [captures](const ProcessRun& run) { return captures / run.seconds; };

  std::printf("%zu items, %d rounds of %d captures          %9s %9s %9s\n", items, rounds, captures,
              "min", "median", "max");
  printSpread("stowlet process --jobs 4, empty library", figures(runs.theirs, rate), "captures/s",
              2);
  printSpread("stowlet process --jobs 4, large library", figures(runs.ours, rate), "captures/s", 2);
  printSpread("  ratio large / empty",
              figures(runs, [](const ProcessRun& large,
                               const ProcessRun& empty) { return empty.seconds / large.seconds; }),
              "x", 2);
  printSpread("  peak memory of stowlet process (large)",
              figures(runs.ours, [](const ProcessRun& run) { return run.peakMiB; }), "MiB", 2);
  return 0;
}

int main(int argc, char** argv) {
  return runReportingFailure("process_bench", measure, argc, argv);
}
