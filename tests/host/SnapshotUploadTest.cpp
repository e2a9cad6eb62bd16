// A page's snapshot through real stowlet-host processes, one process per
// message as the browser's one-off messages start them: numbered chunks
// each on disk before their answer, a finish that joins them, and the
// capture that names the upload kept by a real `stowlet process` with its
// snapshot, or, when the upload never completed or was refused, saved
// without it and with a note. Every message stays within the host's limit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "capture/CaptureLimits.h"
#include "database/LibraryStore.h"
#include "ingest/UploadedSnapshot.h"
#include "library/LibraryListing.h"
#include "library/SnapshotStore.h"
#include "support/Base64URL.h"
#include "support/HostProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// Plays the browser's side of a snapshot upload: announce the sizes, send the chunks, finish, then
// send a capture that names the upload id. No host process outlives its message, so what links the
// steps is the folder for that id under the library's staging area. The `process` command then
// turns the capture into an item, and the tests open the library themselves to check the item, its
// snapshot and its note. Refusals are expected as answers, while the host itself still ends with
// status 0, except where the caller's origin is unknown.
constexpr const char* kUpload = "0F3A2B4C-1D2E-4F60-8A9B-0C1D2E3F4A5B";

// A missing file gives an empty string, so a comparison with expected bytes fails instead of
// throwing.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Bytes that do not compress or repeat, so a chunk out of place shows.
std::string noise(std::size_t size) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

class SnapshotUploadTest : public ::testing::Test {
 protected:
  // One message in a host process of its own.
  json ask(const json& message) {
    const std::string body = message.dump();
    // A full chunk of 700,000 bytes grows by a third in base64url, to over 933,000 characters;
    // this checks that the fields around it still fit.
    EXPECT_LE(body.size(), 1'000'000u);
    HostProcess host(dir.path(), library);
    json answer = json::parse(host.ask(body));
    host.closeInput();
    // Holds for refused messages too: a refusal is an answer with `ok` false, not a failed run.
    EXPECT_EQ(host.wait(), 0);
    return answer;
  }

  // Announces the sizes before any data. The host can then refuse a snapshot that is too large,
  // and knows how many chunks to expect and how long each must be.
  json begin(std::int64_t pageBytes, std::int64_t textBytes) {
    return ask({{"action", "snapshotBegin"},
                {"uploadID", kUpload},
                {"type", "text/html"},
                {"pageBytes", pageBytes},
                {"textBytes", textBytes},
                {"taken", 1700000123.5}});
  }

  json chunk(const std::string& part, std::int64_t index, std::string_view bytes) {
    return ask({{"action", "snapshotChunk"},
                {"uploadID", kUpload},
                {"part", part},
                {"index", index},
                {"data", base64URL(bytes)}});
  }

  // Sends `bytes` of `part` chunk by chunk, checking each is on disk when
  // it is acknowledged.
  void sendAll(const std::string& part, const std::string& bytes, std::int64_t skip = -1) {
    const std::size_t step = limits::kSnapshotChunkBytes;
    // `at` is the byte offset and `index` the chunk number. A page of 1,412,345 bytes gives chunks
    // 0 and 1 of 700,000 bytes and chunk 2 of 12,345.
    for (std::size_t at = 0, index = 0; at < bytes.size(); at += step, ++index) {
      // The default -1 matches no index. A skipped chunk still uses up its number, so the ones
      // after it keep their places.
      if (static_cast<std::int64_t>(index) == skip) continue;
      const json answer = chunk(part, static_cast<std::int64_t>(index), bytes.substr(at, step));
      ASSERT_EQ(answer["ack"], "persisted") << answer;
      // Files are named by part and index, such as `page.0`. The host has already exited, so the
      // bytes must have come from its own write.
      EXPECT_EQ(contents(uploads() / kUpload / (part + "." + std::to_string(index))),
                bytes.substr(at, step));
    }
  }

