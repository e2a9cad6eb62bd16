/*
 * Fills a SQLite library with made-up items, once for each size, and hands back the finished
 * folder on later calls. The store class creates the schema first; a plain SQLite connection then
 * writes the rows in one transaction, past the store's own methods. One random engine with a fixed
 * seed is shared by reference through all the text making, so the order of draws decides every
 * word, while ids from makeUUID do not come from it. A marker file written last tells a complete
 * library from an interrupted one.
 */
#include "support/LibraryGenerator.h"

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "database/StoreStatements.h"
#include "items/LibraryItem.h"
#include "support/NumberText.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet::bench {
namespace {

// sqlite3_close refuses while statements are still open, so a Connection must be declared before
// its Statements: they are then destroyed, and finalized, first.
struct ConnectionDeleter {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionDeleter>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Preparing and executing report SQLITE_OK, stepping reports SQLITE_ROW or SQLITE_DONE; any other
// status throws with the connection's last message.
void check(sqlite3* db, int status) {
  if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
    throw std::runtime_error(std::string("generating the library: ") + sqlite3_errmsg(db));
  }
}

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  check(db, sqlite3_prepare_v2(db, sql, -1, &statement, nullptr));
  return Statement(statement);
}

// Binds texts (nullptr binds NULL), runs the statement once and resets it.
void run(sqlite3* db, sqlite3_stmt* statement, const std::vector<const std::string*>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
    const int at = static_cast<int>(i) + 1;
    if (values[i]) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying, so the caller's strings must
      // live until the step below is done.
      sqlite3_bind_text(statement, at, values[i]->data(), static_cast<int>(values[i]->size()),
                        SQLITE_STATIC);
    } else {
      sqlite3_bind_null(statement, at);
    }
  }
  check(db, sqlite3_step(statement));
  // A stepped statement takes new bindings only after a reset. The old bindings stay, so each call
  // has to pass a value for every parameter.
  sqlite3_reset(statement);
}

// Made-up words from syllables that no searched word begins with (every
// search term is a prefix), most used first.
std::vector<std::string> vocabulary(std::mt19937& random) {
  static const char* const kSyllables[] = {"ba", "de", "fi", "go", "ku", "ma", "ne", "pi", "ro",
                                           "su", "ta", "ve", "zo", "da", "ke", "mi", "no", "ru"};
  std::vector<std::string> words;
  for (int i = 0; i < 6000; ++i) {
    std::string word;
    // Two to four syllables. Two-syllable words have only 18 * 18 = 324 forms, so the list holds
    // repeats.
    const int syllables = 2 + static_cast<int>(random() % 3);
    for (int s = 0; s < syllables; ++s) word += kSyllables[random() % std::size(kSyllables)];
    words.push_back(word);
  }
  return words;
}

// Keeps a reference to the engine, which must outlive it. Building the vocabulary already uses up
// draws, before the first text is made.
class TextMaker {
 public:
  explicit TextMaker(std::mt19937& random) : random_(random), words_(vocabulary(random)) {}

  // `count` words, skewed towards the common ones as real text is.
  std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i) text += ' ';
      const double u = unit_(random_);
      // Cubing favours low indexes: u = 0.5 gives 0.125 * 6000 = 750, so half of the picks fall in
      // the first 750 words.
      text += words_[static_cast<std::size_t>(u * u * u * static_cast<double>(words_.size()))];
    }
    return text;
  }
  // Each call advances the shared engine, so adding, removing or moving one changes everything
  // made after it.
  bool chance(double probability) { return unit_(random_) < probability; }
  std::uint32_t number() { return random_(); }

 private:
  std::mt19937& random_;
  std::vector<std::string> words_;
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
};

// Web pages, posts of each site and imported files in realistic shares.
SourceKind sourceOf(std::uint32_t n) {
  static constexpr std::array<SourceKind, 20> kShares = {
      SourceKind::web,       SourceKind::web,       SourceKind::web,       SourceKind::web,
      SourceKind::web,       SourceKind::web,       SourceKind::web,       SourceKind::web,
      SourceKind::x,         SourceKind::x,         SourceKind::x,         SourceKind::x,
      SourceKind::x,         SourceKind::x,         SourceKind::pinterest, SourceKind::pinterest,
      SourceKind::instagram, SourceKind::instagram, SourceKind::dribbble,  SourceKind::local};
  // Eight of 20 entries are web (40%) and six are X (30%); n = 27 picks entry 7, a web page.
  return kShares[n % kShares.size()];
}

