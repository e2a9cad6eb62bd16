// The road of a capture through the real executables: stowlet-host stores
// it, `stowlet process` saves it, and the host answers its receipt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "database/CaptureInbox.h"
#include "support/HostProcess.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"

using namespace stowlet;
using namespace stowlet::test;
using nlohmann::json;

namespace {

// The X capture's note is compared with this whole text, so a change of wording in the program
// must be made here too.
const std::string kMissingMedia =
    "Some media could not be downloaded. Saved text and cached files remain available offline.";

// Runs `stowlet ARGS` on the library; returns the exit status and its output.
std::pair<int, std::string> runStowlet(const std::filesystem::path& library,
                                       const std::string& args) {
  // A shell runs this line. The library path stands in single quotes, so it must not contain one
  // itself, while `args` is pasted unquoted so that the shell splits "process --jobs 2" into
  // words. Standard error joins standard output, so one string holds both.
  const std::string command = "STOWLET_LIBRARY_PATH='" + library.string() + "' " +
                              builtExecutable("cli/stowlet").string() + " " + args + " 2>&1";
  std::string output;
  // The pipe is read to its end before pclose, since closing it earlier could cut off a command
  // that is still writing.
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WEXITSTATUS(status), output};
}

// Takes the payload by value, so adding the two shared fields leaves the caller's object alone; a
// version or requestID already in it is replaced.
json capture(const std::string& requestID, json payload) {
  payload["version"] = 1;
  payload["requestID"] = requestID;
  return json{{"action", "capture"}, {"payload", payload}};
}

}  // namespace

TEST(ProcessCommandTest, CapturesFromTheHostBecomeItemsAndReceiptsAnswerDone) {
  TempDir dir;
  const auto library = dir / "library";
  HostProcess host(dir.path(), library);
  // Private addresses: the guard refuses them before any traffic, as it
  // would on a machine without a network.
  const json captures[] = {
      capture("web-1", {{"url", "http://10.0.0.1/article"}, {"source", "web"}, {"text", "Body"}}),
      capture("x-1",
              {{"url", "https://x.com/someone/status/5"},
               {"source", "x"},
               {"postID", "5"},
               {"media", json::array({{{"url", "https://10.0.0.2/a.jpg"}, {"kind", "image"}}})}}),
      capture("bad-1", {{"url", "https://example.com/x"},
                        {"source", "web"},
                        {"collection", std::string(161, 'c')}}),
  };
  // Even bad-1 is answered "persisted": its collection name of 161 characters is one over the
  // limit, but that only comes out when the capture is processed.
  for (const json& message : captures) {
    const json answer = json::parse(host.ask(message.dump()));
    EXPECT_EQ(answer["ack"], "persisted") << answer;
  }

  const auto [status, output] = runStowlet(library, "process --jobs 2");
  EXPECT_EQ(status, 1) << output;  // one capture failed
  // The partial count overlaps the new one: web-1 and x-1 are the 2 new, x-1 is also the 1
  // partial, and bad-1 the 1 failed, so 2 + 0 + 1 gives the 3 processed.
  EXPECT_NE(output.find("Processed 3 captures: 2 new, 0 already saved, 1 partial, 1 failed."),
            std::string::npos)
      << output;

  // The result is JSON text inside a JSON string, hence the escaped quotes. The answer is compared
  // as raw text, so the order of its keys counts as well.
  EXPECT_EQ(
      host.ask(R"({"action":"receipt","requestID":"web-1"})"),
      R"({"ok":true,"requestID":"web-1","result":"{\"duplicate\":false,\"partial\":false}","state":"done"})");
  EXPECT_EQ(
      host.ask(R"({"action":"receipt","requestID":"x-1"})"),
      R"({"ok":true,"requestID":"x-1","result":"{\"duplicate\":false,\"partial\":true}","state":"done"})");
  EXPECT_EQ(json::parse(host.ask(R"({"action":"receipt","requestID":"bad-1"})"))["state"],
            "failed");
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);

  RawDatabase raw(library / "library.sqlite");
  // The difference of the two times is independent of the clock: after its first failure the
  // capture is due again 10 after its last update.
  EXPECT_EQ(raw.query("SELECT error,next_attempt-updated FROM inbox WHERE request_id='bad-1'"),
            std::vector<std::string>{"Use a collection name between 1 and 160 characters.|10.0"});
  LibraryStore store(library);
  const auto items = store.allItems();
  ASSERT_EQ(items.size(), 2u);
  for (const LibraryItem& item : items) {
    // Told apart by source, so the test does not depend on the order in which allItems returns
    // them.
    if (item.source == SourceKind::web) {
      EXPECT_EQ(item.text, "Body");
      ASSERT_TRUE(item.captureNote);
      // rfind from position 0 tests the beginning only; the reason that follows the colon is left
      // open.
      EXPECT_EQ(item.captureNote->rfind("Link saved. Preview unavailable: ", 0), 0u);
      // A missing preview does not make a link partial, which agrees with the "partial":false in
      // web-1's receipt.
      EXPECT_FALSE(item.isPartial);
    } else {
      EXPECT_TRUE(item.isPartial);
      EXPECT_EQ(item.captureNote, kMissingMedia);
      // A download that failed must still leave its attachment on the item, carrying the error;
      // at(0) throws if there is none.
      EXPECT_TRUE(item.attachments.at(0).error);
    }
  }

  // Status and retry of the failed capture.
  EXPECT_NE(runStowlet(library, "status").second.find("\nInbox: 2 saved \u00B7 1 failed\n"),
            std::string::npos);
  // The command only puts the capture back in the queue: the next status counts it as waiting,
  // with the 2 saved unchanged.
  EXPECT_EQ(runStowlet(library, "retry-failed").first, 0);
  EXPECT_NE(runStowlet(library, "status").second.find("\nInbox: 2 saved \u00B7 1 waiting\n"),
            std::string::npos);
}

