// The board in a real browser on large libraries: headless Chromium, driven
// by bench/board/board-bench.mjs against `stowlet serve` processes, measures
// what one favourite click costs with 5,000 cards loaded (at the top of the
// board, in its middle and at its end) against the same click with 100 (two
// tabs, the rounds alternating between them), the page's nodes at each, and
// on a library of --items items the side bar's reads (/api/counts and
// /api/collections, kept per change stamp, and after a change) and a first
// page asked for during a slow one-letter search against that page alone.
// --items 0 leaves the large library out.
//
//   board_bench [--items N] [--cards C] [--rounds R] [--folder DIR]
//
// Libraries are generated once under DIR and reused (bench/support).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/LibraryGenerator.h"
#include "support/ServedBoard.h"

namespace fs = std::filesystem;
using namespace stowlet;

namespace {

const fs::path kScript = fs::path(STOWLET_SOURCE_DIR) / "bench" / "board" / "board-bench.mjs";

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t items = 1'000'000;
  std::size_t cards = 5'000;
  int rounds = 15;
  fs::path folder = fs::temp_directory_path() / "stowlet-bench";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--items" && i + 1 < argc) {
      items = std::stoul(argv[++i]);
    } else if (arg == "--cards" && i + 1 < argc) {
      cards = std::stoul(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::stoi(argv[++i]);
    } else if (arg == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: board_bench [--items N] [--cards C] [--rounds R] [--folder DIR]\n");
      return 2;
    }
  }
  // The card library holds exactly the cards a tab loads; the large one is
  // for the server's reads.
  const fs::path cardLibrary = bench::generatedLibrary(folder / "board-cards", cards);
  const fs::path largeLibrary =
      items == 0 ? fs::path() : bench::generatedLibrary(folder / "board-large", items);
  std::printf("libraries: %zu items for cards, %zu for reads\n", cards, items);
  std::fflush(stdout);

  // Whole `stowlet serve` processes, as a person runs the board.
  const fs::path runtime = folder / "board-runtime";
  bench::ServedBoard cardBoard(cardLibrary, runtime / "cards");
  std::optional<bench::ServedBoard> largeBoard;
  if (items != 0) largeBoard.emplace(largeLibrary, runtime / "large");
  const std::string command = "node " + quoted(kScript.string()) + " " +
                              quoted(cardBoard.address()) + " " +
                              quoted(largeBoard ? largeBoard->address() : "-") + " " +
                              std::to_string(cards) + " " + std::to_string(rounds);
  const int status = std::system(command.c_str());
  return status == 0 ? 0 : 1;
}