// The index in the address keeps the dedupe keys of different items apart, even where the random
// word is the same.
LibraryItem makeItem(TextMaker& maker, std::size_t index,
                     const std::vector<std::string>& collections) {
  const SourceKind source = sourceOf(maker.number());
  const std::string address = "https://example.com/" + std::to_string(index) + "/" + maker.words(1);
  std::string title = maker.words(2 + static_cast<int>(maker.number() % 5));
  // Titles that differ only in letter case, and a few empty ones.
  if (maker.chance(0.2)) title[0] = static_cast<char>(title[0] - 'a' + 'A');
  // Clearing comes after the capital, which needs a first letter to change.
  if (maker.chance(0.01)) title.clear();
  if (maker.chance(0.03)) title += " harbour";
  LibraryItem item("url:" + address, source, title);
  item.sourceURL = address;
  // Every 50th capture shares its time with the one before.
  const std::size_t slot = index % 50 == 49 ? index - 1 : index;
  // Item 49 takes slot 48, so both it and item 48 get 1,600,000,000 + 1,512.
  item.capturedAt = 1'600'000'000.0 + static_cast<double>(slot) * 31.5;
  std::string text = maker.words(100 + static_cast<int>(maker.number() % 120));
  // The vocabulary cannot form "photo" or "light", so these draws alone set how many texts hold
  // them: about 97% each, about 94% both.
  if (maker.chance(0.97)) text += " photo";
  if (maker.chance(0.97)) text.insert(0, "light ");
  item.text = std::move(text);
  if (source != SourceKind::web && source != SourceKind::local) {
    item.author = "Author " + maker.words(1);
    item.handle = maker.words(1);
    item.postID = std::to_string(1'000'000'000 + index);
    // The day runs from 1 to 9, so the fixed "0" before it always gives two digits.
    item.publishedAt = "2024-05-0" + std::to_string(1 + index % 9) + "T10:00:00Z";
    item.avatarURL = "https://images.example.com/avatar/" + std::to_string(index % 5000) + ".jpg";
  }
  item.tags = {maker.words(1)};
  if (maker.chance(0.3)) item.tags.push_back(maker.words(1));
  // An item joins one collection at most. The list must not be empty, or the remainder would
  // divide by zero.
  if (maker.chance(0.25)) item.collectionIDs = {collections[maker.number() % collections.size()]};
  item.isFavourite = maker.chance(0.1);
  if (maker.chance(0.05)) item.boardHiddenAt = item.capturedAt + 60;
  if (maker.chance(0.01)) item.trashedAt = item.capturedAt + 120;
  const int attachments = 1 + static_cast<int>(maker.number() % 4);
  for (int a = 0; a < attachments; ++a) {
    const bool video = maker.chance(0.1);
    const MediaKind kind = source == SourceKind::local && !video ? MediaKind::file
                           : video                               ? MediaKind::video
                                                                 : MediaKind::image;
    const std::string file = makeUUID() + (video ? ".mp4" : ".jpg");
    // These paths are only recorded: no original or thumbnail is written to disk. They need the
    // item's id, and the thumbnail also the attachment's, so both objects are built first.
    Attachment attachment(kind, AssetRole::original, maker.words(1) + (video ? ".mp4" : ".jpg"),
                          "originals/" + item.id + "/" + file,
                          "https://media.example.com/" + item.id.substr(0, 8) + "/" + file);
    attachment.thumbnailPath = "thumbnails/" + item.id + "/" + attachment.id + ".jpg";
    attachment.width = 600 + maker.number() % 3000;
    attachment.height = 400 + maker.number() % 3000;
    if (video) attachment.duration = 5 + maker.number() % 300;
    attachment.byteCount = 20'000 + maker.number() % 5'000'000;
    item.attachments.push_back(std::move(attachment));
  }
  return item;
}

// What the host stored for the capture, close to its real size.
std::string capturePayload(const LibraryItem& item, std::size_t index) {
  // The texts are plain ASCII, so cutting at 300 bytes cannot split a character, which would make
  // dump() throw.
  nlohmann::json payload = {{"requestId", "generated-" + std::to_string(index)},
                            {"kind", "web"},
                            {"url", item.sourceURL.value_or("")},
                            {"title", item.title},
                            {"text", item.text.substr(0, 300)},
                            {"media", nlohmann::json::array()}};
  for (const Attachment& attachment : item.attachments) {
    payload["media"].push_back({{"url", attachment.remoteURL.value_or("")}, {"kind", "image"}});
  }
  return payload.dump();
}

void generate(const fs::path& root, std::size_t count) {
  { LibraryStore store(root); }  // the schema and indexes, as the store makes them
  sqlite3* handle = nullptr;
  check(handle, sqlite3_open((root / "library.sqlite").c_str(), &handle));
  const Connection db(handle);
  // With the journal off nothing can be rolled back, so a failed run leaves an unusable database
  // for the missing marker to reveal. The single BEGIN spares a commit per row.
  check(handle, sqlite3_exec(handle, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN",
                             nullptr, nullptr, nullptr));
  std::mt19937 random(20240501);
  TextMaker maker(random);

  const Statement collection = prepare(handle, "INSERT INTO collections(id,name) VALUES(?,?)");
  std::vector<std::string> collections;
  for (int c = 0; c < 40; ++c) {
    collections.push_back(makeUUID());
    const std::string name = "Collection " + std::to_string(c) + " " + maker.words(1);
    run(handle, collection.get(), {&collections.back(), &name});
  }
  // The SQL for items, search rows and memberships is the store's own; the values passed below
  // must follow its parameter order.
  const Statement insertItem = prepare(handle, statements::kInsertItem);
  const Statement insertSearch = prepare(handle, statements::kInsertSearchRowAt);
  const Statement insertMembership = prepare(handle, statements::kInsertMembership);
  const Statement insertInbox =
      prepare(handle,
              "INSERT INTO inbox(request_id,payload,state,attempts,updated,next_attempt,result) "
              "VALUES(?,?,'done',1,?,?,'{\"duplicate\":false,\"partial\":false}')");
  // run() binds texts only, so flags and numbers are passed as text too.
  const std::string one = "1", zero = "0";
  for (std::size_t i = 0; i < count; ++i) {
    const LibraryItem item = makeItem(maker, i, collections);
    const std::string json = encodeJSON(item);
    const std::string source = toString(item.source);
    const std::string captured = numberText(item.capturedAt);
    const std::string trashed = item.trashedAt ? numberText(*item.trashedAt) : std::string();
    run(handle, insertItem.get(),
        {&item.id, &item.dedupeKey, &item.title, &source, &captured,
         item.isFavourite ? &one : &zero, item.trashedAt ? &trashed : nullptr, &json});
    // Must be read before the next insert on this connection replaces it; it ties the search row
    // to the item just written.
    const std::string rowid = std::to_string(sqlite3_last_insert_rowid(handle));
    const std::string content = item.searchText();
    run(handle, insertSearch.get(), {&rowid, &item.id, &content});
    for (const std::string& member : item.collectionIDs) {
      run(handle, insertMembership.get(), {&item.id, &member});
    }
    const std::string request = "generated-" + std::to_string(i);
    const std::string payload = capturePayload(item, i);
    const std::string updated = numberText(item.capturedAt + 2);
    run(handle, insertInbox.get(), {&request, &payload, &updated, &updated});
  }
  // SQLite cannot switch to WAL inside a transaction, hence COMMIT first. WAL mode is stored in
  // the file, so later connections open it that way.
  check(handle, sqlite3_exec(handle, "COMMIT; PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr));
}

}  // namespace

fs::path generatedLibrary(const fs::path& folder, std::size_t count) {
  const fs::path root = folder / ("library-" + std::to_string(count));
  const fs::path marker = root / "complete";
  std::size_t made = 0;
  // A missing or unreadable marker fails the extraction and leads to a rebuild. Only the count is
  // compared: after a change to the generator, an existing folder is still returned until someone
  // deletes it.
  if (std::ifstream in(marker); in >> made && made == count) return root;
  fs::remove_all(root);
  generate(root, count);
  // Written only once generate() has returned; if it throws, the next call finds no marker,
  // removes the folder and starts again.
  std::ofstream(marker) << count << "\n";
  return root;
}

}  // namespace stowlet::bench
