// `stowlet import-bookmarks` through the real executable: a fixture file of
// each format with its awkward entries, the captures it queues (read from
// the inbox behind the store's back), the report, a rerun that queues
// nothing twice, and a run killed part-way that a rerun completes.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "InboxPayloads.h"
#include "StowletProcess.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

using namespace stowlet::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A capture the import must queue, in file order; absent fields must be
// absent from the payload.
struct Expected {
  std::string url;
  // An empty optional in any of these fields demands that the payload lack the key altogether, so
  // a null or an empty string in its place fails the check.
  std::optional<std::string> title;
  std::optional<std::string> capturedAt;
  std::optional<std::string> collection;
  // Has no optional around it: an empty list stands for an absent `tags` key, which expectCaptures
  // turns into nullopt before comparing.
  std::vector<std::string> tags;
  std::optional<std::string> text;
  std::optional<std::string> notes;
};

// One row of the table that the first test walks: the file to write, then what the report and the
// inbox must hold after a single import of it. The name goes into failure traces, while the file
// name is the one the command is given.
struct FormatCase {
  const char* name;
  const char* fileName;
  std::string content;
  const char* format;  // the reader the report names
  // Holds repeats too, since an address given twice gets an inbox row for each entry. In every row
  // of the table the size is therefore added plus merged: 3 + 1 = 4 for the HTML file, 2 + 0 = 2
  // for the collections CSV.
  std::vector<Expected> captures;
  // Counts of --json: added, merged, and skipped by reason.
  std::size_t added;
  // Entries whose address already occurred earlier in the same file. They are still queued, with
  // their own title and date.
  std::size_t merged;
  // A reason left out here is expected to be reported as 0, so a row names just the reasons that
  // its file provokes.
  std::map<std::string, std::size_t> skipped;
};