  // The upload is tied to the item by its id alone; the capture carries no snapshot data.
  json capture(const std::string& requestID) {
    return ask({{"action", "capture"},
                {"payload",
                 {{"version", 1},
                  {"requestID", requestID},
                  {"url", "http://10.0.0.1/article"},
                  {"source", "web"},
                  {"title", "An article"},
                  {"snapshotUpload", kUpload}}}});
  }

  std::string process() {
    // The library path reaches the command through its environment, quoted for the shell. Errors
    // are merged into the returned output; the tests judge by the library's contents instead.
    return runCommand("STOWLET_LIBRARY_PATH='" + library.string() + "' " +
                      builtExecutable("cli/stowlet").string() + " process 2>&1");
  }

  fs::path uploads() const { return library / "staging" / "snapshots"; }

  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
};

}  // namespace

TEST_F(SnapshotUploadTest, ChunksBecomeTheItemsSnapshotWithItsSearchableText) {
  const std::string page = noise(2 * limits::kSnapshotChunkBytes + 12345);
  const std::string text = "The readable words of a breakwater article";
  const json begun =
      begin(static_cast<std::int64_t>(page.size()), static_cast<std::int64_t>(text.size()));
  ASSERT_EQ(begun["ok"], true) << begun;
  EXPECT_EQ(begun["chunkBytes"], limits::kSnapshotChunkBytes);
  // The chunks come in any order.
  sendAll("text", text);
  // Text goes before page here, so the parts may not depend on each other's order.
  sendAll("page", page);
  EXPECT_EQ(ask({{"action", "snapshotFinish"}, {"uploadID", kUpload}})["state"], "complete");
  EXPECT_EQ(capture("with-snapshot")["ack"], "persisted");
  process();

  // Opened after `process` has returned, so the test reads the finished result.
  LibraryStore store(library);
  LibraryQuery query;
  // The word occurs in the uploaded text but not in the title or address, so a hit shows that the
  // text part was indexed.
  query.search = "breakwater";
  const std::vector<SharedItem> found = LibraryListing(store).items(query);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front()->title, "An article");
  const std::vector<SnapshotRecord> kept = SnapshotStore(store).list(found.front()->id);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front().source, "browser");
  // A half is exact in binary, so the time can be compared for equality after its trip through
  // JSON and the database.
  EXPECT_EQ(kept.front().taken, 1700000123.5);
  EXPECT_EQ(contents(SnapshotStore(store).location(kept.front())), page);
  // The item may have a note for another reason, so the test just requires that it does not
  // mention the snapshot.
  EXPECT_FALSE(found.front()->captureNote.value_or("").find("snapshot") != std::string::npos);
  EXPECT_FALSE(fs::exists(uploads() / kUpload));
}

TEST_F(SnapshotUploadTest, AnUploadThatNeverCompletesLeavesTheItemWithANote) {
  const std::string page = noise(2 * limits::kSnapshotChunkBytes);
  ASSERT_EQ(begin(static_cast<std::int64_t>(page.size()), 0)["ok"], true);
  // The page has two chunks and number 1 is left out, so just `page.0` arrives.
  sendAll("page", page, 1);
  const json finished = ask({{"action", "snapshotFinish"}, {"uploadID", kUpload}});
  EXPECT_EQ(finished["ok"], false);
  EXPECT_EQ(capture("without-snapshot")["ack"], "persisted");
  process();

  LibraryStore store(library);
  const std::vector<LibraryItem> items = store.allItems();
  ASSERT_EQ(items.size(), 1u);
  // Searched for within the note, which may hold other text as well.
  EXPECT_NE(items.front().captureNote.value_or("").find(kSnapshotMissingNote), std::string::npos)
      << items.front().captureNote.value_or("");
  EXPECT_TRUE(SnapshotStore(store).list(items.front().id).empty());
  // Processing removes the staged folder of an incomplete upload too.
  EXPECT_FALSE(fs::exists(uploads() / kUpload));
}

