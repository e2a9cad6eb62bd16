/*
 * Exports small libraries to disk and checks the result, from the copied originals and avatars at
 * their library paths to the manifest stowlet.json. The manifest comes last, so its presence marks
 * a finished export and the failure tests check that it is absent. Options hook into that
 * sequence: meanwhile runs alongside the copying, beside runs once both have ended, and the
 * manifest follows. A refused folder or an unknown collection fails with a bare message and
 * creates nothing, while a file or callback failure after the folder exists carries the
 * kIncomplete prefix and leaves the folder behind.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "TransferTestSupport.h"
#include "library/CollectionEdits.h"
#include "media/MediaProcessor.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/SampleMedia.h"
#include "transfer/ExportImport.h"
#include "transfer/ExportManifest.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// The trailing space belongs to the value, since the tests append the specific message directly to
// it.
constexpr const char* kIncomplete = "Export incomplete; the source library is unchanged. ";

class ExportTest : public ::testing::Test {
 protected:
  // Declaration order matters here: store refers into library, and edits and exporter are built
  // from store, so library has to come first.
  LibraryFixture library;
  LibraryStore& store = library.store();
  CollectionEdits edits{store};
  LibraryExport exporter{store};
  // Named but not created, because an export refuses a path that already exists. It lies beside
  // the library's root, not within it.
  const fs::path exportFolder = library.dir / "export";

  std::string exportFailure(const fs::path& folder) {
    return failureOf([&] { exporter.exportTo(folder); });
  }

  // An item whose one attachment is a real JPEG in the library.
  LibraryItem itemWithPhoto(const std::string& key, double capturedAt) {
    // The file is put in the library at once, but the item is only returned. A test that wants it
    // exported must persist it, and may change it before doing so.
    LibraryItem item = sampleItem(key, key, capturedAt);
    const std::string path =
        placeOriginal(store, item.id, "jpg", [](const fs::path& file) { writeJPEG(file, 32, 24); });
    item.attachments.push_back(
        Attachment(MediaKind::image, AssetRole::original, "photo.jpg", path, std::nullopt));
    return item;
  }
};

// Keys of every object, at every depth, in ascending order.
void expectSortedKeys(const nlohmann::ordered_json& json, const std::string& where) {
  // The check works only on ordered_json, which keeps the order of the text. Plain nlohmann::json
  // sorts its keys while parsing, so any manifest would pass.
  if (json.is_object()) {
    std::string previous;
    // The first key has no predecessor. Without the flag an empty first key would fail, since an
    // empty string is not less than itself.
    bool first = true;
    for (const auto& [key, value] : json.items()) {
      EXPECT_TRUE(first || previous < key) << where << ": " << previous << " before " << key;
      previous = key;
      first = false;
      // The path grows with the depth, so a failure names its place, such as
      // manifest.items[0].attachments.
      expectSortedKeys(value, where + "." + key);
    }
  } else if (json.is_array()) {
    for (std::size_t i = 0; i < json.size(); ++i) {
      expectSortedKeys(json[i], where + "[" + std::to_string(i) + "]");
    }
  }
}

}  // namespace

// Builds three items that refer to the same photo three times and to the same avatar twice, then
// expects one copy of each file and a manifest equal to the stored records.
TEST_F(ExportTest, CopiesEachManagedFileOnceAndWritesASortedManifest) {
  const LibraryCollection travel = edits.createCollection("Travel");
  edits.createCollection("apples");

  // Two attachments of one item share a file, a later item shares it too,
  // and two items share one avatar.
  LibraryItem photo = itemWithPhoto("url:https://example.com/photo", 3000.5);
  // The copy keeps the path of the first attachment but gets its own id, so one item holds two
  // distinct attachments for one file.
  photo.attachments.push_back(photo.attachments.front());
  photo.attachments.back().id = makeUUID();
  // This attachment has a URL and no path, so there is nothing to copy for it, yet it must still
  // appear in the manifest.
  photo.attachments.push_back(Attachment(MediaKind::image, AssetRole::remote, "remote.jpg",
                                         std::nullopt, "https://example.com/remote.jpg"));
  // Processing gives the first attachment a real thumbnail. The copy was made earlier and has
  // none, and the assertion below makes sure that there is a thumbnail path for the export to
  // drop.
  photo.attachments.front() =
      MediaProcessor().process(photo.attachments.front(), photo.id, store.paths());
  ASSERT_TRUE(photo.attachments.front().thumbnailPath);
  const std::string sharedPhoto = *photo.attachments.front().path;

  LibraryItem post("x:1", SourceKind::x, "Post");
  post.capturedAt = 1000;
  post.avatarPath =
      placeOriginal(store, post.id, "png", [](const fs::path& file) { writePNG(file, 8, 8); });
  post.attachments.push_back(
      Attachment(MediaKind::image, AssetRole::original, "shared.jpg", sharedPhoto, std::nullopt));
  // The test places no file at this path. The export must still succeed, which shows that it does
  // not try to copy thumbnails.
  post.attachments.back().thumbnailPath = "thumbnails/" + post.id + "/x.jpg";
  LibraryItem reply("x:2", SourceKind::x, "Reply");
  reply.capturedAt = 2000.25;
  reply.avatarPath = post.avatarPath;
  // Being in the trash or hidden from the board does not keep an item out of an export of the
  // whole library, so reply is expected in the manifest with both times intact.
  reply.trashedAt = 2500;
  reply.boardHiddenAt = 2400;
  reply.tags = {"red"};
  reply.collectionIDs = {travel.id};
  // Stored in the order 3000.5, 1000, 2000.25, so the capture order expected further down cannot
  // come from the order of insertion.
  for (const LibraryItem& item : {photo, post, reply}) store.persist(item, true);

  exporter.exportTo(exportFolder);

  // Exactly three files: the avatar, the photo and the manifest. An extra entry, such as a
  // thumbnail or a second copy, would fail the comparison.
  std::vector<std::string> expectedFiles{*post.avatarPath, sharedPhoto, "stowlet.json"};
  std::sort(expectedFiles.begin(), expectedFiles.end());
  EXPECT_EQ(filesUnder(exportFolder), expectedFiles);
  for (const std::string& path : {sharedPhoto, *post.avatarPath}) {
    EXPECT_EQ(readFile(exportFolder / path), readFile(store.paths().resolve(path))) << path;
  }

  const std::string text = readFile(exportFolder / "stowlet.json");
  const auto ordered = nlohmann::ordered_json::parse(text);
  expectSortedKeys(ordered, "manifest");
  std::vector<std::string> topKeys;
  for (const auto& [key, value] : ordered.items()) topKeys.push_back(key);
  // The list is exact, so it also shows that a library without snapshots gets no further key.
  EXPECT_EQ(topKeys,
            (std::vector<std::string>{"collections", "exportedAt", "format", "items", "version"}));
  // As the first key in sorted order, collections follows the opening brace on a new line,
  // indented by two spaces. Compact output would have neither the line break nor the indent.
  EXPECT_NE(text.find("\n  \"collections\": ["), std::string::npos) << "not pretty-printed";

  const ExportManifest manifest = ExportManifest::decode(text);
  EXPECT_EQ(manifest.format, "stowlet-export");
  EXPECT_EQ(manifest.version, 1);
  // The export time comes from the fixture's clock, so it can be compared exactly.
  EXPECT_EQ(manifest.exportedAt, library.clock.time);
  EXPECT_EQ(manifest.collections, edits.collections());
  // Capture order, and every record as stored apart from thumbnail paths.
  std::vector<LibraryItem> expected;
  for (const LibraryItem& item : {post, reply, photo}) {
    // Read back from the store, so the manifest is compared with what was saved and not with the
    // local variables.
    LibraryItem stored = *store.item(item.id);
    for (Attachment& attachment : stored.attachments) attachment.thumbnailPath.reset();
    expected.push_back(stored);
  }
  EXPECT_EQ(manifest.items, expected);
  // Searching the raw text also rules out a thumbnailPath key written with a null value, which
  // decoding could hide.
  EXPECT_EQ(text.find("thumbnailPath"), std::string::npos);
}

TEST_F(ExportTest, EmptyLibraryGivesOnlyTheManifest) {
  exporter.exportTo(exportFolder);
  EXPECT_EQ(filesUnder(exportFolder), std::vector<std::string>{"stowlet.json"});
  const auto json = nlohmann::json::parse(readFile(exportFolder / "stowlet.json"));
  // An empty list must be written as []. A missing key would read as null here and fail the
  // comparison.
  EXPECT_EQ(json["items"], nlohmann::json::array());
  EXPECT_EQ(json["collections"], nlohmann::json::array());
}

// Tries folders that exist already and folders that would lie inside the library, and checks that
// a refusal leaves no trace on disk.
TEST_F(ExportTest, RefusesExistingPathsAndFoldersInsideTheLibrary) {
  const std::string chooseNew = "Choose a new export folder so existing files are preserved.";
  const std::string inside = "Export outside the managed library.";
  fs::create_directories(library.dir / "empty");
  writeFile(library.dir / "file", "x");
  // A link to nothing: fs::exists follows it and answers false, so the refusal has to notice the
  // link itself.
  fs::create_symlink(library.dir / "nowhere", library.dir / "dangling");
  struct Case {
    fs::path folder;
    std::string message;
  };
  // The library's root is both an existing path and part of the library, and the message about
  // existing paths wins. The later cases do not exist yet, and reach the library through missing
  // parents, a ".." step or a trailing slash.
  const Case cases[] = {
      {library.dir / "empty", chooseNew},
      {library.dir / "file", chooseNew},
      {library.dir / "dangling", chooseNew},
      {library.root(), chooseNew},
      {library.root() / "export", inside},
      {library.root() / "originals" / "new" / "deeper", inside},
      {library.dir / "elsewhere" / ".." / "library" / "export", inside},
      {library.root().string() + "/export/", inside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    EXPECT_EQ(exportFailure(c.folder), c.message);
    EXPECT_FALSE(fs::exists(c.folder / "stowlet.json"));
    // The folders refused for existing are there before the call, so only those inside the library
    // can be checked for not having been created.
    if (c.message == inside) {
      EXPECT_FALSE(fs::exists(c.folder));
    }
  }
  EXPECT_TRUE(fs::is_empty(library.dir / "empty"));
  // The path elsewhere/../library/export names this folder on its way, and judging that path must
  // not create it.
  EXPECT_FALSE(fs::exists(library.dir / "elsewhere"));

  // A sibling whose name merely begins with the library folder's name.
  const fs::path sibling = library.root().string() + "-export";
  exporter.exportTo(sibling);
  EXPECT_TRUE(fs::exists(sibling / "stowlet.json"));
}

TEST_F(ExportTest, MissingOriginalStopsWithItsPathAndLeavesNoManifest) {
  // Capture times 1000 and 2000 put this item first, so its file is already copied when the second
  // one is found missing.
  const LibraryItem first = itemWithPhoto("url:first", 1000);
  const LibraryItem second = itemWithPhoto("url:second", 2000);
  store.persist(first, true);
  store.persist(second, true);
  const std::string missing = *second.attachments.front().path;
  // Removed after the item is persisted, so the record still names a file that is gone.
  fs::remove(store.paths().resolve(missing));

  EXPECT_EQ(exportFailure(exportFolder), std::string(kIncomplete) + "An original is missing: " +
                                             missing + ". Export was stopped.");
  // The earlier item's file was copied and stays; the library is untouched.
  EXPECT_EQ(filesUnder(exportFolder), std::vector<std::string>{*first.attachments.front().path});
  EXPECT_EQ(store.allItems().size(), 2u);
}

// Gives each case a library of its own, so the damage done in one cannot affect the next.
TEST(ExportFailureTest, FailuresAfterTheFolderExistsSayTheLibraryIsUnchanged) {
  TempDir outside;
  writeFile(outside / "secret.jpg", "secret");
  struct Case {
    std::string name;
    std::function<void(const LibraryPaths&, LibraryItem&)> damage;
    std::string message;  // after the prefix; only its start when it ends in "*"
  };
  const Case cases[] = {
      {"path with ..",
       [](const LibraryPaths&, LibraryItem& item) {
         item.attachments.front().path = "originals/../library.sqlite";
       },
       "Invalid managed file path."},
      {"link out of the library",
       [&](const LibraryPaths& paths, LibraryItem& item) {
         // The path itself looks like any original of this item. Only following the link shows
         // that it ends outside the library.
         const std::string link = "originals/" + item.id + "/link.jpg";
         fs::create_symlink(outside / "secret.jpg", paths.resolve(link));
         item.attachments.front().path = link;
       },
       "A managed file points outside the library."},
      {"avatar that is a folder",
       [](const LibraryPaths&, LibraryItem& item) { item.avatarPath = "originals/" + item.id; },
       "Invalid argument: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryFixture library;
    LibraryStore& store = library.store();
    LibraryItem item = sampleItem("url:x");
    const std::string path =
        placeOriginal(store, item.id, "jpg", [](const fs::path& file) { writeFile(file, "jpeg"); });
    item.attachments.push_back(
        Attachment(MediaKind::image, AssetRole::original, "a.jpg", path, std::nullopt));
    // Runs after the original is placed, so the item's folder exists for the link and the avatar
    // case, and before persist, so the damaged path is what gets stored.
    c.damage(store.paths(), item);
    store.persist(item, true);

    const fs::path folder = library.dir / "export";
    const std::string failure = failureOf([&] { LibraryExport(store).exportTo(folder); });
    const std::string expected = std::string(kIncomplete) + c.message;
    // For "Invalid argument: *" the star is cut off and the rest must stand at the start. With
    // position 0, rfind tests that place alone and returns 0 on a match, npos otherwise.
    if (expected.back() == '*') {
      EXPECT_EQ(failure.rfind(expected.substr(0, expected.size() - 1), 0), 0u) << failure;
    } else {
      EXPECT_EQ(failure, expected);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder / "stowlet.json"));
  }
}

// The decoding error arrives without the kIncomplete prefix even though the folder has been
// created by then.
TEST_F(ExportTest, UndecodableRecordIsPassedOnUnchangedAndTheFolderStaysEmpty) {
  store.persist(sampleItem("url:a"), true);
  {
    // The inner block closes this second connection before the export reads the database.
    RawDatabase raw(library.databaseFile());
    raw.exec("UPDATE items SET json='{\"id\":\"A\"}'");
  }
  EXPECT_EQ(exportFailure(exportFolder), "The value for key \"dedupeKey\" is missing.");
  EXPECT_TRUE(fs::is_directory(exportFolder));
  EXPECT_TRUE(fs::is_empty(exportFolder));
}

TEST_F(ExportTest, ProgressCountsEveryItem) {
  for (int i = 0; i < 3; ++i) store.persist(sampleItem("url:" + std::to_string(i)), true);
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  exporter.exportTo(exportFolder,
                    [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); });
  // A call follows each item and counts it as done, so the numbers run from 1 to 3 and there is no
  // call with 0.
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));

  // The import of that export counts the items it skips as well.
  LibraryFixture other;
  // The other library already holds url:1, so of the three items two are imported and one is a
  // duplicate, with three calls all the same.
  other.store().persist(sampleItem("url:1"), true);
  calls.clear();
  const ImportResult result =
      ExportImport(other.store())
          .importExport(exportFolder, {}, [&](std::size_t done, std::size_t total) {
            calls.emplace_back(done, total);
          });
  EXPECT_EQ(result.imported, 2);
  EXPECT_EQ(result.duplicates, 1);
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

// Only the item called both qualifies: trashed is in Trips but in the trash, and elsewhere is in
// Reading alone.
TEST_F(ExportTest, OneCollectionGivesItsItemsOutsideTheTrashAndOnlyItsOriginals) {
  const std::string trips = edits.createCollection("Trips").id;
  const std::string reading = edits.createCollection("Reading").id;
  const LibraryItem both = itemWithPhoto("url:both", 10);
  const LibraryItem trashed = itemWithPhoto("url:trashed", 20);
  const LibraryItem elsewhere = itemWithPhoto("url:elsewhere", 30);
  for (const LibraryItem& item : {both, trashed, elsewhere}) ASSERT_TRUE(store.persist(item, true));
  edits.assign({both.id, trashed.id}, trips, true);
  edits.assign({both.id, elsewhere.id}, reading, true);
  edits.setTrashed({trashed.id}, true);

  exporter.exportTo(exportFolder, ExportOptions{.collectionID = trips, .beside = {}});
  const ExportManifest manifest = ExportManifest::decode(readFile(exportFolder / "stowlet.json"));
  ASSERT_EQ(manifest.items.size(), 1u);
  EXPECT_EQ(manifest.items[0].id, both.id);
  // The recipient learns of no other collection.
  EXPECT_EQ(manifest.items[0].collectionIDs, std::vector<std::string>{trips});
  ASSERT_EQ(manifest.collections.size(), 1u);
  EXPECT_EQ(manifest.collections[0].name, "Trips");
  // filesUnder gives paths relative to the folder it is handed, so the leading originals/ is cut
  // from the expected path.
  EXPECT_EQ(filesUnder(exportFolder / "originals"),
            std::vector<std::string>{both.attachments[0].path->substr(std::strlen("originals/"))});

  // An id of no collection leaves nothing behind.
  const fs::path other = library.dir / "other";
  // The id is checked before the folder is made, hence the message without a prefix and no folder
  // afterwards.
  EXPECT_EQ(failureOf([&] {
              exporter.exportTo(other, ExportOptions{.collectionID = "NOPE", .beside = {}});
            }),
            "No collection has the id NOPE.");
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(ExportTest, WhatIsWrittenBesideTheManifestComesFirstAndItsFailureLeavesNoManifest) {
  const LibraryItem item = itemWithPhoto("url:photo", 10);
  ASSERT_TRUE(store.persist(item, true));
  ExportOptions options;
  // Starts as true so that the check after the export also fails if the callback never runs.
  bool manifestThen = true;
  options.beside = [&](const ExportContents& contents) {
    manifestThen = fs::exists(contents.folder / "stowlet.json");
    ASSERT_EQ(contents.items.size(), 1u);
    // The originals are there to point at.
    EXPECT_TRUE(fs::is_regular_file(contents.folder / *contents.items[0].attachments[0].path));
  };
  exporter.exportTo(exportFolder, options);
  EXPECT_FALSE(manifestThen);
  EXPECT_TRUE(fs::is_regular_file(exportFolder / "stowlet.json"));

  options.beside = [](const ExportContents&) {
    throw std::filesystem::filesystem_error("Could not write the board",
                                            std::make_error_code(std::errc::no_space_on_device));
  };
  // A new folder is needed, since the first export has already created exportFolder.
  const fs::path full = library.dir / "full";
  EXPECT_TRUE(failureOf([&] { exporter.exportTo(full, options); }).starts_with(kIncomplete));
  EXPECT_FALSE(fs::exists(full / "stowlet.json"));
}

TEST_F(ExportTest, WorkDoneMeanwhileHasTheRecordsAndEndsBeforeWhatIsWrittenBeside) {
  const LibraryItem first = itemWithPhoto("url:first", 1000);
  const LibraryItem second = itemWithPhoto("url:second", 2000);
  ASSERT_TRUE(store.persist(first, true));
  ASSERT_TRUE(store.persist(second, true));
  ExportOptions options;
  std::vector<std::string> steps;
  std::vector<std::string> seen;
  // The originals may still be on their way at this point, so their presence is checked in beside
  // and not here.
  options.meanwhile = [&](const ExportContents& contents, std::stop_token) {
    // Its folder is there to write into; the manifest is not.
    EXPECT_TRUE(fs::is_directory(contents.folder));
    EXPECT_FALSE(fs::exists(contents.folder / "stowlet.json"));
    for (const LibraryItem& item : contents.items) seen.push_back(item.id);
    // Slow on purpose: whatever comes after must wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    steps.push_back("meanwhile");
  };
  options.beside = [&](const ExportContents& contents) {
    EXPECT_TRUE(fs::is_regular_file(contents.folder / *contents.items[0].attachments[0].path));
    steps.push_back("beside");
  };
  exporter.exportTo(exportFolder, options);
  EXPECT_EQ(steps, (std::vector<std::string>{"meanwhile", "beside"}));
  // Both lists are sorted because the test is about which records are handed over, not their
  // order.
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> ids = {first.id, second.id};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(seen, ids);
  EXPECT_TRUE(fs::is_regular_file(exportFolder / "stowlet.json"));
}

TEST_F(ExportTest, AFailureMeanwhileLeavesNoManifestAndAFailedCopyStopsTheWorkMeanwhile) {
  const LibraryItem item = itemWithPhoto("url:photo", 10);
  ASSERT_TRUE(store.persist(item, true));
  ExportOptions options;
  bool besideCalled = false;
  options.beside = [&](const ExportContents&) { besideCalled = true; };
  options.meanwhile = [](const ExportContents&, std::stop_token) {
    throw std::filesystem::filesystem_error("Could not write the board",
                                            std::make_error_code(std::errc::no_space_on_device));
  };
  const fs::path full = library.dir / "full";
  const std::string failure = failureOf([&] { exporter.exportTo(full, options); });
  // The text comes from the error code. The words given to the exception, "Could not write the
  // board", do not appear.
  EXPECT_EQ(failure, std::string(kIncomplete) + "No space left on device.");
  EXPECT_FALSE(besideCalled);
  EXPECT_FALSE(fs::exists(full / "stowlet.json"));

  // The copying fails while the work meanwhile would go on for long: it is
  // asked to stop, and the export says what the copying found.
  fs::remove(store.paths().resolve(*item.attachments.front().path));
  // Atomic because the work meanwhile may set it from another thread.
  std::atomic<bool> stopped = false;
  options.meanwhile = [&](const ExportContents&, std::stop_token stop) {
    // The deadline keeps the test from hanging if no stop is requested. In that case stopped stays
    // false and the check below fails.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stopped = stop.stop_requested();
  };
  const fs::path missing = library.dir / "missing";
  EXPECT_EQ(failureOf([&] { exporter.exportTo(missing, options); }),
            std::string(kIncomplete) + "An original is missing: " + *item.attachments.front().path +
                ". Export was stopped.");
  // Holds only if the export waits for the work to end before it reports the failure, since the
  // flag is set as the work's last step.
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(besideCalled);
  EXPECT_FALSE(fs::exists(missing / "stowlet.json"));
}
