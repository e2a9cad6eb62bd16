// Search pages once the items hold page texts: a generated library whose
// every item has a page's readable text of 5–20 KB (random words of a
// 5,000-word vocabulary, as a page's text is in variety), searched by whole
// `stowlet search WORDS --limit 100` processes of this build, paired and
// interleaved round by round with the same command of a reference build
// that knows no page texts (today's search) on the same library. Words: a
// broad pair (most items' own fields), a selective word (3% of items' own
// fields, and in page texts too), a word only one page text in 200 holds,
// and a word in about a quarter of the page texts and in no item's own
// fields; today's search cannot find the last two (its answer is empty).
// Prints each run's time and the paired ratio ours / reference.
//
// Usage: page_text_search_bench --reference STOWLET [--items N] [--rounds R]
//                               [--folder DIR] [--texts-every K]
// The library (made once, kept under DIR, default build-bench/page-texts)
// holds N items (default 100,000), every Kth of them with a page text
// (default 1: all; a library of a million links' pages would take about
// 25 GB, so the million-item figure gives one item in ten a page, as a
// library of posts and pictures with some links has).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/ItemTextTable.h"
#include "database/LibraryStore.h"
#include "support/LibraryGenerator.h"
#include "support/ProcessRun.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

// A word only page texts hold, in about one text in 200.
constexpr const char* kPageOnlyWord = "tidewaterline";

std::vector<std::string> vocabulary() {
  std::mt19937 random(11);
  std::vector<std::string> words;
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < 5000; ++i) {
    std::string word;
    const int length = 3 + static_cast<int>(random() % 8);
    for (int c = 0; c < length; ++c) word += letters[random() % letters.size()];
    words.push_back(word);
  }
  return words;
}

// Gives every `every`th item of the library its page text, once (a marker
// file says it was done).
void addPageTexts(const fs::path& library, std::size_t every) {
  const fs::path marker = library / "page-texts-complete";
  const std::string made = "every " + std::to_string(every);
  if (std::string was; std::getline(std::ifstream(marker), was)) {
    if (was == made || (was == "done" && every == 1)) return;
    throw std::runtime_error(
        "the library in this folder has page texts on other items; "
        "give another --folder");
  }
  LibraryStore store(library);
  std::vector<std::string> ids;
  ids = store.itemIDsStartingWith("", std::numeric_limits<std::size_t>::max());
  if (every > 1) {
    std::vector<std::string> some;
    for (std::size_t i = 0; i < ids.size(); i += every) some.push_back(ids[i]);
    ids = std::move(some);
  }
  const std::vector<std::string> words = vocabulary();
  std::mt19937 random(5);
  std::size_t done = 0;
  while (done < ids.size()) {
    auto session = store.lock();
    session.transaction([&] {
      ItemTextTable texts(session);
      for (std::size_t end = std::min(ids.size(), done + 5000); done < end; ++done) {
        const std::size_t bytes = 5000 + random() % 15000;
        std::string text;
        text.reserve(bytes + 16);
        while (text.size() < bytes) {
          text += words[random() % words.size()];
          text += random() % 12 == 0 ? ".\n\n" : " ";
        }
        if (done % 200 == 7) text += std::string(" ") + kPageOnlyWord;
        texts.put(ids[done], "snapshot:bench", text);
      }
    });
    std::fprintf(stderr, "\rpage texts: %zu of %zu", done, ids.size());
  }
  std::fprintf(stderr, "\n");
  std::ofstream(marker) << made << "\n";
}

ProcessRun search(const fs::path& stowlet, const fs::path& library, const std::string& words) {
  return runToEnd({stowlet.string(), "search", words, "--limit", "100"},
                  environmentWith("STOWLET_LIBRARY_PATH=" + library.string()),
                  ChildProcess::kDiscard);
}

}  // namespace

static int measure(int argc, char** argv) {
  std::size_t items = 100'000;
  int rounds = 7;
  fs::path folder = "build-bench/page-texts";
  fs::path reference;
  std::size_t every = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--items") items = std::stoul(argv[i + 1]);
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
    if (option == "--folder") folder = argv[i + 1];
    if (option == "--reference") reference = argv[i + 1];
    if (option == "--texts-every") every = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
  }
  if (reference.empty()) {
    throw std::runtime_error("name the reference build's stowlet with --reference");
  }
  const fs::path library = generatedLibrary(folder, items);
  addPageTexts(library, every);

  std::printf("%zu items, one in %zu with a page text, %d rounds   %9s %9s %9s\n", items, every,
              rounds, "min", "median", "max");
  // A word of the page texts' vocabulary is in about a quarter of them and
  // in no item's own fields: the pages of such a search come from the texts.
  for (const std::string& words : {std::string(kBroadSearch), std::string(kSelectiveSearch),
                                   std::string(kPageOnlyWord), vocabulary().front()}) {
    const PairedRuns runs = runPaired(
        rounds, [&](int) { return search(stowletExecutable(), library, words); },
        [&](int) { return search(reference, library, words); });
    const auto ms = [](const ProcessRun& run) { return run.milliseconds(); };
    printSpread("stowlet search \"" + words + "\" (page texts too)", figures(runs.ours, ms), "ms",
                1);
    printSpread("  reference (own fields only)", figures(runs.theirs, ms), "ms", 1);
    printSpread(
        "  ratio ours / reference",
        figures(runs, [](const ProcessRun& ours,
                         const ProcessRun& theirs) { return ours.seconds / theirs.seconds; }),
        "x", 2);
  }
  return 0;
}

int main(int argc, char** argv) {
  return runReportingFailure("page_text_search_bench", measure, argc, argv);
}
