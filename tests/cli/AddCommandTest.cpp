// `stowlet add` through the real executable: what it queues for each kind
// of address (the inbox rows the extension's captures become), what it
// refuses and why, standard input, and the item `stowlet process` files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "InboxPayloads.h"
#include "StowletProcess.h"
#include "support/HostProcess.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

using namespace stowlet::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The captureNote expected for each queued address whose source isn't web; a plain web address
// carries none.
const std::string kPostNote =
    "Saved from its address alone: the post's text and media come from the browser. Capture it "
    "with the extension to keep them.";

// A skipped row uses only the first three fields, with reasonOrSource as the reason; the other
// rows hold the source there and fill in url.
struct AddressCase {
  std::string given;
  std::string outcome;  // as --json says it
  std::optional<std::string> reasonOrSource;
  std::optional<std::string> url;     // as queued
  std::optional<std::string> postID;  // of an X post
};

}  // namespace

// All addresses go through one run, because the merged row depends on an earlier one. Seven are
// added, one repeats the first and six are refused, 14 in all, and the good ones are queued
// despite the refusals.
TEST(AddCommandTest, EachAddressIsQueuedAsItsSourceOrRefusedWithItsReason) {
  const std::vector<AddressCase> cases = {
      {"https://example.com/article", "added", "web", "https://example.com/article", {}},
      {"example.org/bare/path", "added", "web", "https://example.org/bare/path", {}},
      {"https://x.com/someone/status/1234567", "added", "x", "https://x.com/someone/status/1234567",
       "1234567"},
      {"https://twitter.com/someone/status/99", "added", "x",
       "https://twitter.com/someone/status/99", "99"},
      {"https://www.pinterest.com/pin/123456/",
       "added",
       "pinterest",
       "https://www.pinterest.com/pin/123456/",
       {}},
      {"https://dribbble.com/shots/42-a-shot",
       "added",
       "dribbble",
       "https://dribbble.com/shots/42-a-shot",
       {}},
      {"https://www.instagram.com/p/AbC123/",
       "added",
       "instagram",
       "https://www.instagram.com/p/AbC123/",
       {}},
      {"https://example.com/article", "merged", "web", "https://example.com/article", {}},
      {"javascript:alert(1)", "skipped", "unsupported scheme", {}, {}},
      {"file:///etc/hosts", "skipped", "unsupported scheme", {}, {}},
      {"http://127.0.0.1:8080/", "skipped", "private address", {}, {}},
      {"http://printer.local/", "skipped", "private address", {}, {}},
      {"no address here", "skipped", "not an address", {}, {}},
      {"https://example.com/" + std::string(17'000, 'z'), "skipped", "too long", {}, {}},
  };
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  std::vector<std::string> args{"add", "--json"};
  for (const AddressCase& c : cases) args.push_back(c.given);
  const StowletRun run = runStowlet(library, args);
  EXPECT_EQ(run.status, 1) << "some addresses were refused";
  const json report = json::parse(run.out);
  ASSERT_EQ(report["links"].size(), cases.size());
  EXPECT_EQ(report["added"], 7);
  EXPECT_EQ(report["merged"], 1);
  EXPECT_EQ(report["skipped"]["total"], 6);
  const std::vector<json> payloads = inboxPayloads(library);
  // Eight, not seven: the merged address gets an inbox row of its own. A wrong count has to stop
  // the test here, since the loop indexes payloads without a check.
  ASSERT_EQ(payloads.size(), 8u);
  // Skipped addresses have no payload, so payloads are walked by their own index, which moves only
  // for a queued row.
  std::size_t queued = 0;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const AddressCase& c = cases[index];
    // Shortened because the last address is 17,020 characters long.
    SCOPED_TRACE(c.given.substr(0, 80));
    const json& link = report["links"][index];
    EXPECT_EQ(link["outcome"], c.outcome);
    if (c.outcome == "skipped") {
      EXPECT_EQ(link["reason"], *c.reasonOrSource);
      continue;
    }
    EXPECT_EQ(link["source"], *c.reasonOrSource);
    const json& payload = payloads[queued++];
    EXPECT_EQ(payload["url"], *c.url);
    EXPECT_EQ(payload["source"], *c.reasonOrSource);
    EXPECT_EQ(payload["version"], 1);
    if (c.postID) {
      EXPECT_EQ(payload["postID"], *c.postID);
    } else {
      EXPECT_FALSE(payload.contains("postID"));
    }
    // An address alone is a whole capture for a web page but not for the other sources, which are
    // marked partial with a note.
    if (*c.reasonOrSource == "web") {
      EXPECT_FALSE(payload.contains("partial"));
      EXPECT_FALSE(payload.contains("captureNote"));
    } else {
      EXPECT_EQ(payload["partial"], true);
      EXPECT_EQ(payload["captureNote"], kPostNote);
    }
  }
  RawDatabase db(library / "library.sqlite");
  // One distinct value means every row, the merged one included, still waits to be processed.
  EXPECT_EQ(db.query("SELECT DISTINCT state FROM inbox"), std::vector<std::string>{"queued"});
}

// Blank lines and lines starting with # are passed over without a report, and spaces around an
// address are cut off. Queued lines go to standard output and refusals to standard error, and a
// single refusal is enough for status 1.
TEST(AddCommandTest, StandardInputGivesOneAddressALineAndTheReportSaysWhatWasQueued) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  StowletOptions options;
  options.input = "https://example.com/one\n\n# a comment\n  https://x.com/a/status/7  \nftp://x\n";
  const StowletRun run = runStowlet(library, {"add", "-"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Queued https://example.com/one.\n"
            "Queued https://x.com/a/status/7 as an X post, in part: its text and media come from "
            "the browser.\n"
            "`stowlet process` saves them.\n");
  EXPECT_EQ(run.err, "Skipped ftp://x: unsupported scheme.\n");
  EXPECT_EQ(inboxPayloads(library).size(), 2u);

  // Without input there is nothing to add, and that is status 2, as for wrong usage, not the 1 of
  // a refused address.
  const StowletRun nothing = runStowlet(library, {"add", "-"});
  EXPECT_EQ(nothing.status, 2);
  const StowletRun twoTitles =
      runStowlet(library, {"add", "--title", "T", "https://a.example/", "https://b.example/"});
  EXPECT_EQ(twoTitles.status, 2);
  EXPECT_EQ(twoTitles.err, "--title names one link; give one address with it.\n");
  // Still the two from the first run: the runs that ended in status 2 queued nothing, not even the
  // good addresses given with --title.
  EXPECT_EQ(inboxPayloads(library).size(), 2u);
}

// Nothing creates the collection beforehand, so naming it is enough to get it. The tag alpha is
// the same as Alpha whatever its case, and the first spelling stays.
TEST(AddCommandTest, ProcessingFilesTheLinkWithItsTitleNoteTagsAndCollection) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  // .invalid never resolves: processing makes no request.
  const StowletRun added =
      runStowlet(library, {"add", "https://page.invalid/read", "--title", "Given title", "--note",
                           "Why I kept it", "--tag", "Alpha", "--tag", "beta", "--tag", "alpha",
                           "--collection", "Read later"});
  ASSERT_EQ(added.status, 0) << added.err;
  ASSERT_EQ(runStowlet(library, {"process"}).status, 0);
  // A second add of the same address with another tag merges into the item.
  ASSERT_EQ(runStowlet(library, {"add", "https://page.invalid/read", "--tag", "gamma"}).status, 0);
  // The second link carries no title or note; the checks below show that merging adds its tag and
  // leaves the earlier values alone.
  ASSERT_EQ(runStowlet(library, {"process"}).status, 0);
  const StowletRun listed = runStowlet(library, {"list", "--json"});
  // The list prints one JSON object a line, so a single newline means a single item, and the parse
  // below relies on that.
  ASSERT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;
  const json item = json::parse(listed.out);
  EXPECT_EQ(item["title"], "Given title");
  EXPECT_EQ(item["notes"], "Why I kept it");
  EXPECT_EQ(item["tags"], json::array({"Alpha", "beta", "gamma"}));
  EXPECT_EQ(item["collectionIDs"].size(), 1u);
  EXPECT_NE(runStowlet(library, {"collections"}).out.find("Read later (1 item)"),
            std::string::npos);
}

TEST(AddCommandTest, TheBrowserHostAnswersTheReceiptOfALinkAddedHere) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  const StowletRun added = runStowlet(library, {"add", "--json", "https://receipt.invalid/page"});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string requestID = json::parse(added.out)["links"][0]["requestID"];
  // Each call starts a new host on the same library, so the state comes from what is stored there
  // and not from an earlier conversation.
  const auto receipt = [&] {
    HostProcess host(dir.path(), library);
    return json::parse(host.ask(R"({"action":"receipt","requestID":")" + requestID + "\"}"));
  };
  EXPECT_EQ(receipt()["state"], "queued");
  ASSERT_EQ(runStowlet(library, {"process"}).status, 0);
  const json done = receipt();
  EXPECT_EQ(done["state"], "done");
  // The result is JSON held in a string, so it is compared as text, key order included.
  EXPECT_EQ(done["result"], R"({"duplicate":false,"partial":false})");
}