TEST(ProcessCommandTest, SeveralProcessorsNeverTakeTheSameCaptureTwice) {
  TempDir dir;
  const auto library = dir / "library";
  {
    LibraryStore store(library);
    // Each capture has its own request id and post, r0 with 1000 up to r39 with 1039, so none can
    // merge with another and 40 items must result.
    for (int i = 0; i < 40; ++i) {
      CapturePayload post("r" + std::to_string(i),
                          "https://x.com/someone/status/" + std::to_string(1000 + i),
                          SourceKind::x);
      post.postID = std::to_string(1000 + i);
      CaptureInbox(store).enqueue(post);
    }
  }
  std::vector<std::thread> processors;
  // Sized before the threads start, so each one writes to its own slot without a lock or a
  // reallocation; the slots are read only after the joins.
  std::vector<std::pair<int, std::string>> results(3);
  for (int p = 0; p < 3; ++p) {
    processors.emplace_back([&, p] { results[p] = runStowlet(library, "process --jobs 3"); });
  }
  for (auto& thread : processors) thread.join();
  int processed = 0;
  for (const auto& [status, output] : results) {
    EXPECT_EQ(status, 0) << output;
    const auto at = output.find("Processed ");
    ASSERT_NE(at, std::string::npos) << output;
    // "Processed " is 10 characters long, and stoi stops at the first non-digit: "Processed 14
    // captures" adds 14.
    processed += std::stoi(output.substr(at + 10));
  }
  EXPECT_EQ(processed, 40);
  RawDatabase raw(library / "library.sqlite");
  // The sum alone could hide one capture taken twice and another missed; a single attempt on each
  // of the 40 rows rules that out.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM inbox WHERE state='done' AND attempts=1"), "40");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM items"), "40");
}

TEST(ProcessCommandTest, RetryMediaOfAnUnknownItemIsOneSentence) {
  TempDir dir;
  { LibraryStore store(dir / "library"); }
  const auto [status, output] = runStowlet(dir / "library", "retry-media NOPE");
  EXPECT_EQ(status, 1);
  // Compared whole, with standard error included, so no further line may appear beside the
  // sentence.
  EXPECT_EQ(output, "No item has this id.\n");
}

