// Text recognition throughput, memory and word accuracy: `stowlet index`
// reading the text of 200 pictures of a library against the `tesseract`
// command reading the same 200 files (one process given their list), as
// whole processes, taking turns round by round. The pictures are drawn
// here with known words: several fonts and sizes, some over photos, some
// turned a little, some light on dark. Accuracy is the share of the drawn
// words each side read (recall) and the share of the words it read that
// were drawn (precision), from the last round.
//
//   scripts/bench recognition_bench [PICTURES] [ROUNDS]   (default 200, 3)
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProcessRun.h"
#include "support/TextPictures.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::bench;

namespace {

// Each entry is one run of lower-case ASCII letters, the form wordsOf gives back. An entry with a
// capital, a space or a hyphen could never equal a word that was read, and would lower recall for
// both sides.
constexpr const char* kVocabulary[] = {
    "apple",   "garden",  "window",   "market",  "river",    "yellow",  "morning", "village",
    "pocket",  "silver",  "kitchen",  "winter",  "summer",   "orange",  "bridge",  "castle",
    "forest",  "letter",  "number",   "people",  "travel",   "ticket",  "coffee",  "bottle",
    "recipe",  "butter",  "flour",    "sugar",   "minute",   "oven",    "table",   "chair",
    "green",   "purple",  "mountain", "valley",  "harbour",  "station", "journey", "photo",
    "camera",  "picture", "design",   "poster",  "button",   "screen",  "update",  "version",
    "account", "profile", "message",  "channel", "follow",   "comment", "share",   "reply",
    "invoice", "payment", "receipt",  "total",   "amount",   "balance", "order",   "delivery",
    "quarter", "report",  "meeting",  "project", "deadline", "budget",  "review",  "planning",
    "weather", "cloudy",  "rainy",    "sunny",   "evening",  "tonight", "weekend", "holiday"};

// Cuts text at each character that is not a letter or digit and lower-cases the rest, so
// "Green-Tea, 2" gives green, tea and 2. Layout, punctuation and capitals therefore do not affect
// the accuracy figures.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends a word that runs up to the end of the text; without it that last word
  // would never be stored.
  for (const char c : text + " ") {
    // The cast is needed because std::isalnum is undefined for negative values, which the bytes of
    // non-ASCII text have where char is signed.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Adds up word counts over all pictures before dividing, so a picture with 20 words weighs twice
// as much as one with 10. One object holds one side's totals.
struct Accuracy {
  std::size_t drawn = 0, read = 0, drawnAndRead = 0, readAndDrawn = 0;
  void add(const std::vector<std::string>& expected, const std::string& text) {
    const std::vector<std::string> found = wordsOf(text);
    const std::multiset<std::string> foundSet(found.begin(), found.end());
    const std::multiset<std::string> expectedSet(expected.begin(), expected.end());
    drawn += expected.size();
    read += found.size();
    // A word counts when it occurs anywhere in the other list; copies are not paired off. With
    // "apple" drawn twice and read once, both drawn copies count for recall (2 of 2) and the one
    // read counts for precision (1 of 1).
    for (const std::string& word : expected) drawnAndRead += foundSet.count(word) > 0;
    for (const std::string& word : found) readAndDrawn += expectedSet.count(word) > 0;
  }
  // With nothing drawn, or in precision() nothing read, the result is 0 rather than a division by
  // zero.
  double recall() const { return drawn ? static_cast<double>(drawnAndRead) / drawn : 0; }
  double precision() const { return read ? static_cast<double>(readAndDrawn) / read : 0; }
};

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied before sqlite3_free, which releases the buffer that error points to.
    const std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

// The library's recognised text by item title (the file name without its
// extension).
std::map<std::string, std::string> recognisedByTitle(const fs::path& database) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT json_extract(i.json,'$.title'),t.content FROM item_texts t JOIN items "
                     "i ON i.id=t.item_id",
                     -1, &statement, nullptr);
  std::map<std::string, std::string> texts;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    // Appending joins the texts of rows that share a title. The column pointers last only until
    // the next step, so the characters are copied into the map here. A picture without a text row
    // has no entry at all.
    texts[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] +=
        reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return texts;
}

