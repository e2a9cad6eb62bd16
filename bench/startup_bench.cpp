// What a person waits for from the commands that do little, as whole
// processes the way a person starts them, each paired with a reference
// program doing the least that gives the same answer, interleaved round by
// round (the order inside a round alternates):
//   `stowlet --version` and `stowlet status` on an empty library, against
//     `sqlite3 :memory: 'select 1'` (what starting a program that opens
//     SQLite costs);
//   `stowlet list` (its first page of 200) of the library given with
//     --library, against `sqlite3` reading the same 200 rows' id, captured
//     and title in the same order (skipped without --library);
//   `stowlet import` of a noisy 6000 x 4000 JPEG (made with the `vips`
//     tool) into a library that holds only earlier rounds' copies, against
//     `vipsthumbnail --size 800` of the same file: wall time and peak
//     resident memory.
// Prints min/median/max of each side and of the paired ratio.
//
// Usage: startup_bench [--rounds R] [--library DIR]   (R = 40; 10 for imports)
// The list figure changes nothing in DIR's items, but opening a library may
// add what this build keeps beside them: give it a copy.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ProcessRun.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace stowlet::bench;

namespace {

constexpr int kPage = 200;

struct Paired {
  std::vector<double> ours, theirs, ratios, ourPeaks, theirPeaks, peakRatios;
};

Paired paired(int rounds, const std::function<ProcessRun(int)>& ours,
              const std::function<ProcessRun(int)>& theirs) {
  const PairedRuns runs = runPaired(rounds, ours, theirs);
  const auto milliseconds = [](const ProcessRun& run) { return run.milliseconds(); };
  const auto peak = [](const ProcessRun& run) { return run.peakMiB; };
  return {
      figures(runs.ours, milliseconds),
      figures(runs.theirs, milliseconds),
      figures(runs, [](const ProcessRun& mine,
                       const ProcessRun& reference) { return mine.seconds / reference.seconds; }),
      figures(runs.ours, peak),
      figures(runs.theirs, peak),
      figures(runs, [](const ProcessRun& mine, const ProcessRun& reference) {
        return mine.peakMiB / reference.peakMiB;
      })};
}

void print(const std::string& ours, const std::string& theirs, const Paired& figures, bool memory) {
  printSpread(ours, figures.ours, "ms", 2);
  printSpread(theirs, figures.theirs, "ms", 2);
  printSpread("  ratio (wall)", figures.ratios, "x", 2);
  if (!memory) return;
  printSpread("  peak memory of " + ours, figures.ourPeaks, "MiB", 1);
  printSpread("  peak memory of " + theirs, figures.theirPeaks, "MiB", 1);
  printSpread("  ratio (peak memory)", figures.peakRatios, "x", 2);
}

// A noisy photo, three bands of Gaussian noise saved at quality 90, which
// compresses about as well as a camera's: the decoder's work is real.
fs::path makePhoto(const fs::path& folder) {
  std::vector<std::string> bands;
  for (const char* band : {"r", "g", "b"}) {
    const std::string file = (folder / (std::string(band) + ".v")).string();
    runToEnd({"/usr/bin/vips", "gaussnoise", file, "6000", "4000", "--mean", "128", "--sigma", "6"},
             currentEnvironment());
    bands.push_back(file);
  }
  const std::string joined = (folder / "rgb.v").string();
  const std::string narrowed = (folder / "rgb8.v").string();
  runToEnd({"/usr/bin/vips", "bandjoin", bands[0] + " " + bands[1] + " " + bands[2], joined},
           currentEnvironment());
  runToEnd({"/usr/bin/vips", "cast", joined, narrowed, "uchar"}, currentEnvironment());
  const fs::path photo = folder / "photo.jpg";
  runToEnd({"/usr/bin/vips", "jpegsave", narrowed, photo.string(), "--Q", "90"},
           currentEnvironment());
  for (const std::string& file : {bands[0], bands[1], bands[2], joined, narrowed}) fs::remove(file);
  return photo;
}

}  // namespace

