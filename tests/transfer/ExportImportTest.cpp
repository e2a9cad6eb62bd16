/*
 * Checks what an import of an export folder leaves behind: the counts and messages it returns, the
 * rows in the target library and the files under its root. A test either fills a second library
 * and exports it, or writes a manifest by hand and bends single fields of valid records, then runs
 * the importer and reads the target back through the store, the file system or raw SQL. Records
 * are matched across libraries by dedupe key and collections by name, since ids change on the way.
 * Expected failures are compared as whole sentences where the wording is fixed, and by a part of
 * it where the system or a parser supplies the rest.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <stop_token>

#include "TransferTestSupport.h"
#include "library/CollectionEdits.h"
#include "media/MediaProcessor.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/SampleMedia.h"
#include "support/StowletError.h"
#include "transfer/ExportImport.h"
#include "transfer/ExportManifest.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;

namespace stowlet {
// Failed comparisons show the sentence rather than the bytes.
void PrintTo(const SkippedItem& skipped, std::ostream* out) {
  *out << skipped.sentence();
}
}  // namespace stowlet

using namespace stowlet;
using namespace stowlet::test;

namespace {

// The error the round trip expects on an attachment that had no file path in the source. Such an
// item still imports; the sentence lands on the attachment and not in the result's failures.
constexpr const char* kMissingOriginal =
    "The managed original is missing. Restore it from a backup.";
// A pattern fragment, not a full pattern: the round trip places it between a folder and an
// extension. It takes upper-case hex digits only, so a name written in lower case would not match.
constexpr const char* kUUID = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

// The record without what an import may change: ids of the item and its
// collections, file paths and what the thumbnailer measures.
LibraryItem withoutFiles(LibraryItem item) {
  // The item is a by-value copy, so clearing fields leaves the caller's record whole. Both sides
  // of a comparison must go through this function. Attachment ids are not cleared here, unlike the
  // item's own id.
  item.id.clear();
  item.collectionIDs.clear();
  item.avatarPath.reset();
  for (Attachment& attachment : item.attachments) {
    attachment.path.reset();
    attachment.thumbnailPath.reset();
    attachment.error.reset();
    attachment.width = attachment.height = 0;
  }
  return item;
}

// Maps each collection id of one library to its name. Ids differ between source and target, so the
// names are what two libraries can be compared by.
std::map<std::string, std::string> collectionNames(LibraryStore& store) {
  std::map<std::string, std::string> names;
  for (const LibraryCollection& collection : CollectionEdits(store).collections()) {
    names[collection.id] = collection.name;
  }
  return names;
}

// Keeps the order of the item's collection ids, so comparing two results checks order as well as
// membership. An id that is not in the map makes at() throw, which fails the test instead of
// hiding a dangling reference.
std::vector<std::string> namesOf(const LibraryItem& item,
                                 const std::map<std::string, std::string>& names) {
  std::vector<std::string> result;
  for (const std::string& id : item.collectionIDs) result.push_back(names.at(id));
  return result;
}

// A hand-made export folder: the manifest with these items and collections.
void writeExport(const fs::path& folder, const nlohmann::json& items,
                 const nlohmann::json& collections = nlohmann::json::array()) {
  // Format and version are the pair the importer accepts; the tests for refused manifests change
  // them one at a time. The export time is an arbitrary number that these tests never read back.
  nlohmann::json manifest = {{"format", "stowlet-export"},
                             {"version", 1},
                             {"exportedAt", 1.5},
                             {"items", items},
                             {"collections", collections}};
  writeFile(folder / "stowlet.json", manifest.dump(2));
}

// An exported item whose one attachment names `path` in the export.
nlohmann::json exportedItem(const std::string& id, const std::string& key,
                            const std::optional<std::string>& path) {
  // Starts from a valid record, so a test that changes one field knows which one caused the
  // outcome. The record has one attachment even when path is empty, which lets tests edit
  // attachments[0] without checking, and an empty path needs no file in the export folder.
  LibraryItem item = sampleItem(key);
  item.id = id;
  item.attachments.push_back(
      Attachment(MediaKind::image, AssetRole::original, "a.jpg", path, std::nullopt));
  return nlohmann::json(item);
}

// Holds the target library and the importer that writes into it. The order of the members matters:
// they are built from top to bottom, so the store reference needs target first, edits and merger
// need the store, and folder needs exports. The export folder is only named here; each test
// creates it by writing into it.
class ExportImportTest : public ::testing::Test {
 protected:
  LibraryFixture target;
  LibraryStore& store = target.store();
  CollectionEdits edits{store};
  ExportImport merger{store};
  TempDir exports;
  const fs::path folder = exports / "export";

  // Originals are listed by their path below the originals folder and thumbnails with a prefix, so
  // equal relative names in the two trees stay distinct. Comparing two such lists shows files that
  // were added or removed, not changed contents.
  std::vector<std::string> libraryFiles() {
    std::vector<std::string> files = filesUnder(target.root() / "originals");
    for (const std::string& file : filesUnder(target.root() / "thumbnails")) {
      files.push_back("thumbnails/" + file);
    }
    return files;
  }
};

}  // namespace

// Exports four unlike items from one library and imports them into another, then imports the same
// folder a second time. Between them the items cover two images, a shared file, a shared avatar,
// an attachment without a file and a file without an extension.
TEST_F(ExportImportTest, RoundTripGivesNewIdsSameFilesAndFreshThumbnails) {
  LibraryFixture source;
  LibraryStore& from = source.store();
  const LibraryCollection travel = CollectionEdits(from).createCollection("Travel");
  const LibraryCollection recipes = CollectionEdits(from).createCollection("Recipes");
  // No item is put in this collection, yet its name is expected in the target: collections travel
  // on their own, not only through the items in them.
  CollectionEdits(from).createCollection("Unused");

  LibraryItem photo = sampleItem("url:https://example.com/photo", "Photo", 1000.1);
  const std::string jpeg =
      placeOriginal(from, photo.id, "jpg", [](const fs::path& f) { writeJPEG(f, 64, 48); });
  // The extension is in upper case on purpose. The path check further down is case-sensitive, so a
  // copy renamed to .png would fail it.
  const std::string png =
      placeOriginal(from, photo.id, "PNG", [](const fs::path& f) { writePNG(f, 40, 30); });
  photo.attachments = {
      Attachment(MediaKind::image, AssetRole::original, "a.jpg", jpeg, "https://example.com/a.jpg"),
      Attachment(MediaKind::image, AssetRole::original, "b.png", png, std::nullopt)};
  // Processing before the export gives the source attachments their own thumbnails and sizes. The
  // target must still have thumbnails under the new item id, so carrying the old paths over would
  // not pass.
  for (Attachment& attachment : photo.attachments) {
    attachment = MediaProcessor().process(attachment, photo.id, from.paths());
  }
  photo.tags = {"red", "Blue"};
  photo.notes = "kept";
  photo.isFavourite = true;

  LibraryItem post("x:111", SourceKind::x, "Post");
  // Doubles near 1.7 billion lie about 0.00000024 apart, so the six decimals just fit. A time
  // rounded to milliseconds anywhere on the way through the manifest would make the record
  // comparison fail.
  post.capturedAt = 1'700'000'000.123456;
  post.handle = "someone";
  post.avatarPath =
      placeOriginal(from, post.id, "jpg", [](const fs::path& f) { writeJPEG(f, 16, 16); });
  // Points at the file stored under the photo's id, so two items name one source file. After the
  // import each must have a path below its own new id.
  post.attachments = {
      Attachment(MediaKind::image, AssetRole::original, "shared.jpg", jpeg, std::nullopt)};
  post.collectionIDs = {travel.id};
  post.boardHiddenAt = 2100;

  LibraryItem reply("x:222", SourceKind::x, "Reply");
  reply.capturedAt = 3000;
  reply.avatarPath = post.avatarPath;  // one avatar file for two items
  // Has an address but no path, so there is nothing to copy. This leads to the missing-original
  // error on the imported attachment, and the reply is the one item that counts as partial.
  reply.attachments = {Attachment(MediaKind::image, AssetRole::remote, "gone.jpg", std::nullopt,
                                  "https://example.com/gone.jpg")};
  reply.isPartial = true;
  reply.trashedAt = 3100;
  // Two memberships here and one on the post give the three rows counted at the end.
  reply.collectionIDs = {travel.id, recipes.id};

  LibraryItem document("file:0123", SourceKind::local, "notes");
  document.capturedAt = 4000;
  // A name without an extension is the edge case for the copy's file name, which then ends in a
  // bare dot.
  const std::string plain =
      placeOriginal(from, document.id, "", [](const fs::path& f) { writeFile(f, "plain text"); });
  document.attachments = {
      Attachment(MediaKind::file, AssetRole::original, "notes", plain, std::nullopt)};

  const std::vector<LibraryItem> originals = {photo, post, reply, document};
  for (const LibraryItem& item : originals) from.persist(item, true);
  LibraryExport(from).exportTo(folder);

  const ImportResult result = merger.importExport(folder);
  EXPECT_EQ(result.imported, 4);
  EXPECT_EQ(result.duplicates, 0);
  EXPECT_EQ(result.partial, 1);
  EXPECT_EQ(result.failures, std::vector<std::string>{});

  const auto sourceNames = collectionNames(from);
  const auto targetNames = collectionNames(store);
  std::vector<std::string> names;
  for (const auto& [id, name] : targetNames) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Recipes", "Travel", "Unused"}));

  std::map<std::string, LibraryItem> imported;
  // The dedupe key is the one link between an original and its import, as the item id is new. The
  // size check after the loop also catches two rows that fell onto the same key.
  for (const LibraryItem& item : store.allItems()) imported[item.dedupeKey] = item;
  ASSERT_EQ(imported.size(), 4u);
  for (const LibraryItem& original : originals) {
    SCOPED_TRACE(original.dedupeKey);
    const LibraryItem& item = imported.at(original.dedupeKey);
    EXPECT_NE(item.id, original.id);
    EXPECT_TRUE(isUUIDText(item.id));
    // Compares with the record read back from the source store and not with the local variable, so
    // anything the source changed while saving does not count as a difference made by the import.
    EXPECT_EQ(withoutFiles(item), withoutFiles(*from.item(original.id)));
    EXPECT_EQ(namesOf(item, targetNames), namesOf(original, sourceNames));

    ASSERT_EQ(item.attachments.size(), original.attachments.size());
    for (std::size_t i = 0; i < item.attachments.size(); ++i) {
      const Attachment& copy = item.attachments[i];
      const Attachment& before = original.attachments[i];
      if (!before.path) {
        EXPECT_FALSE(copy.path);
        EXPECT_EQ(copy.error, kMissingOriginal);
        continue;
      }
      // Extension as it was, letter case kept; a dot even without one.
      const std::string extension = fs::path(*before.path).extension().string();
      ASSERT_TRUE(copy.path);
      // The added backslash escapes the dot that the extension starts with: ".jpg" becomes "\.jpg"
      // in the pattern, and an empty extension becomes "\.", a literal dot at the end. The whole
      // path must match, so nothing may follow the extension.
      EXPECT_TRUE(
          std::regex_match(*copy.path, std::regex("originals/" + item.id + "/" + kUUID +
                                                  (extension.empty() ? "\\." : "\\" + extension))))
          << *copy.path;
      EXPECT_EQ(readFile(store.paths().resolve(*copy.path)),
                readFile(from.paths().resolve(*before.path)));
      // The plain text attachment is left out here, since the thumbnail and the measured width are
      // expected of images only.
      if (before.kind == MediaKind::image) {
        EXPECT_EQ(copy.thumbnailPath, "thumbnails/" + item.id + "/" + copy.id + ".jpg");
        EXPECT_TRUE(fs::is_regular_file(store.paths().resolve(*copy.thumbnailPath)));
        EXPECT_GT(copy.width, 0);
        EXPECT_FALSE(copy.error);
      }
    }
    EXPECT_EQ(item.avatarPath.has_value(), original.avatarPath.has_value());
    if (original.avatarPath) {
      EXPECT_TRUE(item.avatarPath->starts_with("originals/" + item.id + "/"));
      EXPECT_EQ(readFile(store.paths().resolve(*item.avatarPath)),
                readFile(from.paths().resolve(*original.avatarPath)));
    }
  }
  // Counts rows directly in the database file, past the store, so a stray or doubled membership
  // that the store's records might not show is still seen.
  RawDatabase raw(target.databaseFile());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM memberships"), "3");

  // The same export again: all duplicates, nothing copied.
  const std::vector<std::string> filesBefore = libraryFiles();
  const ImportResult again = merger.importExport(folder);
  EXPECT_EQ(again.duplicates, 4);
  EXPECT_EQ(again.imported, 0);
  // The listing is the same as before the second run, so duplicates leave neither copies nor
  // thumbnails behind. The collection count stays at three because names that already exist are
  // reused.
  EXPECT_EQ(libraryFiles(), filesBefore);
  EXPECT_EQ(edits.collections().size(), 3u);
}

TEST_F(ExportImportTest, CollectionsMergeByNameAndUnknownOnesAreDropped) {
  const LibraryCollection existing = edits.createCollection("travel");
  nlohmann::json item = exportedItem("E1", "url:one", std::nullopt);
  // C1 and C2 are declared in the manifest below and the middle id is not. That id must vanish
  // without failing the item and without disturbing the order of the other two.
  item["collectionIDs"] = {"C1", "NOT-EXPORTED", "C2"};
  // "Travel" must join the existing "travel" in spite of the capital, and "  Food " must lose its
  // spaces. The counts do not match the memberships, which does not stop the import.
  writeExport(folder, nlohmann::json::array({item}),
              {{{"id", "C1"}, {"name", "Travel"}, {"count", 7}},
               {{"id", "C2"}, {"name", "  Food "}, {"count", 0}}});
  EXPECT_EQ(merger.importExport(folder).imported, 1);
  const auto collections = edits.collections();
  ASSERT_EQ(collections.size(), 2u);
  EXPECT_EQ(collections[0].name, "Food");
  EXPECT_EQ(collections[1].id, existing.id);
  EXPECT_EQ(collections[1].name, "travel");
  // The ids are translated in the item's own order: C1 to the existing travel, then C2 to the new
  // Food. The collection list above has them the other way round, so this is not simply the list
  // order.
  EXPECT_EQ(store.allItems().front().collectionIDs,
            (std::vector<std::string>{existing.id, collections[0].id}));
}

// Each case is one item with one path the importer must refuse, placed between two good items. A
// refusal has to stay with its item: the others import, and the failures come in manifest order.
TEST_F(ExportImportTest, HostilePathsFailOnlyTheirItem) {
  TempDir outside;
  writeJPEG(outside / "secret.jpg", 8, 8);
  writeJPEG(folder / "originals" / "good" / "photo.jpg", 16, 16);
  writeFile(folder / "thumbnails" / "a.jpg", "thumbnail");
  fs::create_directories(folder / "originals" / "folder");
  fs::create_symlink(outside / "secret.jpg", folder / "originals" / "out.jpg");
  // The link is a folder in the middle of a path, so looking only at the last part, which is an
  // ordinary file, would not find it.
  fs::create_symlink(outside.path(), folder / "originals" / "outdir");
  // This link leads to a file inside the export and is refused all the same. The rule is no links
  // at all, not merely none that leave the folder.
  fs::create_symlink("good/photo.jpg", folder / "originals" / "in.jpg");

  // The first message is for paths whose text alone rules them out, such as one with ".." or one
  // outside originals. The second is for well-formed paths where the disk holds a link or a folder
  // instead of a plain file.
  const std::string unsafe = "Unsafe export path.";
  const std::string missingOrUnsafe = "Missing or unsafe export file: ";
  struct Case {
    std::string path;
    std::string message;  // a part of the message when `contains`
    bool avatar = false;
    bool contains = false;
  };
  // The path with a zero byte is given its length, 29: 24 characters up to ".jpg", the zero, then
  // ".png". Built without the length, the string would end after 24 characters and name the good
  // photo, and the case would test nothing.
  const std::vector<Case> cases = {
      {"originals/../x", unsafe},
      {"originals/good/../../stowlet.json", unsafe},
      {"thumbnails/a.jpg", unsafe},
      {"/etc/hostname", unsafe},
      {std::string("originals/good/photo.jpg\0.png", 29), unsafe},
      {"originals/../../outside.jpg", unsafe, true},
      {"originals/out.jpg", missingOrUnsafe + "originals/out.jpg"},
      {"originals/outdir/secret.jpg", missingOrUnsafe + "originals/outdir/secret.jpg"},
      {"originals/in.jpg", missingOrUnsafe + "originals/in.jpg"},
      {"originals/folder", missingOrUnsafe + "originals/folder"},
      {"originals/absent.jpg", "No such file or directory", false, true},
  };
  nlohmann::json items = nlohmann::json::array();
  items.push_back(exportedItem("GOOD-1", "url:good-1", "originals/good/photo.jpg"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "BAD-" + std::to_string(i);
    // An avatar case leaves the attachment without a path, so the refusal can only come from the
    // avatar path set just below.
    nlohmann::json item =
        exportedItem(id, "url:bad-" + std::to_string(i),
                     cases[i].avatar ? std::nullopt : std::optional<std::string>(cases[i].path));
    if (cases[i].avatar) item["avatarPath"] = cases[i].path;
    items.push_back(item);
  }
  items.push_back(exportedItem("GOOD-2", "url:good-2", "originals/good/photo.jpg"));
  writeExport(folder, items);

  const ImportResult result = merger.importExport(folder);
  EXPECT_EQ(result.imported, 2);
  ASSERT_EQ(result.failures.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    const std::string prefix = "BAD-" + std::to_string(i) + ": ";
    if (cases[i].contains) {
      // rfind with position 0 can match only at the start, so this checks the prefix. The rest is
      // searched for a part only, because the text of a system error is not ours to fix.
      EXPECT_EQ(result.failures[i].rfind(prefix, 0), 0u) << result.failures[i];
      EXPECT_NE(result.failures[i].find(cases[i].message), std::string::npos) << result.failures[i];
    } else {
      EXPECT_EQ(result.failures[i], prefix + cases[i].message);
    }
  }
  // Only the good items' copies arrived; nothing from outside the folder.
  const std::vector<std::string> originals = filesUnder(target.root() / "originals");
  // One file for each good item, although both name the same source photo. Copies left over from a
  // refused item would raise the number.
  EXPECT_EQ(originals.size(), 2u);
  for (const std::string& file : originals) {
    EXPECT_EQ(readFile(target.root() / "originals" / file),
              readFile(folder / "originals" / "good" / "photo.jpg"));
  }
  EXPECT_EQ(store.allItems().size(), 2u);
}

// These faults concern the manifest as a whole, so the import must throw instead of returning
// failures. Its collection and item would otherwise import, which is what makes the checks for an
// empty library meaningful.
TEST_F(ExportImportTest, UnreadableOrForeignManifestsStopBeforeAnythingIsWritten) {
  const nlohmann::json collections = {{{"id", "C1"}, {"name", "Travel"}, {"count", 1}}};
  const nlohmann::json items = nlohmann::json::array({exportedItem("E1", "url:one", std::nullopt)});
  // Builds a valid manifest and applies one change to it, so the expected message can come from
  // that change alone.
  const auto manifest = [&](const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json json = {{"format", "stowlet-export"},
                           {"version", 1},
                           {"exportedAt", 2.5},
                           {"items", items},
                           {"collections", collections}};
    change(json);
    return json.dump();
  };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> write;
    std::string message;
    bool contains = false;
  };
  const std::vector<Case> cases = {
      {"no manifest", [](const fs::path& f) { fs::create_directories(f); },
       "No such file or directory", true},
      {"manifest is a folder",
       [](const fs::path& f) { fs::create_directories(f / "stowlet.json"); }, "stowlet.json", true},
      {"over the size limit",
       [](const fs::path& f) {
         writeFile(f / "stowlet.json", "{}");
         // Extends the file with zero bytes to one byte over the limit. The size message is
         // expected and not a JSON error, so the size has to be checked before the content is
         // parsed.
         fs::resize_file(f / "stowlet.json", 100'000'001);
       },
       "Export metadata is too large."},
      {"another format",
       [&](const fs::path& f) {
         writeFile(f / "stowlet.json", manifest([](auto& j) { j["format"] = "mossbank"; }));
       },
       "This folder's stowlet.json is not a Stowlet export (its format is \"mossbank\"); "
       "nothing was imported."},
      {"version 2",
       [&](const fs::path& f) {
         writeFile(f / "stowlet.json", manifest([](auto& j) { j["version"] = 2; }));
       },
       "This export is of version 2, which this Stowlet cannot read (it reads version 1); "
       "nothing was imported. A newer Stowlet may read it."},
      {"a later version with collections this one cannot read",
       [&](const fs::path& f) {
         // The collection has a title where a name is required. The version message must win,
         // which means the version is checked before the collections are decoded; otherwise a
         // newer export would be reported as a damaged one.
         writeFile(f / "stowlet.json", manifest([](auto& j) {
                     j["version"] = 2;
                     j["collections"] = {{{"id", "C1"}, {"title", "Travel"}}};
                   }));
       },
       "This export is of version 2, which this Stowlet cannot read (it reads version 1); "
       "nothing was imported. A newer Stowlet may read it."},
      {"a collection without a name",
       [&](const fs::path& f) {
         writeFile(f / "stowlet.json",
                   manifest([](auto& j) { j["collections"][0].erase("name"); }));
       },
       "The value for key \"collections[0].name\" is missing."},
      {"version as text",
       [&](const fs::path& f) {
         writeFile(f / "stowlet.json", manifest([](auto& j) { j["version"] = "1"; }));
       },
       "The value for key \"version\" is not a whole number."},
      {"no collections key",
       [&](const fs::path& f) {
         writeFile(f / "stowlet.json", manifest([](auto& j) { j.erase("collections"); }));
       },
       "The value for key \"collections\" is missing."},
      {"items that are not a list",
       [&](const fs::path& f) {
         // The nested braces make an object with the key id, not a list holding one item, and that
         // is the wrong type this case needs.
         writeFile(f / "stowlet.json", manifest([](auto& j) { j["items"] = {{"id", "E1"}}; }));
       },
       "The value for key \"items\" is not a list."},
      {"not JSON", [](const fs::path& f) { writeFile(f / "stowlet.json", "{\"format\":"); },
       "The data is not valid JSON", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The export folder is new for each case, but the target library is shared. A write by an
    // earlier case would therefore also show up in the checks at the end of the later ones.
    TempDir dir;
    const fs::path exportFolder = dir / "export";
    c.write(exportFolder);
    const std::string failure = failureOf([&] { merger.importExport(exportFolder); });
    if (c.contains) {
      EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
      // The part-matched cases are file and parse errors. They must not carry the closing words
      // kept for a foreign format or version.
      EXPECT_EQ(failure.find("nothing was imported"), std::string::npos);
    } else {
      EXPECT_EQ(failure, c.message);
    }
    EXPECT_TRUE(edits.collections().empty());
    EXPECT_TRUE(store.allItems().empty());
  }
}

TEST_F(ExportImportTest, ManifestOfExactlyTheLimitIsRead) {
  std::string text =
      nlohmann::json{
          {"format", "stowlet-export"},
          {"version", 1},
          {"exportedAt", 1},
          {"items", nlohmann::json::array({exportedItem("E1", "url:one", std::nullopt)})},
          {"collections", nlohmann::json::array()}}
          .dump();
  // JSON allows spaces after the value, so padding brings the file to the limit without changing
  // what it says. Together with the case of 100,000,001 bytes this fixes the limit as inclusive.
  text.resize(100'000'000, ' ');
  writeFile(folder / "stowlet.json", text);
  EXPECT_EQ(merger.importExport(folder).imported, 1);
}

// Uses triggers to make the insertion itself go wrong after the files were copied. The library is
// empty, so a lookup of the identity beforehand finds nothing and the outcome depends on the
// insertion alone.
TEST_F(ExportImportTest, InsertionThatMeetsAnotherWritersRowCountsAsDuplicateOrFailure) {
  writeJPEG(folder / "originals" / "A" / "B", 16, 16);  // no extension
  writeExport(folder, nlohmann::json::array({exportedItem("E1", "url:one", "originals/A/B")}));
  struct Case {
    std::string trigger;
    ImportResult expected;
  };
  // RAISE(IGNORE) drops the row without an error, so the importer sees an insertion that added
  // nothing and counts a duplicate. RAISE(ABORT) makes the statement fail with the given text,
  // which must reach the failure line.
  const Case cases[] = {
      // Another writer saved the identity while the files were copied.
      {"SELECT RAISE(IGNORE)", ImportResult{0, 1, 0, {}, {}}},
      {"SELECT RAISE(ABORT,'disk on fire')",
       ImportResult{0, 0, 0, {"E1: Library database: disk on fire"}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    // A fresh library for each case, because the trigger stays in the database and the two would
    // otherwise interfere with each other.
    LibraryFixture library;
    {
      // The inner block ends the raw connection's life before the import opens its work on the
      // same database.
      RawDatabase raw(library.databaseFile());
      raw.exec("CREATE TRIGGER interfere BEFORE INSERT ON items BEGIN " + c.trigger + "; END");
    }
    EXPECT_EQ(ExportImport(library.store()).importExport(folder), c.expected);
    EXPECT_TRUE(library.store().allItems().empty());
    const std::vector<std::string> left = filesUnder(library.root() / "originals");
    if (c.expected.duplicates == 1) {
      // Nothing refers to the copies made under the fresh id.
      EXPECT_TRUE(left.empty());
      EXPECT_TRUE(filesUnder(library.root() / "thumbnails").empty());
    } else {
      // A failed item keeps its copies; the copy ends in a dot.
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left.front().back(), '.');
    }
  }
}

// The stop is requested before the call, so the result shows where the first check lies: the
// collection has been created, but the first item has not been stored. A stopped import is thus
// not undone as a whole.
TEST_F(ExportImportTest, StopRequestEndsTheImportBetweenItems) {
  writeExport(folder, nlohmann::json::array({exportedItem("E1", "url:one", std::nullopt)}),
              {{{"id", "C1"}, {"name", "Travel"}, {"count", 1}}});
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(merger.importExport(folder, stop.get_token()), CancellationError);
  EXPECT_EQ(edits.collections().size(), 1u);
  EXPECT_TRUE(store.allItems().empty());
}

// Puts values on both sides of the size limits into otherwise valid records. An empty message
// marks a value that must still import.
TEST_F(ExportImportTest, AnItemBeyondWhatACaptureOrEditMakesFailsAndTheOthersImport) {
  const auto chars = [](std::size_t count) { return std::string(count, 'a'); };
  // "é" as e and a combining accent: two code points, one character.
  const auto accented = [](std::size_t count) {
    // Each round adds three bytes and two code points that read as one character. Thus 4,000
    // rounds give 12,000 bytes and 8,000 code points and still fit a limit of 4,000, which shows
    // that the limit counts characters as a reader sees them.
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "e\xCC\x81";
    return text;
  };
  // The address before the filler is 20 characters long, so the whole is exactly 16,384. Adding
  // one letter in the cases below makes it 16,385 and too long.
  const std::string url = "https://example.com/" + chars(16'384 - 20);
  struct Case {
    std::string field;
    nlohmann::json value;
    std::string message;  // empty: within the limits
  };
  nlohmann::json manyTags = nlohmann::json::array();
  for (int i = 0; i < 101; ++i) manyTags.push_back("tag" + std::to_string(i));
  nlohmann::json enoughTags = manyTags;
  // Drops the last of 101 tags, leaving the 100 that are allowed, so the two lists differ by a
  // single tag.
  enoughTags.erase(enoughTags.end() - 1);
  const auto post = [](const std::string& key, const std::string& value) {
    return nlohmann::json{{key, value}};
  };
  // Eight of these thirteen cases fail and five import. In the thread case the first post is fine
  // and the second has the long address, so a check of the first post alone would miss it.
  const std::vector<Case> cases = {
      {"title", chars(4'001), "The item's title is larger than a capture or an edit allows."},
      {"title", accented(4'000), ""},
      {"text", chars(200'001), "The item's text is larger than a capture or an edit allows."},
      {"text", chars(200'000), ""},
      {"notes", chars(200'001), "The item's notes is larger than a capture or an edit allows."},
      {"tags", manyTags, "The item's tag list is larger than a capture or an edit allows."},
      {"tags", enoughTags, ""},
      {"tags", {chars(81)}, "The item's tag is larger than a capture or an edit allows."},
      {"tags", {accented(80)}, ""},
      {"sourceURL", url + "b",
       "The item's source address is larger than a capture or an edit allows."},
      {"sourceURL", url, ""},
      {"quotedPost", post("text", chars(200'001)),
       "The item's quoted post is larger than a capture or an edit allows."},
      {"thread",
       {post("text", chars(10)), post("url", url + "b")},
       "The item's thread is larger than a capture or an edit allows."},
  };
  nlohmann::json items = nlohmann::json::array();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    nlohmann::json item =
        exportedItem("CASE-" + std::to_string(i), "url:case-" + std::to_string(i), std::nullopt);
    item[cases[i].field] = cases[i].value;
    items.push_back(item);
  }
  writeExport(folder, items);

  const ImportResult result = merger.importExport(folder);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Failures are expected in manifest order, so the list is built by walking the cases in the
    // same order.
    if (!cases[i].message.empty()) {
      expected.push_back("CASE-" + std::to_string(i) + ": " + cases[i].message);
    }
  }
  EXPECT_EQ(result.failures, expected);
  EXPECT_EQ(result.imported, static_cast<std::int64_t>(cases.size() - expected.size()));
  EXPECT_EQ(store.allItems().size(), cases.size() - expected.size());
}

// Two records of more than 16 million characters surround a normal one. The message names the
// record and not its notes, which are also over their own limit, so the length check has to come
// before the fields are looked at.
TEST_F(ExportImportTest, ARecordTooLongToDecodeFailsUnreadAndTheOthersImport) {
  // Longer than any record captures and edits make; what it holds is never
  // decoded, only its id is read for the failure line.
  // NOLINTNEXTLINE(bugprone-string-constructor): the length is the point
  const std::string filler(16'000'000, 'a');
  nlohmann::json big = exportedItem("BIG", "url:big", std::nullopt);
  big["notes"] = filler;
  nlohmann::json nameless = exportedItem("X", "url:nameless", std::nullopt);
  // An id that is not text cannot name the item, so the failure falls back to the place in the
  // list, items[2], counted from zero. The record is also expected among the failures and not
  // among the skipped, since its length is found first.
  nameless["id"] = 7;
  nameless["notes"] = filler;
  writeExport(folder,
              nlohmann::json::array({big, exportedItem("E1", "url:one", std::nullopt), nameless}));

  const ImportResult result = merger.importExport(folder);
  const std::string tooLong = ": The item's record is larger than a capture or an edit allows.";
  EXPECT_EQ(result.failures, (std::vector<std::string>{"BIG" + tooLong, "items[2]" + tooLong}));
  EXPECT_EQ(result.imported, 1);
  ASSERT_EQ(store.allItems().size(), 1u);
  EXPECT_EQ(store.allItems().front().dedupeKey, "url:one");
}

// Eight items with ten attachments each refer to the same megabyte, 80 times in all. Stored
// separately that would take about 80 MB; the test allows less than two.
TEST_F(ExportImportTest, AFileNamedByManyAttachmentsIsStoredOnce) {
  constexpr std::size_t kSize = 1'000'000;
  writeRandomBytes(folder / "originals/shared/data.bin", kSize);
  // A second name for the same file on disk. Recognising repeats by path text alone would store it
  // twice.
  fs::create_hard_link(folder / "originals/shared/data.bin", folder / "originals/alias.bin");
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 8; ++i) {
    LibraryItem item = sampleItem("url:shared-" + std::to_string(i));
    for (int k = 0; k < 10; ++k) {
      // Odd attachments use the hard link and even ones a path with a "." part and a doubled
      // slash. Both must resolve to the same file, and neither spelling may be refused as a bad
      // path.
      item.attachments.emplace_back(MediaKind::file, AssetRole::original, "data.bin",
                                    k % 2 ? "originals/alias.bin" : "originals/./shared//data.bin",
                                    std::nullopt);
    }
    items.push_back(item);
  }
  writeExport(folder, items);

  const ImportResult result = merger.importExport(folder);
  ASSERT_EQ(result.failures, std::vector<std::string>{});
  EXPECT_EQ(result.imported, 8);

  const std::string bytes = readFile(folder / "originals/shared/data.bin");
  // Device and inode together identify a file whatever its name, so the size of this set is the
  // number of files really stored.
  std::set<std::pair<dev_t, ino_t>> stored;
  std::int64_t allocated = 0;
  std::vector<LibraryItem> imported = store.allItems();
  for (const LibraryItem& item : imported) {
    ASSERT_EQ(item.attachments.size(), 10u);
    for (const Attachment& attachment : item.attachments) {
      const fs::path file = store.paths().resolve(*attachment.path);
      EXPECT_EQ(readFile(file), bytes);
      // The word struct is needed because the function stat has the same name and would hide the
      // type.
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      // Blocks are added only when the inode is new, so shared storage is counted once. st_blocks
      // is in units of 512 bytes on Linux whatever the block size of the file system.
      if (stored.insert({info.st_dev, info.st_ino}).second) allocated += info.st_blocks * 512;
    }
  }
  EXPECT_EQ(stored.size(), 1u);
  EXPECT_LT(allocated, static_cast<std::int64_t>(2 * kSize));

  // Each item's names stand alone: removing one item leaves the others' file.
  edits.permanentlyDelete({imported.front().id});
  for (std::size_t i = 1; i < imported.size(); ++i) {
    EXPECT_EQ(readFile(store.paths().resolve(*imported[i].attachments.front().path)), bytes);
  }
}

// Here a record's type or value is wrong, not its size, and the result reports it in skipped with
// the index, id, field and problem. Records that fail later, while their files are handled, belong
// in failures, which must stay empty.
TEST_F(ExportImportTest, AnItemWithAFieldThisLibraryCannotTakeIsSkippedAndTheOthersImport) {
  const std::string notATime = "is not a time between 1970 and the year 3000.";
  const std::string notAnAddress = "is not a complete http or https address.";
  struct Case {
    std::string name;
    std::function<void(nlohmann::json&)> change;
    std::string field;    // empty with `problem` empty: the item imports
    std::string problem;  // the start of the problem when `prefix`
    bool prefix = false;
  };
  // Times are seconds since 1970, and the year 3000 begins at 32,503,680,000. One second less is
  // accepted and one more is refused, as 0 is accepted and -1 is not. The attachment id matters
  // because it becomes part of the thumbnail's path, so an id with ".." in it must never get that
  // far.
  const std::vector<Case> cases = {
      {"title is a number", [](auto& j) { j["title"] = 5; }, "title", "is not text."},
      {"tags are numbers",
       [](auto& j) {
         j["tags"] = {1, 2};
       },
       "tags[0]", "is not text."},
      {"no tags", [](auto& j) { j.erase("tags"); }, "tags", "is missing."},
      {"favourite is text", [](auto& j) { j["isFavourite"] = "yes"; }, "isFavourite",
       "is not true or false."},
      {"attachments are text", [](auto& j) { j["attachments"] = "x"; }, "attachments",
       "is not a list."},
      {"unknown source", [](auto& j) { j["source"] = "elsewhere"; }, "source",
       "is not one of: ", true},
      {"attachment kind unknown", [](auto& j) { j["attachments"][0]["kind"] = "hologram"; },
       "attachments[0].kind", "is not one of: ", true},
      {"id is a number", [](auto& j) { j["id"] = 7; }, "id", "is not text."},
      {"captured at 1e308", [](auto& j) { j["capturedAt"] = 1e308; }, "capturedAt", notATime},
      {"captured at -1e308", [](auto& j) { j["capturedAt"] = -1e308; }, "capturedAt", notATime},
      {"captured before 1970", [](auto& j) { j["capturedAt"] = -1; }, "capturedAt", notATime},
      {"captured at 1970", [](auto& j) { j["capturedAt"] = 0; }, "", ""},
      {"captured in 2999", [](auto& j) { j["capturedAt"] = 32'503'679'999; }, "", ""},
      {"captured after 2999", [](auto& j) { j["capturedAt"] = 32'503'680'001; }, "capturedAt",
       notATime},
      {"trashed far ahead", [](auto& j) { j["trashedAt"] = 1e20; }, "trashedAt", notATime},
      {"hidden before 1970", [](auto& j) { j["boardHiddenAt"] = -5; }, "boardHiddenAt", notATime},
      {"attachment id is a path", [](auto& j) { j["attachments"][0]["id"] = "../../../../tmp/x"; },
       "attachments[0].id", "is not an upper-case UUID."},
      {"attachment id in lower case",
       [](auto& j) { j["attachments"][0]["id"] = "6f9619ff-8b86-d011-b42d-00c04fc964ff"; },
       "attachments[0].id", "is not an upper-case UUID."},
      {"attachment size below zero", [](auto& j) { j["attachments"][0]["byteCount"] = -5; },
       "attachments[0].byteCount", "is below zero."},
      {"script address", [](auto& j) { j["sourceURL"] = "javascript:alert(1)"; }, "sourceURL",
       notAnAddress},
      {"file address", [](auto& j) { j["sourceURL"] = "file:///etc/passwd"; }, "sourceURL",
       notAnAddress},
      {"address without a host", [](auto& j) { j["sourceURL"] = "https:///path"; }, "sourceURL",
       notAnAddress},
      {"plain http address", [](auto& j) { j["sourceURL"] = "http://example.com/x"; }, "", ""},
      {"avatar from data", [](auto& j) { j["avatarURL"] = "data:image/png;base64,AAAA"; },
       "avatarURL", notAnAddress},
  };
  nlohmann::json items = nlohmann::json::array();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    nlohmann::json item =
        exportedItem("CASE-" + std::to_string(i), "url:case-" + std::to_string(i), std::nullopt);
    cases[i].change(item);
    items.push_back(item);
  }
  // Entries that are not item records at all, between the others.
  items.push_back(42);
  items.push_back(nullptr);
  items.push_back(exportedItem("LAST", "url:last", std::nullopt));
  writeExport(folder, items);

  const ImportResult result = merger.importExport(folder);
  std::set<std::string> expectedKeys = {"url:last"};
  // Advances only for refused cases, because those that import have no entry in the skipped list.
  // The bounds check before each read makes a short list fail the test instead of reading past its
  // end.
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].field.empty()) {
      expectedKeys.insert("url:case-" + std::to_string(i));
      continue;
    }
    ASSERT_LT(skipped, result.skipped.size());
    const SkippedItem& entry = result.skipped[skipped++];
    // The index is the place in the manifest, counted with the imported items too, so it can run
    // ahead of the place in the skipped list.
    EXPECT_EQ(entry.index, i);
    // When the id itself is the bad field there is no usable id to report, and the entry must
    // leave it empty.
    EXPECT_EQ(entry.id,
              cases[i].field == "id" ? std::nullopt : std::optional("CASE-" + std::to_string(i)));
    EXPECT_EQ(entry.field, cases[i].field);
    if (cases[i].prefix) {
      EXPECT_TRUE(entry.problem.starts_with(cases[i].problem)) << entry.problem;
    } else {
      EXPECT_EQ(entry.problem, cases[i].problem);
    }
  }
  const std::vector<SkippedItem> wholeEntries = {
      {cases.size(), std::nullopt, "", "is not an object."},
      {cases.size() + 1, std::nullopt, "", "is missing."}};
  // Must stay an assertion that ends the test: the next line steps back two from the end and needs
  // at least two entries.
  ASSERT_EQ(result.skipped.size(), skipped + 2);
  EXPECT_EQ(std::vector<SkippedItem>(result.skipped.end() - 2, result.skipped.end()), wholeEntries);
  EXPECT_EQ(result.failures, std::vector<std::string>{});
  EXPECT_EQ(result.imported, static_cast<std::int64_t>(expectedKeys.size()));

  std::set<std::string> keys;
  for (const LibraryItem& item : store.allItems()) keys.insert(item.dedupeKey);
  EXPECT_EQ(keys, expectedKeys);

  // What a person reads: the place counted from one and as the JSON has it,
  // the id, the field.
  EXPECT_EQ(result.skipped.front().sentence(),
            "Skipped item 1 of the export (items[0], id \"CASE-0\"): its \"title\" is not text.");
  // With 24 cases the null entry has index 25, so the sentence says item 26 and items[25]. It has
  // no id and no field, and the words for those are left out.
  EXPECT_EQ(result.skipped.back().sentence(),
            "Skipped item " + std::to_string(cases.size() + 2) + " of the export (items[" +
                std::to_string(cases.size() + 1) + "]): it is missing.");

  // The whole manifest read at once stays strict about the same records.
  EXPECT_EQ(failureOf([&] { ExportManifest::decode(readFile(folder / "stowlet.json")); }),
            "The value for key \"items[0].title\" is not text.");
}

// One byte too many and one too few must both fail, so the recorded size is compared exactly and
// not as an upper bound. The four items share one photo, which makes the recorded size the only
// thing that can decide between them.
TEST_F(ExportImportTest, AFileOfAnotherSizeThanItsRecordGivesFailsItsItem) {
  writeJPEG(folder / "originals" / "A" / "photo.jpg", 16, 16);
  const auto size = static_cast<std::int64_t>(fs::file_size(folder / "originals/A/photo.jpg"));
  const auto withSize = [&](const std::string& id, std::int64_t byteCount) {
    nlohmann::json item = exportedItem(id, "url:" + id, "originals/A/photo.jpg");
    item["attachments"][0]["byteCount"] = byteCount;
    return item;
  };
  // No size recorded (0, as records of files never measured have) is no
  // disagreement.
  writeExport(folder,
              nlohmann::json::array({withSize("LARGER", size + 1), withSize("SAME", size),
                                     withSize("SMALLER", size - 1), withSize("UNMEASURED", 0)}));

  const ImportResult result = merger.importExport(folder);
  // Builds the full expected sentence from the true size and the recorded one. Both numbers have
  // to appear in the right places, so swapping them in the message would fail the comparison.
  const auto mismatch = [&](const std::string& id, std::int64_t recorded) {
    return id + ": The export's file originals/A/photo.jpg holds " + std::to_string(size) +
           " bytes, not the " + std::to_string(recorded) +
           " its record gives; it is not the file the item had.";
  };
  EXPECT_EQ(result.failures, (std::vector<std::string>{mismatch("LARGER", size + 1),
                                                       mismatch("SMALLER", size - 1)}));
  EXPECT_EQ(result.imported, 2);
  std::set<std::string> keys;
  for (const LibraryItem& item : store.allItems()) {
    keys.insert(item.dedupeKey);
    ASSERT_EQ(item.attachments.size(), 1u);
    EXPECT_EQ(readFile(store.paths().resolve(*item.attachments.front().path)),
              readFile(folder / "originals/A/photo.jpg"));
  }
  EXPECT_EQ(keys, (std::set<std::string>{"url:SAME", "url:UNMEASURED"}));
}
