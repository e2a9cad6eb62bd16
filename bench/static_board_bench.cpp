// The static board of an export. First, `stowlet export DIR` with its board
// against `stowlet export --no-site DIR` (the export as it was: manifest and
// originals) on the same library, whole processes, alternately first, round
// by round (goal: at most 1.3 times the time). Then, in headless Chromium
// (bench/board/static-board-bench.mjs), the export's index.html opened from
// its folder against the served board of the same library: the first card
// shown, and a search's cards shown after the field's typing pause.
//
//   static_board_bench [--items N] [--rounds R] [--folder DIR]
//
// The library is generated once under DIR (bench/support) with its
// originals, thumbnails and avatars made as hard links to a few files of
// 4 KB (a 320 x 240 JPEG for thumbnails), far smaller than real originals
// (the records say 0.4 to 1.7 MB): the time of copying bytes, which both
// exports share, is small, and the board's own files weigh more in the
// ratio than they would in a real library. Small, too, for the disk: each
// export is removed after its run.
#include <vips/vips.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "support/LibraryGenerator.h"
#include "support/ProcessRun.h"
#include "support/ServedBoard.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

const fs::path kScript =
    fs::path(STOWLET_SOURCE_DIR) / "bench" / "board" / "static-board-bench.mjs";
constexpr int kBlobs = 8;  // a file takes at most 65,000 links

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Makes the files the generated records name, as links to a few blobs.
void materialize(const fs::path& root, const fs::path& blobs) {
  if (fs::exists(root / "files-made")) return;
  fs::create_directories(blobs);
  std::mt19937_64 random(7);
  for (int i = 0; i < kBlobs; ++i) {
    std::string noise(4 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::ofstream(blobs / ("original-" + std::to_string(i))) << noise;
    VipsImage* black = nullptr;
    VipsImage* tinted = nullptr;
    double add[] = {40.0 + 20 * i, 90.0, 200.0 - 15 * i};
    double times[] = {1, 1, 1};
    if (vips_black(&black, 320, 240, "bands", 3, nullptr) ||
        vips_linear(black, &tinted, times, add, 3, nullptr) ||
        vips_jpegsave(tinted, (blobs / ("thumbnail-" + std::to_string(i) + ".jpg")).c_str(),
                      nullptr)) {
      throw std::runtime_error("could not write a thumbnail blob");
    }
    g_object_unref(tinted);
    g_object_unref(black);
  }
  LibraryStore store(root);
  std::vector<LibraryItem> items = store.lock().allItems();
  std::size_t made = 0;
  const auto link = [&](const std::string& path, const char* kind) {
    const fs::path target = root / path;
    if (fs::exists(target)) return;
    fs::create_directories(target.parent_path());
    const std::string blob = std::string(kind) + "-" + std::to_string(made++ % kBlobs);
    fs::create_hard_link(blobs / (kind == std::string("thumbnail") ? blob + ".jpg" : blob), target);
  };
  for (const LibraryItem& item : items) {
    for (const Attachment& attachment : item.attachments) {
      if (attachment.path) link(*attachment.path, "original");
      if (attachment.thumbnailPath) link(*attachment.thumbnailPath, "thumbnail");
    }
    if (item.avatarPath) link(*item.avatarPath, "thumbnail");
  }
  std::ofstream(root / "files-made") << made << "\n";
}

int measure(int argc, char** argv) {
  std::size_t items = 100'000;
  int rounds = 5;
  fs::path folder = fs::temp_directory_path() / "stowlet-bench-static";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--items" && i + 1 < argc) {
      items = std::stoul(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::stoi(argv[++i]);
    } else if (arg == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fprintf(stderr, "usage: static_board_bench [--items N] [--rounds R] [--folder DIR]\n");
      return 2;
    }
  }
  if (VIPS_INIT("static_board_bench")) throw std::runtime_error("libvips did not start");
  stopOnInterrupt();
  const fs::path root = generatedLibrary(folder / "library", items);
  materialize(root, folder / "blobs");
  std::printf("library: %zu items with their files\n", items);
  std::fflush(stdout);

  const std::vector<std::string> environment =
      environmentWith("STOWLET_LIBRARY_PATH=" + root.string());
  const fs::path kept = folder / "export";
  const auto exportRun = [&](bool site) {
    const fs::path to = folder / "exporting";
    fs::remove_all(to);
    std::vector<std::string> arguments = {stowletExecutable().string(), "export"};
    if (!site) arguments.emplace_back("--no-site");
    arguments.push_back(to.string());
    const ProcessRun run = runToEnd(arguments, environment);
    fs::remove_all(to);
    return run;
  };
  const PairedRuns runs = runPaired(
      rounds, [&](int) { return exportRun(true); }, [&](int) { return exportRun(false); });
  printSpread("export with its board", figures(runs.ours, &ProcessRun::seconds), "s", 2);
  printSpread("export without (reference)", figures(runs.theirs, &ProcessRun::seconds), "s", 2);
  printSpread(
      "ratio",
      figures(runs, [](const ProcessRun& a, const ProcessRun& b) { return a.seconds / b.seconds; }),
      "x", 2);
  std::fflush(stdout);

  // One export kept for the browser.
  fs::remove_all(kept);
  runToEnd({stowletExecutable().string(), "export", kept.string()}, environment);
  const ServedBoard served(root, folder / "runtime");
  const std::string command = "node " + quoted(kScript.string()) + " " +
                              quoted((kept / "index.html").string()) + " " +
                              quoted(served.address()) + " " + std::to_string(rounds);
  const int status = std::system(command.c_str());
  fs::remove_all(kept);
  return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return runReportingFailure("static_board_bench", measure, argc, argv);
}