int measure(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  stopOnInterrupt();
  const fs::path scratch = fs::temp_directory_path() / ("recognition-bench-" + makeUUID());
  // Its destructor deletes the scratch folder on each return from measure and when an exception
  // unwinds through it.
  struct Removed {
    fs::path path;
    ~Removed() { fs::remove_all(path); }
  } removed{scratch};
  const fs::path pictures = scratch / "pictures";
  const fs::path library = scratch / "library";

  const char* fonts[] = {"DejaVu Sans",      "DejaVu Serif",        "DejaVu Sans Mono",
                         "DejaVu Sans Bold", "DejaVu Serif Italic", "DejaVu Sans Condensed"};
  // The fixed seed repeats the same choices from run to run, so results can be compared. One more
  // or one fewer draw in the loop changes all the pictures after it.
  std::mt19937 random(11);
  std::map<std::string, std::vector<std::string>> expected;
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) {
    test::TextPicture picture;
    // Two to four lines of three to six words each, so a picture holds between 6 and 24 words.
    const int lines = 2 + static_cast<int>(random() % 3);
    std::vector<std::string> words;
    for (int l = 0; l < lines; ++l) {
      std::string line;
      const int length = 3 + static_cast<int>(random() % 4);
      for (int w = 0; w < length; ++w) {
        std::string word = kVocabulary[random() % std::size(kVocabulary)];
        // Stored before the first letter may be made a capital, because wordsOf lower-cases what
        // was read and the comparison needs the plain form.
        words.push_back(word);
        if (random() % 4 == 0) word[0] = static_cast<char>(std::toupper(word[0]));
        line += (line.empty() ? "" : " ") + word;
      }
      picture.lines.push_back(line);
    }
    const int size = 12 + static_cast<int>(random() % 21);
    picture.font = std::string(fonts[random() % std::size(fonts)]) + " " + std::to_string(size);
    // The canvas grows with the font: size 12 gives a width of 732 and size 32 gives 1452. The
    // height also follows the line count, so size 12 with two lines gives 168.
    picture.width = 300 + size * 36;
    picture.height = 120 + size * lines * 2;
    // Of the ten values, 0 and 1 put the text over a photo, 2 makes it light on dark, 3 turns it
    // by 1 to 4 degrees either way, and 4 to 9 leave it plain.
    const int style = static_cast<int>(random() % 10);
    if (style < 2) picture.photoSeed = 100 + static_cast<unsigned>(i);
    if (style == 2) picture.whiteOnDark = true;
    if (style == 3) picture.degrees = (random() % 2 ? 1.0 : -1.0) * (1 + random() % 4);
    // This name links everything later: it is the key in expected, the stem of the file, and the
    // item title that recognisedByTitle returns.
    const std::string name = "picture" + std::to_string(1000 + i);
    const fs::path file = pictures / (name + (picture.photoSeed ? ".jpg" : ".png"));
    test::writeTextPicture(file, picture);
    files.push_back(file);
    expected[name] = words;
  }
  // The temporary stream is closed at the end of this statement, so the list is complete on disk
  // before tesseract reads it. Its order is that of files, which the page matching below relies
  // on.
  std::ofstream(scratch / "list.txt") << [&] {
    std::string list;
    for (const fs::path& file : files) list += file.string() + "\n";
    return list;
  }();

  const std::vector<std::string> environment =
      environmentWith("STOWLET_LIBRARY_PATH=" + library.string());
  const std::string stowlet = stowletExecutable().string();
  // Import and the indexing without text run once, outside the timed rounds, so their cost stays
  // out of the throughput figures.
  runToEnd({stowlet, "import", pictures.string()}, environment);
  runToEnd({stowlet, "index", "--no-text"}, environment);

  const PairedRuns runs = runPaired(
      rounds,
      [&](int) {
        sqlite3* db = nullptr;
        sqlite3_open((library / "library.sqlite").c_str(), &db);
        // Clears the previous round's results so that each run has the text to read again. This
        // happens outside the measured process, and the connection is closed before that process
        // starts. The last round's texts stay for the accuracy check.
        exec(db, "DELETE FROM recognition_state; DELETE FROM item_texts;");
        sqlite3_close(db);
        return runToEnd({stowlet, "index"}, environment);
      },
      [&](int) {
        // At the priority `stowlet index` gives itself, so that neither
        // gets more of a busy machine than the other.
        return runToEnd({"nice", "-n", "19", "ionice", "-c", "3", "tesseract",
                         (scratch / "list.txt").string(), (scratch / "out").string()},
                        currentEnvironment(), ChildProcess::kDiscard);
      });

  Accuracy ours, theirs;
  const auto recognised = recognisedByTitle(library / "library.sqlite");
  for (const auto& [name, words] : expected) {
    const auto found = recognised.find(name);
    // A picture without recognised text is scored as empty: its words still add to drawn, which
    // lowers recall and leaves precision alone.
    ours.add(words, found == recognised.end() ? "" : found->second);
  }
  std::ifstream output(scratch / "out.txt");
  std::stringstream all;
  all << output.rdbuf();
  std::vector<std::string> pages;
  std::string page;
  for (const char c : all.str()) {
    // Tesseract ends each page's text with a form feed, so the n-th piece belongs to the n-th file
    // of the list.
    if (c == '\f') {
      pages.push_back(page);
      page.clear();
    } else {
      page += c;
    }
  }
  // Pages are matched by position; a file past the last page counts as read with no words.
  for (std::size_t i = 0; i < files.size(); ++i) {
    theirs.add(expected[files[i].stem().string()], i < pages.size() ? pages[i] : "");
  }

  std::printf("%d pictures, %d rounds, whole processes\n", count, rounds);
  printSpread("stowlet index, pictures/s",
              figures(runs.ours, [&](const ProcessRun& r) { return count / r.seconds; }), "", 1);
  printSpread("tesseract, pictures/s",
              figures(runs.theirs, [&](const ProcessRun& r) { return count / r.seconds; }), "", 1);
  // Time is inverted to compare throughput: 40 s for stowlet against 60 s for tesseract gives
  // 1.50, so above 1 stowlet is faster.
  printSpread(
      "throughput ratio (ours/theirs)",
      figures(runs, [](const ProcessRun& o, const ProcessRun& t) { return t.seconds / o.seconds; }),
      "", 2);
  printSpread("stowlet index peak",
              figures(runs.ours, [](const ProcessRun& r) { return r.peakMiB; }), "MiB", 0);
  printSpread("tesseract peak", figures(runs.theirs, [](const ProcessRun& r) { return r.peakMiB; }),
              "MiB", 0);
  // One word total serves both sides, since each was given the same expected lists.
  std::printf("word recall / precision: stowlet %.3f / %.3f, tesseract %.3f / %.3f (%zu words)\n",
              ours.recall(), ours.precision(), theirs.recall(), theirs.precision(), ours.drawn);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runReportingFailure("recognition_bench", measure, argc, argv);
}