const std::string kLongTitle(100'000, 'T');  // cut to a capture's 4,000 characters
const std::string kCutTitle(4'000, 'T');
// 20,020 characters. An overlong title is cut and kept, but an overlong address is skipped as
// `tooLong`, because a shortened address would point somewhere else.
const std::string kLongURL = "https://example.com/" + std::string(20'000, 'a');

// Ten links: four are queued and six skipped. The three schemes javascript, place and file count
// as unsupported, and one each falls to the private address, the empty HREF and the overlong one.
// The `\xe9` is a Latin-1 byte in a file that declares UTF-8, and it must still come out as é. The
// space after it matters to the compiler as well: a hex escape swallows every hex digit that
// follows it.
std::string netscapeFile() {
  // The toolbar folder must not appear in the collection, so the first link is filed under `Work /
  // Deep & Nested`. Its DD line has no closing tag and ends at the next tag. `&unknown;` is no
  // entity and has to survive as written.
  return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
         "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
         "<DT><H3 ADD_DATE=\"1\" PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks bar</H3>\n<DL><p>\n"
         "  <DT><H3>Work</H3>\n  <DL><p>\n"
         "    <DT><H3>Deep &amp; Nested</H3>\n    <DL><p>\n"
         "      <DT><A HREF=\"https://example.com/a?x=1&amp;y=2\" ADD_DATE=\"1500000000\" "
         "TAGS=\"one,two\">Caf\xe9 &amp; &#8220;quotes&#8221; &#x1F600;</A>\n"
         "      <DD>A description &lt;here&gt;\n"
         "    </DL><p>\n"
         "    <DT><A HREF=\"javascript:void(0)\">A bookmarklet</A>\n"
         "    <DT><A HREF=\"place:sort=8&amp;maxResults=10\">Recent</A>\n"
         "    <DT><A HREF=\"file:///home/me/notes.txt\">A local file</A>\n"
         "  </DL><p>\n"
         "</DL><p>\n"
         "<DT><A HREF=\"https://example.com/a?x=1&amp;y=2\" ADD_DATE=\"1600000000\">Again</A>\n"
         "<DT><A HREF=\"https://example.org/undated\">No date &unknown; here</A>\n"
         "<DT><A HREF=\"https://example.org/long\" ADD_DATE=\"1600000000\">" +
         kLongTitle +
         "</A>\n"
         "<DT><A HREF=\"http://10.0.0.5/intranet\">Intranet</A>\n"
         "<DT><A HREF=\"\">Empty</A>\n"
         "<DT><A HREF=\"" +
         kLongURL +
         "\">Too long</A>\n"
         "</DL>\n";
}

// Dates here are microseconds since 1601, written as strings. 13285932710000000 is 13285932710
// seconds; less the 11644473600 seconds between 1601 and 1970 that gives 1641459110, which is
// 2022-01-06T08:51:50Z. A date of "0" means none, so that capture has no capturedAt.
std::string chromiumFile() {
  // The json::array calls are needed: the library reads a braced list of string-and-value pairs as
  // an object, so a one-element list of children could otherwise turn into something else. Objects
  // keep their keys sorted, which puts `bookmark_bar` before `other`, and the expected order of
  // captures relies on that.
  const json file = {
      {"checksum", "0"},
      {"version", 1},
      {"roots",
       {{"bookmark_bar",
         {{"type", "folder"},
          {"name", "Bookmarks bar"},
          {"children",
           json::array(
               {{{"type", "folder"},
                 {"name", "Reading"},
                 {"children",
                  json::array({{{"type", "folder"},
                                {"name", "Later"},
                                {"children", json::array({{{"type", "url"},
                                                           {"name", "Nested <b>title</b> & more"},
                                                           {"url", "https://example.net/deep"},
                                                           {"date_added", "13285932710000000"}}})}},
                               {{"type", "url"},
                                {"name", "Bookmarklet"},
                                {"url", "javascript:alert(1)"}}})}},
                {{"type", "url"},
                 {"name", kLongTitle},
                 {"url", "https://example.net/long"},
                 {"date_added", "0"}}})}}},
        {"other",
         {{"type", "folder"},
          {"name", "Other bookmarks"},
          {"children",
           json::array(
               {{{"type", "url"}, {"name", "Deep again"}, {"url", "https://example.net/deep"}}})}}},
        {"synced", {{"type", "folder"}, {"name", "Mobile"}, {"children", json::array()}}}}}};
  // The argument indents by three spaces, so the reader gets a file of many lines and not one long
  // one.
  return file.dump(3);
}

// Five rows give three captures and two skips. The first title has a comma and doubled quotes
// inside a quoted field, tags are split at `|`, and the second row carries a Latin-1 byte and
// leaves its date and tags empty, so both keys must be absent. Lines end in CR LF, which must not
// leak into the last column.
std::string laterListCSV() {
  return "title,url,time_added,tags,status\r\n"
         "\"Commas, \"\"quotes\"\" and all\",https://example.com/csv,1500000000,a|b,unread\r\n"
         "Caf\xe9 latin,https://example.com/latin,,,archive\r\n"
         "Again,https://example.com/csv,1600000000,c,unread\r\n"
         "Bookmarklet,javascript:void(0),1500000000,,unread\r\n"
         "Local,http://192.168.0.1/admin,1500000000,,unread\r\n";
}

// The excerpt holds a line break inside its quotes, so a reader that splits on lines first would
// tear row 1 apart. The note becomes `notes` and the excerpt `text`. The folder `Projects/Garden`
// becomes `Projects / Garden`, the tag after the comma loses its leading space, and the fraction
// of a second is dropped from the date.
std::string collectionsCSV() {
  return "id,title,note,excerpt,url,folder,tags,created,cover,highlights,favorite\n"
         "1,Deep one,My own note,\"An excerpt\nover two lines\",https://example.org/r1,"
         "Projects/Garden,\"green, seeds\",2021-03-04T05:06:07.000Z,,,false\n"
         "2,No folder,,,https://example.org/r2,,,,,,false\n"
         "3,Local file,,,file:///tmp/x,Projects,,2021-03-04T05:06:07.000Z,,,false\n";
}

// Two shapes of entry share one array: tags as plain strings or as objects with a name, and dates
// as ISO text or as Unix seconds. Both dates must come out alike, since 1650000000 is
// 2022-04-15T05:20:00Z and the microseconds of the first are dropped.
std::string managerJSON() {
  return json::array({{{"url", "https://example.com/j1"},
                       {"title", "First"},
                       {"description", "About the first"},
                       {"tag_names", json::array({"x", "y"})},
                       {"date_added", "2022-04-15T05:20:00.123456Z"}},
                      {{"url", "https://example.com/j2"},
                       {"title", "Second"},
                       {"tags", json::array({{{"name", "obj-tag"}}})},
                       {"created_at", 1650000000}},
                      {{"url", "https://example.com/j1"}, {"title", "First again"}},
                      {{"url", "place:folder=3"}, {"title", "Smart folder"}}})
      .dump();
}

// Here `description` is the title and `extended` the text, whereas in managerJSON `description` is
// the text beside a `title`. The reader has to choose by the keys an entry has. Tags are one
// string split at spaces.
std::string hrefJSON() {
  return json::array({{{"href", "https://example.com/h1"},
                       {"description", "The title"},
                       {"extended", "The longer text"},
                       {"tags", "red blue"},
                       {"time", "2017-07-14T02:40:00Z"}}})
      .dump();
}

// The links sit inside their collection, so the collection's name has to be carried down to each
// link. A link's own `name` serves as its title.
std::string collectionsJSON() {
  return json{
      {"collections",
       json::array({{{"name", "Recipes"},
                     {"links", json::array({{{"name", "Soup"},
                                             {"url", "https://example.com/soup"},
                                             {"tags", json::array({{{"name", "food"}}})},
                                             {"createdAt", "2020-09-13T12:26:40.000Z"}}})}}})}}
      .dump();
}

// The address is found one level down, in `content`. The outer title is null, which must count as
// missing and let the inner title take its place, not yield an empty title or an error.
std::string contentJSON() {
  return json{
      {"bookmarks",
       json::array(
           {{{"createdAt", 1500000000},
             {"title", nullptr},
             {"note", "kept"},
             {"tags", json::array({"t"})},
             {"content",
              {{"type", "link"}, {"url", "https://example.com/c1"}, {"title", "From content"}}}}})}}
      .dump();
}

std::string addressList() {
  return "# my links\n"
         "https://example.com/l1\n"
         "\n"
         "   example.net/bare   \n"
         "ftp://example.com/file\n"
         "not an address at all\n"
         "https://example.com/l1\n";
}

// The initialisers are positional. A capture reads address, title, date, collection, tags, text,
// notes, and `{}` means absent; after the captures come added, merged and the skip counts. A field
// added to either struct anywhere but at its end shifts the meaning of these rows.
std::vector<FormatCase> formatCases() {
  return {
      {"netscape HTML",
       "bookmarks.html",
       netscapeFile(),
       "html",
       {{"https://example.com/a?x=1&y=2",
         "Café & “quotes” 😀",
         "2017-07-14T02:40:00Z",
         "Work / Deep & Nested",
         {"one", "two"},
         "A description <here>",
         {}},
        {"https://example.com/a?x=1&y=2", "Again", "2020-09-13T12:26:40Z", {}, {}, {}, {}},
        {"https://example.org/undated", "No date &unknown; here", {}, {}, {}, {}, {}},
        {"https://example.org/long", kCutTitle, "2020-09-13T12:26:40Z", {}, {}, {}, {}}},
       3,
       1,
       {{"unsupportedScheme", 3}, {"privateAddress", 1}, {"notAnAddress", 1}, {"tooLong", 1}}},
      {"chromium Bookmarks",
       "Bookmarks",
       chromiumFile(),
       "chromium",
       {{"https://example.net/deep",
         "Nested <b>title</b> & more",
         "2022-01-06T08:51:50Z",
         "Reading / Later",
         {},
         {},
         {}},
        {"https://example.net/long", kCutTitle, {}, {}, {}, {}, {}},
        {"https://example.net/deep", "Deep again", {}, {}, {}, {}, {}}},
       2,
       1,
       {{"unsupportedScheme", 1}}},
      {"read-later CSV",
       "later.csv",
       laterListCSV(),
       "later-csv",
       {{"https://example.com/csv",
         "Commas, \"quotes\" and all",
         "2017-07-14T02:40:00Z",
         {},
         {"a", "b"},
         {},
         {}},
        {"https://example.com/latin", "Café latin", {}, {}, {}, {}, {}},
        {"https://example.com/csv", "Again", "2020-09-13T12:26:40Z", {}, {"c"}, {}, {}}},
       2,
       1,
       {{"unsupportedScheme", 1}, {"privateAddress", 1}}},
      {"collections CSV",
       "export.csv",
       collectionsCSV(),
       "collections-csv",
       {{"https://example.org/r1",
         "Deep one",
         "2021-03-04T05:06:07Z",
         "Projects / Garden",
         {"green", "seeds"},
         "An excerpt\nover two lines",
         "My own note"},
        {"https://example.org/r2", "No folder", {}, {}, {}, {}, {}}},
       2,
       0,
       {{"unsupportedScheme", 1}}},
      {"manager JSON",
       "export.json",
       managerJSON(),
       "json",
       {{"https://example.com/j1",
         "First",
         "2022-04-15T05:20:00Z",
         {},
         {"x", "y"},
         "About the first",
         {}},
        {"https://example.com/j2", "Second", "2022-04-15T05:20:00Z", {}, {"obj-tag"}, {}, {}},
        {"https://example.com/j1", "First again", {}, {}, {}, {}, {}}},
       2,
       1,
       {{"unsupportedScheme", 1}}},
      {"href JSON",
       "links.json",
       hrefJSON(),
       "json",
       {{"https://example.com/h1",
         "The title",
         "2017-07-14T02:40:00Z",
         {},
         {"red", "blue"},
         "The longer text",
         {}}},
       1,
       0,
       {}},
      {"collections JSON",
       "backup.json",
       collectionsJSON(),
       "json",
       {{"https://example.com/soup", "Soup", "2020-09-13T12:26:40Z", "Recipes", {"food"}, {}, {}}},
       1,
       0,
       {}},
      {"content JSON",
       "content.json",
       contentJSON(),
       "json",
       {{"https://example.com/c1", "From content", "2017-07-14T02:40:00Z", {}, {"t"}, {}, "kept"}},
       1,
       0,
       {}},
      {"address list",
       "links.txt",
       addressList(),
       "list",
       {{"https://example.com/l1", {}, {}, {}, {}, {}, {}},
        {"https://example.net/bare", {}, {}, {}, {}, {}, {}},
        {"https://example.com/l1", {}, {}, {}, {}, {}, {}}},
       2,
       1,
       {{"unsupportedScheme", 1}, {"notAnAddress", 1}}},
  };
}

// Checks one optional key both ways: absent when nothing is expected, present and equal otherwise.
// T is deduced from the expected value, so the same code serves strings and the list of tags.
template <class T>
void expectField(const json& payload, const char* key, const std::optional<T>& expected) {
  SCOPED_TRACE(key);
  if (!expected) {
    // The streamed value is evaluated just when the check fails, that is when the key exists. On a
    // const json, `[]` with a missing key is undefined, so it must not be read outside that case.
    EXPECT_FALSE(payload.contains(key)) << payload[key];
  } else {
    // Fatal, because the next line reads the key through the const `[]`. It ends this helper
    // alone, and the caller goes on to the next field.
    ASSERT_TRUE(payload.contains(key));
    EXPECT_EQ(payload[key].get<T>(), *expected);
  }
}

// Compares in order, position by position: the import has to queue entries as the file lists them,
// and a right set in the wrong order fails.
void expectCaptures(const std::vector<json>& payloads, const std::vector<Expected>& captures) {
  // Fatal, since the loop indexes both lists by the same number.
  ASSERT_EQ(payloads.size(), captures.size());
  for (std::size_t index = 0; index < captures.size(); ++index) {
    SCOPED_TRACE(captures[index].url);
    const json& payload = payloads[index];
    const Expected& expected = captures[index];
    EXPECT_EQ(payload["url"], expected.url);
    EXPECT_EQ(payload["source"], "web");
    expectField(payload, "title", expected.title);
    expectField(payload, "capturedAt", expected.capturedAt);
    expectField(payload, "collection", expected.collection);
    expectField(payload, "text", expected.text);
    expectField(payload, "notes", expected.notes);
    // The one field whose absence is spelled as an empty list. Passing the empty vector itself
    // would demand an empty `tags` array in the payload.
    expectField(payload, "tags",
                expected.tags.empty() ? std::nullopt : std::optional(expected.tags));
  }
}

// Takes the report from the first line of standard output. Without a line break `end` is npos and
// substr takes the whole text. Text that is not JSON makes the parse throw, which fails the test.
json reportOf(const StowletRun& run) {
  const auto end = run.out.find('\n');
  return json::parse(run.out.substr(0, end));
}

}  // namespace

// Each row runs the real command once, then compares two independent views: the counts that the
// command reports and the payloads that lie in the inbox.
TEST(ImportBookmarksTest, EachFormatQueuesItsEntriesWithDatesFoldersAndReasons) {
  for (const FormatCase& format : formatCases()) {
    SCOPED_TRACE(format.name);
    // A new directory for each format, hence a new library. Several files share addresses, and a
    // shared library would report them as merged or already queued.
    TempDir dir;
    const fs::path library = dir / "Library.stowlet";
    writeFile(dir / format.fileName, format.content);
    const StowletRun run =
        runStowlet(library, {"import-bookmarks", "--json", (dir / format.fileName).string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const json report = reportOf(run);
    EXPECT_EQ(report["files"][0]["format"], format.format);
    EXPECT_EQ(report["added"], format.added);
    EXPECT_EQ(report["merged"], format.merged);
    EXPECT_EQ(report["failed"], 0);
    // Adds up the expected counts so that the total can be checked too. An entry skipped for some
    // reason outside these four would leave the four right but make the total too large.
    std::size_t skipped = 0;
    for (const char* reason : {"notAnAddress", "privateAddress", "unsupportedScheme", "tooLong"}) {
      const auto found = format.skipped.find(reason);
      const std::size_t count = found == format.skipped.end() ? 0 : found->second;
      EXPECT_EQ(report["skipped"][reason], count) << reason;
      skipped += count;
    }
    EXPECT_EQ(report["skipped"]["total"], skipped);
    expectCaptures(inboxPayloads(library), format.captures);
  }
}

// Uses the same HTML file as the table, so the four captures and their order are known from there.
TEST(ImportBookmarksTest, FoldersBecomeTagsByOptionAndGivenTagsJoinEveryEntry) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  writeFile(dir / "bookmarks.html", netscapeFile());
  const StowletRun run = runStowlet(library, {"import-bookmarks", "--folders-as-tags", "--tag",
                                              "imported", (dir / "bookmarks.html").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json> payloads = inboxPayloads(library);
  // Fatal, as payloads 0 and 2 are read below.
  ASSERT_EQ(payloads.size(), 4u);
  EXPECT_FALSE(payloads[0].contains("collection"));
  // The order is part of the check: the entry's own tags, then its folders from the outside in,
  // then the given tag. With the option the folders no longer make a collection, and the toolbar
  // folder is left out here as well.
  EXPECT_EQ(payloads[0]["tags"], json::array({"one", "two", "Work", "Deep & Nested", "imported"}));
  // Entry 2 lies outside any folder and has no tags, so the given tag is all it gets.
  EXPECT_EQ(payloads[2]["tags"], json::array({"imported"}));
}

// Follows two entries with one address through import, processing and listing. They differ in
// title, date, tag and folder, which shows what the merge keeps from the first and what it gathers
// from both.
TEST(ImportBookmarksTest, ProcessingFilesImportedEntriesWithTheirDatesCollectionsAndTags) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  // Names under .invalid never resolve, so processing makes no request.
  writeFile(dir / "bookmarks.html",
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>Trips</H3>\n<DL><p>\n"
            "<DT><A HREF=\"https://one.invalid/\" ADD_DATE=\"1500000000\" TAGS=\"sea\">One</A>\n"
            "</DL><p>\n<DT><H3>Food</H3>\n<DL><p>\n"
            "<DT><A HREF=\"https://one.invalid/\" ADD_DATE=\"1600000000\" TAGS=\"salt\">1</A>\n"
            "</DL><p>\n</DL>\n");
  ASSERT_EQ(runStowlet(library, {"import-bookmarks", (dir / "bookmarks.html").string()}).status, 0);
  const StowletRun processed = runStowlet(library, {"process"});
  ASSERT_EQ(processed.status, 0) << processed.out << processed.err;
  const StowletRun listed = runStowlet(library, {"list", "--json"});
  const json item = json::parse(listed.out.substr(0, listed.out.find('\n')));
  // The first line break being the last character means exactly one line. Empty output cannot slip
  // through, because the parse above would have thrown.
  EXPECT_EQ(listed.out.find('\n'), listed.out.size() - 1) << "one item: the second merged";
  EXPECT_EQ(item["title"], "One");
  EXPECT_EQ(item["capturedAt"], 1500000000);  // a new item keeps the first save date
  EXPECT_EQ(item["tags"], json::array({"sea", "salt"}));
  // One item filed in both folders' collections, so Trips and Food each count it below.
  EXPECT_EQ(item["collectionIDs"].size(), 2u);
  const StowletRun collections = runStowlet(library, {"collections"});
  EXPECT_NE(collections.out.find("Trips (1 item)"), std::string::npos) << collections.out;
  EXPECT_NE(collections.out.find("Food (1 item)"), std::string::npos) << collections.out;
}

// The good file comes first on the command line and the two bad ones after it. The run must finish
// the good one, name each bad one on standard error, and still exit with 1.
TEST(ImportBookmarksTest, ARerunQueuesNothingTwiceAndDamagedOrMissingFilesFail) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  writeFile(dir / "later.csv", laterListCSV());
  // Cut off after a comma. It begins like JSON, so it has to be reported as damaged and not be
  // taken for a list of addresses.
  writeFile(dir / "broken.json", "[{\"url\": \"https://example.com/x\", ");
  ASSERT_EQ(runStowlet(library, {"import-bookmarks", (dir / "later.csv").string()}).status, 0);
  const StowletRun again =
      runStowlet(library, {"import-bookmarks", "--json", (dir / "later.csv").string(),
                           (dir / "broken.json").string(), (dir / "missing.html").string()});
  EXPECT_EQ(again.status, 1);
  const json report = reportOf(again);
  EXPECT_EQ(report["added"], 0);
  EXPECT_EQ(report["merged"], 0);
  // Three, although the file has two distinct addresses: the repeated one was queued as two
  // captures, and the rerun recognises each of them. Nothing counts as merged this time, since no
  // entry is queued.
  EXPECT_EQ(report["alreadyQueued"], 3);
  EXPECT_EQ(inboxPayloads(library).size(), 3u);
  EXPECT_NE(again.err.find("broken.json: The file looks like JSON but is damaged"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("Could not read " + (dir / "missing.html").string()), std::string::npos)
      << again.err;
}

TEST(ImportBookmarksTest, ARunKilledPartWayIsCompletedByTheNextWithNothingTwice) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  // Large enough that the import is still at work when the polling loop first sees a row and kills
  // it.
  constexpr std::size_t kEntries = 60'000;
  std::string file = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (std::size_t n = 0; n < kEntries; ++n) {
    // The hosts repeat after 97, but the path is the running number, so all 60,000 addresses
    // differ and a duplicate row can only come from the rerun.
    file += "<DT><A HREF=\"https://site" + std::to_string(n % 97) + ".example.com/" +
            std::to_string(n) + "\" ADD_DATE=\"" + std::to_string(1400000000 + n) + "\">Entry " +
            std::to_string(n) + "</A>\n";
  }
  file += "</DL>\n";
  writeFile(dir / "big.html", file);
  // The library is made first so that the count below can be read at once.
  ASSERT_EQ(runStowlet(library, {"add", "https://example.com/first"}).status, 0);

  std::size_t atKill = 0;
  {
    StowletChild child(library, {"import-bookmarks", (dir / "big.html").string()});
    RawDatabase db(library / "library.sqlite");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // The row made by `add` is taken off. It was committed before the import began, so the count
      // is at least 1 and the unsigned subtraction cannot wrap.
      atKill = std::stoul(db.scalar("SELECT COUNT(*) FROM inbox")) - 1;
      if (atKill > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The status is 128 plus the signal number, here 137. An import that had finished by itself
    // would show another status, and the rerun would then prove nothing.
    const StowletRun killed = child.stop(SIGKILL);
    EXPECT_EQ(killed.status, 128 + SIGKILL) << "the import ended before it was killed";
  }
  // Still zero if the 30 seconds ran out before a row appeared. Together with the next check this
  // makes sure that the kill fell between the first row and the last.
  ASSERT_GT(atKill, 0u);
  ASSERT_LT(atKill, kEntries) << "the kill came after the last batch";

  const StowletRun rerun =
      runStowlet(library, {"import-bookmarks", "--json", (dir / "big.html").string()});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  const json report = reportOf(rerun);
  const std::size_t before = report["alreadyQueued"].get<std::size_t>();
  // Not equal, because the import may commit more rows between the count and the kill.
  EXPECT_GE(before, atKill);
  // Each entry is either found from the killed run or added now, and the two must make 60,000. A
  // lost or doubled entry would break the sum.
  EXPECT_EQ(before + report["added"].get<std::size_t>(), kEntries);
  RawDatabase db(library / "library.sqlite");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM inbox"), std::to_string(kEntries + 1));
  // The row count alone would also be right if one entry were lost and another doubled. Counting
  // distinct addresses rules that out; the extra one is the address from `add`.
  EXPECT_EQ(db.scalar("SELECT COUNT(DISTINCT json_extract(payload,'$.url')) FROM inbox"),
            std::to_string(kEntries + 1));
}

TEST(ImportBookmarksTest, ABrowserIsReadFromEveryProfileWithoutWritingToIt) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  const fs::path config = dir / "config";
  // Leaves the file readable by its owner and not writable. An import that opened it for writing
  // would fail for an ordinary user.
  const auto profile = [&](const std::string& name, const std::string& url) {
    const json file = {{"roots",
                        {{"bookmark_bar",
                          {{"type", "folder"},
                           {"children", json::array({{{"type", "url"},
                                                      {"name", name},
                                                      {"url", url},
                                                      {"date_added", "13285932710000000"}}})}}}}}};
    writeFile(config / "BraveSoftware/Brave-Browser" / name / "Bookmarks", file.dump());
    fs::permissions(config / "BraveSoftware/Brave-Browser" / name / "Bookmarks",
                    fs::perms::owner_read);
  };
  profile("Default", "https://example.com/default");
  profile("Profile 1", "https://example.com/second");
  // A neighbouring folder without a bookmarks file, which must not be taken for a profile or cause
  // an error.
  writeFile(config / "BraveSoftware/Brave-Browser/Crash Reports/settings.dat", "x");
  const auto before = fs::last_write_time(config / "BraveSoftware/Brave-Browser/Default/Bookmarks");
  StowletOptions options;
  // Points the child's search for browser settings at the temporary directory, so the real
  // profiles of whoever runs the test are not read.
  options.env["XDG_CONFIG_HOME"] = config.string();
  const StowletRun run = runStowlet(library, {"import-bookmarks", "--browser", "brave"}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json> payloads = inboxPayloads(library);
  ASSERT_EQ(payloads.size(), 2u);
  // The order of profiles is fixed: the default one comes first, then the numbered one.
  EXPECT_EQ(payloads[0]["url"], "https://example.com/default");
  EXPECT_EQ(payloads[1]["url"], "https://example.com/second");
  EXPECT_EQ(fs::last_write_time(config / "BraveSoftware/Brave-Browser/Default/Bookmarks"), before);

  const StowletRun unknown =
      runStowlet(library, {"import-bookmarks", "--browser", "lynx"}, options);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Unknown browser: lynx"), std::string::npos) << unknown.err;
  // A browser that the command knows but that has no files under this configuration directory. It
  // gets a message of its own, apart from that for an unknown name, and the same exit status.
  const StowletRun none =
      runStowlet(library, {"import-bookmarks", "--browser", "vivaldi"}, options);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("No bookmarks of Vivaldi"), std::string::npos) << none.err;
}

TEST(ImportBookmarksTest, ATerminalSeesProgressAndPipesOnlyTheReport) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  writeFile(dir / "links.txt", addressList());
  const TerminalRun terminal =
      runOnTerminal(library, {"import-bookmarks", (dir / "links.txt").string()});
  EXPECT_EQ(terminal.status, 0) << terminal.screen;
  // Progress counts all entries, the two skipped ones included, so it ends at 5 of 5 although
  // three are queued.
  EXPECT_NE(terminal.screen.find("Queuing links.txt: 5 of 5 bookmarks"), std::string::npos)
      << terminal.screen;
  // The same library as the terminal run, so the three captures are already there: 0 new and 3
  // from an earlier run.
  const StowletRun piped = runStowlet(library, {"import-bookmarks", (dir / "links.txt").string()});
  EXPECT_EQ(piped.err, "");
  // Compared whole, so any stray progress text would show. The figures add up to the five entries:
  // 0 + 0 + 3 + 2 + 0.
  EXPECT_EQ(piped.out,
            "Read " + (dir / "links.txt").string() +
                " (list): 5 entries.\n"
                "Read 5 links: 0 new, 0 merged (already saved, or given twice), 3 queued by an "
                "earlier run, 2 skipped (1 not an address, 1 unsupported scheme), 0 failed.\n");
}