TEST(ProcessCommandTest, ARowWhosePayloadNoLongerDecodesFailsAndTheOthersAreSaved) {
  TempDir dir;
  const auto library = dir / "library";
  {
    LibraryStore store(library);
    for (int i = 0; i < 2; ++i) {
      CapturePayload post("good-" + std::to_string(i),
                          "https://x.com/someone/status/" + std::to_string(2000 + i),
                          SourceKind::x);
      post.postID = std::to_string(2000 + i);
      CaptureInbox(store).enqueue(post);
    }
  }
  {
    // Older than the good rows, so every claim meets it first; one lacks its
    // request id, the other is not JSON at all.
    RawDatabase raw(library / "library.sqlite");
    // Written with plain SQL because enqueue takes a built CapturePayload, which could not produce
    // text that is not JSON.
    raw.exec(
        "INSERT INTO inbox(request_id,payload,updated) VALUES('poisoned',"
        "'{\"version\":1,\"url\":\"https://example.com/a\",\"source\":\"web\"}',1),"
        "('garbled','{not json',2)");
  }

  // The two that could not be read count as failed, and the run says so.
  const auto [status, output] = runStowlet(library, "process --jobs 2");
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("Processed 4 captures: 2 new, 0 already saved, 2 partial, 2 failed."),
            std::string::npos)
      << output;

  RawDatabase raw(library / "library.sqlite");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM items"), "2");
  // Sorted by request id, so garbled comes before poisoned. The extra parentheses around the
  // expected vector keep the macro from splitting its arguments at the commas within the braces.
  EXPECT_EQ(raw.query("SELECT request_id,state,attempts,error FROM inbox WHERE request_id IN "
                      "('poisoned','garbled') ORDER BY request_id"),
            (std::vector<std::string>{
                "garbled|failed|1|The data is not valid JSON: The JSON document has an improper "
                "structure: missing or superfluous commas, braces, missing keys, etc.",
                "poisoned|failed|1|The value for key \"requestID\" is missing."}));
  EXPECT_NE(runStowlet(library, "status").second.find("\nInbox: 2 saved \u00B7 2 failed\n"),
            std::string::npos);
  // Never due again: a later run finds nothing to do and leaves them alone.
  const auto [again, againOutput] = runStowlet(library, "process");
  // Failures of an earlier run do not affect this exit status, unlike the first run, which ended
  // with 1.
  EXPECT_EQ(again, 0) << againOutput;
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM inbox WHERE state='failed' AND attempts=1"), "2");
  // What `failures` says of them: one try, and no more on their own.
  const std::string failures = runStowlet(library, "failures").second;
  EXPECT_NE(failures.find("Failed 1 time, last at "), std::string::npos) << failures;
  EXPECT_NE(failures.find("no more tries until `stowlet retry-failed`."), std::string::npos)
      << failures;
}

TEST(ProcessCommandTest, ProcessingBeginsBySweepingStagingFilesNoWriterHolds) {
  TempDir dir;
  const auto library = dir / "library";
  { LibraryStore store(library); }
  writeFile(library / "staging/LEFT-BY-A-KILLED-PROCESSOR", std::string(50'000, 'x'));
  // A download of another processor, which holds its file.
  writeFile(library / "staging/IN-USE", "partial");
  // flock needs no write access, so read-only is enough. Close-on-exec keeps the started command
  // from inheriting the descriptor, and with it the lock.
  const int held = ::open((library / "staging/IN-USE").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Must run while the lock is held: closing the descriptor releases it, and IN-USE would then
  // look as abandoned as the other file.
  const auto [status, output] = runStowlet(library, "process");
  ::close(held);
  EXPECT_EQ(status, 0) << output;
  EXPECT_FALSE(std::filesystem::exists(library / "staging/LEFT-BY-A-KILLED-PROCESSOR"));
  EXPECT_TRUE(std::filesystem::exists(library / "staging/IN-USE"));
}