TEST_F(SnapshotUploadTest, ASnapshotBeyondTheLimitIsRefusedAndTheCaptureStillSaved) {
  // One byte over 67,108,864 (64 * 1024 * 1024). The refusal comes from the announced size, before
  // any chunk is sent.
  const json refused = begin(static_cast<std::int64_t>(limits::kSnapshotBytes) + 1, 0);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["error"].get<std::string>().find("67108864 bytes"), std::string::npos)
      << refused;
  // Names an id for which no upload was begun; the capture is accepted all the same.
  EXPECT_EQ(capture("too-large")["ack"], "persisted");
  process();
  LibraryStore store(library);
  ASSERT_EQ(store.allItems().size(), 1u);
  EXPECT_NE(store.allItems().front().captureNote.value_or("").find(kSnapshotMissingNote),
            std::string::npos);
}

TEST_F(SnapshotUploadTest, ChunksOfTheWrongSizeOrPlaceAndUnsafeIdsAreRefused) {
  // 700,010 bytes make two chunks, 0 and 1, so index 2 below is the first that does not exist.
  const std::string page = noise(limits::kSnapshotChunkBytes + 10);
  ASSERT_EQ(begin(static_cast<std::int64_t>(page.size()), 0)["ok"], true);
  struct Case {
    json message;
    std::string error;
  };
  // A chunk of the right size and encoding, so the cases that use it fail by their index or id
  // alone.
  const std::string whole = base64URL(page.substr(0, limits::kSnapshotChunkBytes));
  // The messages run in order against the upload begun above. The last one reuses its id with a
  // page size of 11 instead of 700,010, which must count as a different upload and not replace the
  // first.
  const Case cases[] = {
      {{{"action", "snapshotChunk"},
        {"uploadID", kUpload},
        {"part", "page"},
        {"index", 0},
        {"data", base64URL("short")}},
       "Chunk 0 of the snapshot's page holds 5 bytes, not 700000."},
      {{{"action", "snapshotChunk"},
        {"uploadID", kUpload},
        {"part", "page"},
        {"index", 2},
        {"data", whole}},
       "The snapshot upload has no chunk 2 of its page."},
      {{{"action", "snapshotChunk"},
        {"uploadID", kUpload},
        {"part", "page"},
        {"index", 0},
        {"data", "not base64!"}},
       "A snapshot chunk's data is not base64url."},
      {{{"action", "snapshotChunk"},
        {"uploadID", "../../originals"},
        {"part", "page"},
        {"index", 0},
        {"data", whole}},
       "No snapshot upload has this id."},
      {{{"action", "snapshotBegin"},
        {"uploadID", "../x"},
        {"type", "text/html"},
        {"pageBytes", 10},
        {"textBytes", 0}},
       "A snapshot upload needs a UUID as its id."},
      {{{"action", "snapshotBegin"},
        {"uploadID", kUpload},
        {"type", "text/html"},
        {"pageBytes", 11},
        {"textBytes", 0}},
       "Another snapshot upload has this id."},
  };
  for (const Case& c : cases) {
    const json answer = ask(c.message);
    // The message is cut to 200 characters, since a full chunk would flood the log.
    EXPECT_EQ(answer["ok"], false) << c.message.dump().substr(0, 200);
    EXPECT_EQ(answer.value("error", ""), c.error);
  }
  // Where `../x` would lead from the snapshots folder if the id were used as a path.
  EXPECT_FALSE(fs::exists(library / "staging" / "x"));
  // Counts the entries in the upload's folder: a refused chunk must leave no file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(uploads() / kUpload), fs::directory_iterator()),
            1);  // the outline alone
}

TEST_F(SnapshotUploadTest, AnUnknownCallerCannotBeginAnUpload) {
  // 32 letters in the right form, so the origin is refused for its id and not for its shape.
  HostProcess host(dir.path(), library, {"chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh/"});
  host.send(json{
      {"action", "snapshotBegin"},
      {"uploadID", kUpload},
      {"type", "text/html"},
      {"pageBytes", 10},
      {"textBytes",
       0}}.dump());
  host.closeInput();
  EXPECT_EQ(host.wait(), 1);
  EXPECT_EQ(host.errorText(), "Stowlet rejected an unrecognized extension origin.\n");
  // The staging folder was never made, so the message had no effect on disk.
  EXPECT_FALSE(fs::exists(uploads()));
}