static int measure(int argc, char** argv) {
  int rounds = 40;
  std::optional<fs::path> library;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
    if (option == "--library") library = fs::absolute(argv[i + 1]);
  }
  stopOnInterrupt();
  ScratchFolder scratch("startup-bench");
  const std::string stowlet = stowletExecutable().string();
  const auto empty = environmentWith("STOWLET_LIBRARY_PATH=" + (scratch.path() / "empty").string());
  // `status` shows a library that is there: `info` makes it first.
  runToEnd({stowlet, "info"}, empty);
  const std::vector<std::string> bare{"/usr/bin/sqlite3", ":memory:", "select 1"};
  const auto reference = [&](int) { return runToEnd(bare, empty); };

  std::printf("%d rounds                                     %9s %9s %9s\n", rounds, "min",
              "median", "max");
  print("stowlet --version", "sqlite3 :memory: 'select 1'",
        paired(
            rounds,
            [&](int) {
              return runToEnd({stowlet, "--version"}, empty);
            },
            reference),
        false);
  print("stowlet status, empty library", "sqlite3 :memory: 'select 1'",
        paired(
            rounds,
            [&](int) {
              return runToEnd({stowlet, "status"}, empty);
            },
            reference),
        false);

  if (library) {
    if (!fs::exists(*library / "library.sqlite")) throw std::runtime_error("no library there");
    const auto environment = environmentWith("STOWLET_LIBRARY_PATH=" + library->string());
    const std::vector<std::string> list{stowlet, "list", "--limit", std::to_string(kPage)};
    // The same rows in the same order as `stowlet list`: newest first, the
    // trash left out.
    const std::vector<std::string> page{
        "/usr/bin/sqlite3", (*library / "library.sqlite").string(),
        "SELECT id, captured, title FROM items WHERE trashed IS NULL ORDER BY captured DESC, id "
        "DESC LIMIT " +
            std::to_string(kPage)};
    print("stowlet list (first 200)", "sqlite3, the same 200 rows",
          paired(
              // Its note that more items follow goes to standard error.
              rounds, [&](int) { return runToEnd(list, environment, ChildProcess::kDiscard); },
              [&](int) { return runToEnd(page, environment); }),
          true);
  }

  const fs::path photo = makePhoto(scratch.path());
  const auto imports =
      environmentWith("STOWLET_LIBRARY_PATH=" + (scratch.path() / "imports").string());
  runToEnd({stowlet, "info"}, imports);
  const std::string thumbnail = (scratch.path() / "vipsthumbnail-%s.jpg").string();
  // The same file would be known after the first round; each round imports
  // a copy of its own with one byte changed past the end of the picture.
  int copies = 0;
  const auto importOnce = [&](int) {
    const fs::path copy = scratch.path() / ("photo-" + std::to_string(++copies) + ".jpg");
    fs::copy_file(photo, copy, fs::copy_options::overwrite_existing);
    {
      std::FILE* file = std::fopen(copy.c_str(), "ab");
      if (!file) throw std::runtime_error("cannot change the copy");
      std::fputc(copies & 0xFF, file);
      std::fputc(copies >> 8, file);
      std::fclose(file);
    }
    const ProcessRun run = runToEnd({stowlet, "import", copy.string()}, imports);
    fs::remove(copy);
    return run;
  };
  const int importRounds = std::min(rounds, 10);
  print("stowlet import, 6000 x 4000 JPEG", "vipsthumbnail --size 800",
        paired(importRounds, importOnce,
               [&](int) {
                 return runToEnd(
                     {"/usr/bin/vipsthumbnail", "--size", "800", "-o", thumbnail, photo.string()},
                     currentEnvironment());
               }),
        true);
  return 0;
}

int main(int argc, char** argv) {
  return runReportingFailure("startup_bench", measure, argc, argv);
}
