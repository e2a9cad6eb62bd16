/*
 * Runs the built command-line program as a child process on libraries inside a temporary folder,
 * and checks its exit status, its output streams and the library it leaves behind. A test writes
 * input files, runs commands through the fixture, which captures each stream in a file, and splits
 * the text into lines where ids have to be read from it. Those ids are then looked up by opening
 * the same library directly, so the printed text and the stored data are checked against each
 * other. Commands within a test build on one another: an export must exist before it is imported,
 * and a file is a duplicate because an earlier one had its bytes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "TransferTestSupport.h"
#include "database/LibraryStore.h"
#include "library/CollectionEdits.h"
#include "support/LibraryFixture.h"
#include "support/SampleMedia.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

struct Outcome {
  // WEXITSTATUS gives 0 to 255, so -1 cannot be mistaken for the status of a finished run.
  int status = -1;
  std::string out;
  std::string err;
};

class TransferCommandsTest : public ::testing::Test {
 protected:
  // Google Test builds a new fixture object for each test, so this folder is constructed anew each
  // time.
  TempDir dir;

  // Runs `stowlet ARGS` on the library `library` of the sandbox.
  Outcome stowlet(const std::string& library, const std::string& arguments) {
    // The variable assignment in front applies to this one command, so each call can pick another
    // library. The arguments reach the shell as they are and are split at spaces, which is why
    // callers wrap paths with quoted(). The single quotes hold as long as no path contains one
    // itself.
    const std::string command = "STOWLET_LIBRARY_PATH='" + (dir / library).string() + "' " +
                                builtExecutable("cli/stowlet").string() + " " + arguments + " >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    const int status = std::system(command.c_str());
    // Both files are overwritten by the next run, so their text is copied into the result here and
    // earlier outcomes stay usable.
    return {WEXITSTATUS(status), readFile(dir / "out"), readFile(dir / "err")};
  }

  std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
};

// Splits at newlines without returning them. A final newline adds no empty line: "a\nb\n" and
// "a\nb" both give "a" and "b", while empty text gives no lines. An empty line in the middle is
// kept, so stray blank output shows up in the counts the tests check.
std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further newline, end is npos and the length is huge; substr cuts it to what is
    // left, so the last line comes out whole.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

TEST_F(TransferCommandsTest, ImportExportAndImportTheExport) {
  writeJPEG(dir / "files" / "one.jpg", 20, 10);
  writeFile(dir / "files" / "two.txt", "two");
  writeJPEG(dir / "files" / "folder" / "copy.jpg", 20, 10);  // the same bytes as one.jpg
  // The count of 3 files expected below proves this one is passed over when the folder is walked;
  // otherwise there would be 4.
  writeFile(dir / "files" / "folder" / ".hidden", "skip me");

  Outcome imported = stowlet("a", "import " + quoted(dir / "files" / "one.jpg") + " " +
                                      quoted(dir / "files" / "two.txt") + " " +
                                      quoted(dir / "files" / "folder") + " --collection Trips");
  EXPECT_EQ(imported.status, 0) << imported.err;
  // Each file's item id first, with what it is, then the counts.
  // The counts go to standard error, so that a pipe gets only the lines.
  EXPECT_EQ(imported.err, "Imported 3 files: 2 new, 1 already in the library, 0 failed.\n");
  const std::vector<std::string> lines = outputLines(imported.out);
  ASSERT_EQ(lines.size(), 3u) << imported.out;
  // The id is read as the first 36 characters. The comparisons below expect two spaces right after
  // it, so an id of any other length fails them.
  const std::string jpegID = lines[0].substr(0, 36);
  const std::string textID = lines[1].substr(0, 36);
  EXPECT_EQ(lines[0], jpegID + "  photo  new  " + (dir / "files" / "one.jpg").string());
  EXPECT_EQ(lines[1], textID + "  file  new  " + (dir / "files" / "two.txt").string());
  EXPECT_EQ(lines[2], jpegID + "  photo  already in the library  " +
                          (dir / "files" / "folder" / "copy.jpg").string());
  {
    // The block destroys this store before the export command opens the same library from another
    // process.
    LibraryStore store(dir / "a");
    ASSERT_TRUE(store.item(jpegID).has_value());
    EXPECT_EQ(store.item(jpegID)->attachments.at(0).filename, "one.jpg");
    ASSERT_TRUE(store.item(textID).has_value());
    EXPECT_EQ(store.item(textID)->attachments.at(0).filename, "two.txt");
    const auto collections = CollectionEdits(store).collections();
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(collections.front().name, "Trips");
    // Three paths were imported into the collection, but two of them share one item, which counts
    // once.
    EXPECT_EQ(collections.front().count, 2);
  }

  const Outcome exported = stowlet("a", "export " + quoted(dir / "out-folder"));
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_TRUE(fs::is_regular_file(dir / "out-folder" / "stowlet.json"));
  // The folder now exists from the first export, so the same command has to be refused.
  const Outcome again = stowlet("a", "export " + quoted(dir / "out-folder"));
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "Choose a new export folder so existing files are preserved.\n");

  // A second library, untouched so far, so both items arrive as new; the repeat below then finds
  // both present.
  const Outcome merged = stowlet("b", "import-export " + quoted(dir / "out-folder"));
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, "Imported 2 items (0 partial), 0 already in the library, 0 failed.\n");

  // One exported file gone: its item fails, on a line of its own.
  const Outcome duplicate = stowlet("b", "import-export " + quoted(dir / "out-folder"));
  EXPECT_EQ(duplicate.out, "Imported 0 items (0 partial), 2 already in the library, 0 failed.\n");
  const std::vector<std::string> copies = filesUnder(dir / "out-folder" / "originals");
  ASSERT_EQ(copies.size(), 2u);
  // Which item loses its file depends on the sorted names, so the checks below match the start of
  // the message and its reason but leave the id open.
  fs::remove(dir / "out-folder" / "originals" / copies.front());
  // A third library is needed: in "b" both items are already present.
  const Outcome damaged = stowlet("c", "import-export " + quoted(dir / "out-folder"));
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.out, "Imported 1 item (0 partial), 0 already in the library, 1 failed.\n");
  EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1) << damaged.err;
  EXPECT_TRUE(damaged.err.starts_with("Could not import the exported item ")) << damaged.err;
  EXPECT_NE(damaged.err.find(": No such file or directory: "), std::string::npos) << damaged.err;
}

TEST_F(TransferCommandsTest, FailuresAreOneSentenceAndStatusOne) {
  struct Case {
    std::string arguments;
    std::string error;
  };
  // This is valid JSON with the wrong format value, so it tests the refusal of a foreign manifest,
  // not a parse error.
  writeFile(dir / "export-me" / "stowlet.json", "{\"format\":\"other\"}");
  writeFile(dir / "real.txt", "real");
  // The target exists, so the refusal is about the link itself and not about a missing file.
  fs::create_symlink(dir / "real.txt", dir / "link.txt");
  const std::string noneImported = "Imported 1 file: 0 new, 0 already in the library, 1 failed.\n";
  const Case cases[] = {
      {"import " + quoted(dir / "absent.jpg"), noneImported + "Could not import " +
                                                   (dir / "absent.jpg").string() +
                                                   ": No such file or directory.\n"},
      {"import " + quoted(dir / "link.txt"),
       noneImported + "Skipped " + (dir / "link.txt").string() +
           ": it is a symbolic link; name the file or folder it points to instead.\n"},
      {"import-export " + quoted(dir / "absent"),
       "No export at " + (dir / "absent").string() + ": it holds no stowlet.json.\n"},
      {"import-export " + quoted(dir / "export-me"),
       "The stowlet.json in " + (dir / "export-me").string() +
           " is damaged or is not a Stowlet export; nothing was imported.\n"},
      {"export " + quoted(dir / "lib" / "inside"), "Export outside the managed library.\n"},
  };
  { LibraryStore store(dir / "lib"); }
  for (const Case& c : cases) {
    // The expectations in the loop share their source lines; the trace adds the arguments to a
    // failure, which tells the cases apart.
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = stowlet("lib", c.arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.error);
  }
  // What could be imported is, beside what could not.
  const Outcome mixed =
      stowlet("lib", "import " + quoted(dir / "link.txt") + " " + quoted(dir / "real.txt"));
  // The count of 1 new also shows that the earlier case with the link alone did not store its
  // target, or real.txt would be reported as already in the library.
  EXPECT_EQ(mixed.status, 1);
  // The path refused counts as failed; the one imported is named by its id.
  const std::vector<std::string> lines = outputLines(mixed.out);
  ASSERT_EQ(lines.size(), 1u) << mixed.out;
  EXPECT_TRUE(lines[0].ends_with("  file  new  " + (dir / "real.txt").string())) << lines[0];
  EXPECT_TRUE(
      mixed.err.starts_with("Imported 2 files: 1 new, 0 already in the library, 1 failed.\n"))
      << mixed.err;
  LibraryStore store(dir / "lib");
  EXPECT_TRUE(store.item(lines[0].substr(0, 36)).has_value()) << lines[0];
}

TEST_F(TransferCommandsTest, ImportExportSkipsBadItemsOnALineEachAndImportsTheRest) {
  // Starts from a complete sample item turned into JSON, so each bad record below differs from a
  // good one in a single field.
  const auto record = [](const std::string& id, const std::string& key) {
    LibraryItem item = sampleItem(key);
    item.id = id;
    return nlohmann::json(item);
  };
  nlohmann::json wrongTitle = record("BAD", "url:bad");
  wrongTitle["title"] = 5;
  nlohmann::json scripted = record("SCRIPT", "url:script");
  scripted["sourceURL"] = "javascript:alert(1)";
  // Nested braces become an object when every element is a pair starting with a string, as at the
  // top level here; the items are not such pairs, so they form an array. The empty list is spelled
  // json::array() because empty braces would not give an array.
  const nlohmann::json manifest = {
      {"format", "stowlet-export"},
      {"version", 1},
      {"exportedAt", 1.5},
      {"items", {wrongTitle, record("GOOD", "url:good"), scripted, "an item"}},
      {"collections", nlohmann::json::array()}};
  writeFile(dir / "export" / "stowlet.json", manifest.dump());

  const Outcome outcome = stowlet("lib", "import-export " + quoted(dir / "export"));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "Imported 1 item (0 partial), 0 already in the library, 0 failed, 3 skipped.\n");
  // Messages count items from 1 but give the index from 0, so the third item is items[2]. The last
  // one is a bare string and has no id to name.
  EXPECT_EQ(outcome.err,
            "Skipped item 1 of the export (items[0], id \"BAD\"): its \"title\" is not text.\n"
            "Skipped item 3 of the export (items[2], id \"SCRIPT\"): its \"sourceURL\" is not a "
            "complete http or https address.\n"
            "Skipped item 4 of the export (items[3]): it is not an object.\n");
  LibraryStore store(dir / "lib");
  ASSERT_EQ(store.allItems().size(), 1u);
  EXPECT_EQ(store.allItems().front().dedupeKey, "url:good");
}

// Memory goal: an import holds the manifest's text and one record at a
// time, whatever the manifest within its 100,000,000-byte bound holds. The
// costliest records for the decoder (one short tag after another) and the
// longest (unread) sit in one manifest of 96 MB.
TEST_F(TransferCommandsTest, ImportOfALargeHostileManifestStaysWithinItsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory would be counted";
#endif
  // Builds the record as text. The chosen field comes a second time at the end, after its empty
  // default, so the "TAGS" record holds "tags" first as [] and then as the long list.
  const auto record = [](const std::string& id, const std::string& field,
                         const std::string& value) {
    return "{\"attachments\":[],\"capturedAt\":1.5,\"collectionIDs\":[],\"dedupeKey\":\"file:" +
           id + "\",\"id\":\"" + id +
           "\",\"isFavourite\":false,\"isPartial\":false,\"notes\":\"\",\"source\":\"local\"," +
           "\"tags\":[],\"text\":\"\",\"thread\":[],\"title\":\"T\",\"" + field + "\":" + value +
           "}";
  };
  std::string tags = "[";
  // Each tag takes 4 bytes with its comma, the first one 3, so the list with its brackets is
  // 15,960,001 bytes. With the 80,000,000 characters of the long text the manifest stays just
  // below the bound, so it is not refused for its size.
  for (int i = 0; i < 3'990'000; ++i) tags += i ? ",\"a\"" : "\"a\"";
  tags += "]";
  const std::string manifest =
      "{\"format\":\"stowlet-export\",\"version\":1,\"exportedAt\":1,\"collections\":[],"
      "\"items\":[" +
      record("TAGS", "tags", tags) + "," +
      // NOLINTNEXTLINE(bugprone-string-constructor): the length is the point
      record("LONG", "text", "\"" + std::string(80'000'000, 'a') + "\"") + "," +
      record("FINE", "notes", "\"kept\"") + "]}";
  writeFile(dir / "export" / "stowlet.json", manifest);

  const fs::path peak = dir / "peak";
  // With -f %M, time reports the peak resident memory of the program it runs, and -o keeps that
  // report out of the program's own output. It also passes on the program's exit status, which is
  // checked below.
  const std::string command = "STOWLET_LIBRARY_PATH='" + (dir / "library").string() +
                              "' /usr/bin/time -f %M -o '" + peak.string() + "' " +
                              builtExecutable("cli/stowlet").string() + " import-export " +
                              quoted(dir / "export") + " >'" + (dir / "out").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  // The tags are one after normalisation; the long record fails unread.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(readFile(dir / "out").find("Imported 2 items"), std::string::npos)
      << readFile(dir / "out");
  // time(1) reports in kilobytes, on the last line after any exit status.
  std::string report = readFile(peak);
  while (!report.empty() && report.back() == '\n') report.pop_back();
  // After a failing run the report has a line about the exit status before the number, so the text
  // after the last newline is taken: "204800" there gives 200 MiB. With a single line, rfind
  // returns npos, and adding 1 wraps to 0, so the whole text is read.
  const double peakMiB = std::stod(report.substr(report.rfind('\n') + 1)) / 1024;
  EXPECT_LT(peakMiB, 512) << peakMiB;
}

// A mistyped file makes nothing: no collection, no library, and it counts
// as failed.
TEST_F(TransferCommandsTest, AMissingFileMakesNoCollectionAndCountsAsFailed) {
  { LibraryStore store(dir / "lib"); }
  const Outcome missing =
      stowlet("lib", "import " + quoted(dir / "nothing.png") + " --collection Typo");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(
      missing.err.starts_with("Imported 1 file: 0 new, 0 already in the library, 1 failed.\n"))
      << missing.err;
  // Asks the program itself for its collections, as the name must not appear even though the
  // library existed before the import.
  EXPECT_EQ(stowlet("lib", "collections").out.find("Typo"), std::string::npos);
  // No library was made at "new", so this run shows that a failed import does not create one.
  const Outcome nowhere =
      stowlet("new", "import " + quoted(dir / "nothing.png") + " --collection Typo");
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST_F(TransferCommandsTest, ImportJSONIsOneRecordPerFileAndItsIdsWorkInAPipe) {
  writeJPEG(dir / "one.jpg", 20, 10);
  writeFile(dir / "two.txt", "two");
  writeJPEG(dir / "again.jpg", 20, 10);  // the same bytes as one.jpg
  const Outcome imported =
      stowlet("lib", "import --json " + quoted(dir / "one.jpg") + " " + quoted(dir / "two.txt") +
                         " " + quoted(dir / "again.jpg"));
  EXPECT_EQ(imported.status, 0) << imported.err;
  // Standard output holds only the records; the counts go to standard error.
  EXPECT_EQ(imported.err, "Imported 3 files: 2 new, 1 already in the library, 0 failed.\n");
  const std::vector<std::string> lines = outputLines(imported.out);
  ASSERT_EQ(lines.size(), 3u) << imported.out;
  // Each line is parsed by itself; parse throws on malformed text, which fails the test.
  const nlohmann::json first = nlohmann::json::parse(lines[0]);
  const nlohmann::json second = nlohmann::json::parse(lines[1]);
  const nlohmann::json third = nlohmann::json::parse(lines[2]);
  EXPECT_EQ(first["kind"], "photo");
  EXPECT_EQ(first["new"], true);
  EXPECT_EQ(first["path"], (dir / "one.jpg").string());
  EXPECT_EQ(second["kind"], "file");
  EXPECT_EQ(third["new"], false);
  EXPECT_EQ(third["id"], first["id"]);

  // The plain lines' ids are what the next command takes.
  const std::string program = builtExecutable("cli/stowlet").string();
  // The variable is exported because two runs of the program need it; an assignment in front would
  // reach just the first command. cut keeps the text before the first space, which is the id, and
  // xargs appends the ids to the tag command.
  const std::string pipeline = "export STOWLET_LIBRARY_PATH='" + (dir / "lib").string() + "'; " +
                               program + " import " + quoted(dir / "two.txt") + " " +
                               quoted(dir / "one.jpg") + " 2>/dev/null | cut -d' ' -f1 | xargs " +
                               program + " tag --add piped >/dev/null";
  // The shell returns the status of the last command in the pipeline, so a failed import would not
  // show here; the tags checked below cover that.
  ASSERT_EQ(std::system(pipeline.c_str()), 0);
  LibraryStore store(dir / "lib");
  // These ids come from the earlier JSON run, so finding the tag on them shows that importing the
  // same files again printed the same ids.
  for (const nlohmann::json& record : {first, second}) {
    const std::optional<LibraryItem> tagged = store.item(record["id"].get<std::string>());
    ASSERT_TRUE(tagged.has_value());
    EXPECT_EQ(tagged->tags, std::vector<std::string>{"piped"});
  }
}
