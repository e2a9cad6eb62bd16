/*
 * Imports files into a throwaway library and checks the return value, the stored record and the
 * copy under originals. Content decides identity: importFile returns true when it adds an item and
 * false when the bytes are already there, so tests that need several items vary the bytes. SQLite
 * triggers installed through a second connection interrupt the insertion after the lookup, to show
 * that the copy is cleaned up. The last tests cover expandImportURLs, which flattens a selection
 * of files and folders into the paths that importFile then takes one at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <stop_token>

#include "TransferTestSupport.h"
#include "library/CollectionEdits.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/SampleMedia.h"
#include "support/StowletError.h"
#include "transfer/FileImport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// A pattern fragment for upper-case UUIDs, joined with a folder and an extension before matching;
// lower-case hex digits would not match.
constexpr const char* kUUID = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

class FileImportTest : public ::testing::Test {
 protected:
  LibraryFixture library;
  LibraryStore& store = library.store();
  CollectionEdits edits{store};
  FileImport importer{store};
  TempDir files;

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. An empty library
  // therefore records a failure and yields a default item, instead of calling front() on an empty
  // vector.
  LibraryItem onlyItem() {
    const std::vector<LibraryItem> items = store.allItems();
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? LibraryItem() : items.front();
  }
};

}  // namespace

TEST_F(FileImportTest, PhotoBecomesALocalItemWithItsThumbnail) {
  const fs::path photo = files / "Photo.JPG";
  writeJPEG(photo, 120, 80);
  ASSERT_TRUE(importer.importFile(photo));

  const LibraryItem item = onlyItem();
  // sha256sum prints the digest before the file name, and 256 bits make 64 hex digits. This gives
  // the expected key without using the importer's own hashing.
  const std::string sha = runCommand("sha256sum '" + photo.string() + "'").substr(0, 64);
  EXPECT_EQ(item.dedupeKey, "file:" + sha);
  EXPECT_EQ(item.source, SourceKind::local);
  EXPECT_EQ(item.title, "Photo");
  EXPECT_EQ(item.capturedAt, library.clock.time);
  EXPECT_TRUE(item.collectionIDs.empty());
  ASSERT_EQ(item.attachments.size(), 1u);
  const Attachment& attachment = item.attachments.front();
  EXPECT_EQ(attachment.filename, "Photo.JPG");
  EXPECT_EQ(attachment.kind, MediaKind::image);
  EXPECT_EQ(attachment.role, AssetRole::original);
  ASSERT_TRUE(attachment.path);
  // The extension is lower-cased in the managed path, while the attachment's filename keeps
  // "Photo.JPG".
  EXPECT_TRUE(std::regex_match(*attachment.path,
                               std::regex("originals/" + item.id + "/" + kUUID + "\\.jpg")))
      << *attachment.path;
  EXPECT_EQ(readFile(store.paths().resolve(*attachment.path)), readFile(photo));
  EXPECT_EQ(attachment.byteCount, static_cast<std::int64_t>(fs::file_size(photo)));
  EXPECT_EQ(attachment.width, 120);
  EXPECT_EQ(attachment.height, 80);
  EXPECT_EQ(attachment.thumbnailPath, "thumbnails/" + item.id + "/" + attachment.id + ".jpg");
  EXPECT_TRUE(fs::is_regular_file(store.paths().resolve(*attachment.thumbnailPath)));
  EXPECT_FALSE(attachment.error);
}

TEST_F(FileImportTest, SameBytesUnderAnyNameAddOnlyTheCollection) {
  writeFile(files / "a.txt", "the same bytes");
  writeFile(files / "elsewhere" / "other name.dat", "the same bytes");
  const LibraryCollection trips = edits.createCollection("Trips");

  EXPECT_TRUE(importer.importFile(files / "a.txt"));
  const LibraryItem first = onlyItem();
  // Taken after the first import, so it already includes that copy; the later comparison shows
  // that repeats leave no extra file.
  const std::vector<std::string> filesBefore = filesUnder(library.root() / "originals");
  EXPECT_FALSE(importer.importFile(files / "a.txt"));
  EXPECT_EQ(onlyItem(), first);
  EXPECT_FALSE(importer.importFile(files / "elsewhere" / "other name.dat", trips.id));

  // Only the collection may differ. The title and filename still come from a.txt, although the
  // second import used "other name.dat".
  LibraryItem expected = first;
  expected.collectionIDs = {trips.id};
  EXPECT_EQ(onlyItem(), expected);
  EXPECT_EQ(filesUnder(library.root() / "originals"), filesBefore);
  EXPECT_EQ(edits.collections().front().count, 1);
}

TEST_F(FileImportTest, NewItemJoinsTheGivenCollection) {
  const LibraryCollection trips = edits.createCollection("Trips");
  writeFile(files / "b.txt", "bytes");
  EXPECT_TRUE(importer.importFile(files / "b.txt", trips.id));
  EXPECT_EQ(onlyItem().collectionIDs, std::vector<std::string>{trips.id});
  EXPECT_EQ(edits.collections().front().count, 1);
}

TEST_F(FileImportTest, StoredNameKeepsALowerCaseExtensionOrNone) {
  struct Case {
    std::string name;
    std::string title;
    std::string stored;  // what follows the UUID
  };
  // Only the last extension counts, so "archive.tar.GZ" leaves the title "archive.tar". A leading
  // dot starts no extension. "notes." differs from std::filesystem, which would split it into
  // "notes" and "."; here the title keeps the dot and the stored name gets no suffix.
  const Case cases[] = {
      {"README", "README", ""},
      {"archive.tar.GZ", "archive.tar", ".gz"},
      {".profile", ".profile", ""},
      {"notes.", "notes.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A library for each row, so front() below can only be that row's item.
    LibraryFixture fresh;
    writeFile(files / c.name, "content of " + c.name);
    ASSERT_TRUE(FileImport(fresh.store()).importFile(files / c.name));
    const LibraryItem item = fresh.store().allItems().front();
    EXPECT_EQ(item.title, c.title);
    EXPECT_EQ(item.attachments.front().filename, c.name);
    const std::string path = item.attachments.front().path.value_or("");
    // Escapes the dot, turning ".gz" into "\.gz", so that it matches only a dot. regex_match must
    // cover the whole path, so an empty suffix means nothing may follow the UUID.
    EXPECT_TRUE(
        std::regex_match(path, std::regex("originals/" + item.id + "/" + kUUID +
                                          std::regex_replace(c.stored, std::regex("\\."), "\\."))))
        << path;
    EXPECT_EQ(readFile(fresh.store().paths().resolve(path)), "content of " + c.name);
  }
}

TEST_F(FileImportTest, RefusesWhatIsNotARegularFile) {
  writeFile(files / "real.jpg", "jpeg");
  // The target is a regular file, so the refusal shows that the link itself is examined.
  fs::create_symlink(files / "real.jpg", files / "link.jpg");
  fs::create_directories(files / "Album");
  EXPECT_EQ(failureOf([&] { importer.importFile(files / "link.jpg"); }),
            "link.jpg is not a regular file.");
  EXPECT_EQ(failureOf([&] { importer.importFile(files / "Album"); }),
            "Album is not a regular file.");
  // A trailing slash makes fs::path::filename() empty, yet the message must still name the folder.
  EXPECT_EQ(failureOf([&] { importer.importFile(files.path().string() + "/Album/"); }),
            "Album is not a regular file.");
  // A missing file raises the file system's own error, not the "is not a regular file" message.
  EXPECT_THROW(importer.importFile(files / "absent.jpg"), fs::filesystem_error);
  EXPECT_TRUE(store.allItems().empty());
  EXPECT_TRUE(filesUnder(library.root() / "originals").empty());
}

TEST_F(FileImportTest, CopyIsRemovedWhenAnotherWriterSavedTheBytesFirst) {
  {
    // The insertion meets a row it cannot see at the lookup, as when another
    // import of the same bytes commits while this one copies.
    RawDatabase raw(library.databaseFile());
    // RAISE(IGNORE) drops the row without an error, so the statement succeeds but inserts nothing.
    // The importer must treat that as already present and return false.
    raw.exec("CREATE TRIGGER interfere BEFORE INSERT ON items BEGIN SELECT RAISE(IGNORE); END");
  }
  writeFile(files / "c.txt", "bytes");
  EXPECT_FALSE(importer.importFile(files / "c.txt"));
  // Stricter than finding no files: the folder made for the item must be gone too.
  EXPECT_TRUE(fs::is_empty(library.root() / "originals"));
}

TEST_F(FileImportTest, FailedInsertRemovesTheCopyAndReportsTheDatabase) {
  {
    RawDatabase raw(library.databaseFile());
    // RAISE(ABORT) makes the insertion fail with this text, which must reach the caller behind the
    // "Library database: " prefix.
    raw.exec(
        "CREATE TRIGGER interfere BEFORE INSERT ON items BEGIN "
        "SELECT RAISE(ABORT,'no room'); END");
  }
  writeFile(files / "c.txt", "bytes");
  EXPECT_EQ(failureOf([&] { importer.importFile(files / "c.txt"); }), "Library database: no room");
  EXPECT_TRUE(fs::is_empty(library.root() / "originals"));
}

TEST_F(FileImportTest, NameThatIsNotUTF8ImportsWithReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Each bad byte becomes one replacement character, so "\xFF\xFE" gives two. \xE9 opens a
  // three-byte sequence, but a dot follows, so it alone is replaced and ".jpg" survives. \xC3
  // opens a two-byte sequence that the name ends before completing.
  const struct {
    std::string name;  // bytes as the file system holds them
    std::string title;
    std::string filename;
  } cases[] = {
      {"caf\xE9.jpg", "caf" + fffd, "caf" + fffd + ".jpg"},  // Latin-1
      {"\xFF\xFE", fffd + fffd, fffd + fffd},
      {"note.t\xC3", "note", "note.t" + fffd},  // cut inside the extension
  };
  // Widths 40, 41 and 42 keep the images different. With equal bytes, the second row would be
  // taken for a duplicate and importFile would return false.
  int width = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    const fs::path file = files / c.name;
    writeJPEG(files / "plain.jpg", width++, 30);  // new bytes for each case
    fs::rename(files / "plain.jpg", file);
    ASSERT_TRUE(importer.importFile(file));
    const std::vector<LibraryItem> items = store.allItems();
    // The library keeps the items of earlier rows, so the current one is found by its filename,
    // which is unique in the table.
    const auto item = std::find_if(items.begin(), items.end(), [&](const LibraryItem& i) {
      return !i.attachments.empty() && i.attachments.front().filename == c.filename;
    });
    ASSERT_NE(item, items.end());
    EXPECT_EQ(item->title, c.title);
    const Attachment& attachment = item->attachments.front();
    ASSERT_TRUE(attachment.path);
    EXPECT_EQ(readFile(store.paths().resolve(*attachment.path)), readFile(file));
    EXPECT_EQ(RawDatabase(library.databaseFile())
                  .scalar("SELECT count(*) FROM items WHERE id='" + item->id + "'"),
              "1");
  }
  // Each import left exactly its own copy.
  EXPECT_EQ(filesUnder(library.root() / "originals").size(), std::size(cases));
}

TEST(ExpandImportURLsTest, FoldersGiveTheirVisibleRegularFilesAtEveryDepth) {
  TempDir dir;
  const fs::path folder = dir / "selection";
  writeFile(folder / "a.jpg", "a");
  writeFile(folder / "sub" / "b.png", "b");
  writeFile(folder / "sub" / "deeper" / "c.txt", "c");
  writeFile(folder / ".hidden.jpg", "hidden");
  writeFile(folder / ".git" / "config", "hidden folder");
  writeFile(folder / "sub" / ".DS_Store", "hidden");
  fs::create_directories(folder / "empty");
  fs::create_symlink(folder / "a.jpg", folder / "link.jpg");
  fs::create_symlink(folder / "sub", folder / "folder-link");
  writeFile(dir / "single.txt", "single");
  // Links are dropped when named directly in the selection as well as when met inside a folder.
  fs::create_symlink(dir / "single.txt", dir / "direct-link");

  const std::vector<fs::path> expanded =
      expandImportURLs({dir / "single.txt", dir / "direct-link", folder, dir / "single.txt"});
  // Two mentions of single.txt plus three files from the folder. Stops the test here on a
  // mismatch, because the iterator arithmetic below needs at least two elements.
  ASSERT_EQ(expanded.size(), 5u);
  EXPECT_EQ(expanded.front(), dir / "single.txt");
  EXPECT_EQ(expanded.back(), dir / "single.txt");  // repeats are kept
  // Directory iteration has no fixed order, so the folder's files are compared as a set, while the
  // first and last entries are checked by position.
  const std::set<fs::path> walked(expanded.begin() + 1, expanded.end() - 1);
  EXPECT_EQ(walked, (std::set<fs::path>{folder / "a.jpg", folder / "sub" / "b.png",
                                        folder / "sub" / "deeper" / "c.txt"}));

  EXPECT_TRUE(expandImportURLs({}).empty());
  // One missing path fails the whole call, even with a valid folder before it.
  EXPECT_THROW(expandImportURLs({folder, dir / "absent"}), fs::filesystem_error);
  std::stop_source stop;
  // Stopped before the call, so the expansion must check the token itself and throw instead of
  // returning a partial list.
  stop.request_stop();
  EXPECT_THROW(expandImportURLs({folder}, stop.get_token()), CancellationError);
}

TEST(ExpandImportURLsTest, ImportsOfANestedFolderTakeOnlyItsRegularVisibleFiles) {
  LibraryFixture library;
  const fs::path folder = library.dir / "photos";
  writeJPEG(folder / "trip" / "day1.jpg", 20, 10);
  writePNG(folder / "trip" / "day2" / "beach.png", 10, 20);
  writeFile(folder / ".thumbs" / "day1.jpg", "cache");
  writeFile(folder / "trip" / ".notes", "hidden");
  // Has to be left out of the list: importFile throws for a link, which would end the test.
  fs::create_symlink(folder / "trip" / "day1.jpg", folder / "again.jpg");

  std::set<std::string> titles;
  for (const fs::path& file : expandImportURLs({folder})) {
    // True for each path means that no content was listed twice, since a repeat would return
    // false.
    EXPECT_TRUE(FileImport(library.store()).importFile(file));
  }
  for (const LibraryItem& item : library.store().allItems()) titles.insert(item.title);
  EXPECT_EQ(titles, (std::set<std::string>{"day1", "beach"}));
}
