// The library's files through the board: byte ranges, content types, pages
// and drawings only as sandboxed downloads, and nothing outside the library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BoardTestSupport.h"
#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "support/LocalHttpServer.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// Address of the first attachment's original file. The item must have at least one attachment,
// since front() on an empty vector is undefined.
std::string originalOf(const LibraryItem& item) {
  return "/api/items/" + item.id + "/attachments/" + item.attachments.front().id + "/original";
}

}  // namespace

// Each range is compared byte for byte with the same slice of the source, so an error of one at
// either end shows up.
TEST(BoardFilesTest, RangesAreExact) {
  BoardHarness board;
  board.signIn();
  const std::string bytes = patternBytes(1000);
  const LibraryItem item = board.addFile("clip", "mp4", bytes);
  const std::string path = originalOf(item);

  // One Range header and the answer it must get. The offset and length name the slice of the file
  // expected as the body and are not used for 416.
  struct Case {
    std::string range;  // empty: no Range header
    int status;
    std::string contentRange;
    std::size_t offset;
    std::size_t length;
  };
  // Both ends of a range are included, so 0-99 is 100 bytes and the last byte of this file is 999.
  // An end beyond the file is cut back: 990-5000 gives 10 bytes. A leading minus counts from the
  // end: -100 starts at 1000 - 100 = 900, and -5000 takes the whole file but still as 206. A start
  // at 1000 or later, or a suffix of 0, selects nothing and gets 416 with the size alone.
  const Case cases[] = {
      {"", 200, "", 0, 1000},
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
      {"bytes=900-", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=5000-6000", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      // Several ranges get the whole file.
      {"bytes=0-1,5-6", 200, "", 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    BoardHarness::Options options;
    if (!c.range.empty()) options.headers.emplace("Range", c.range);
    const Reply reply = board.send("GET", path, "", options);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.header("Content-Range"), c.contentRange);
    EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
    // A refused range sends no body, while the header still tells the client the real size so that
    // it can ask again.
    if (c.status == 416) {
      EXPECT_TRUE(reply.body.empty());
    } else {
      EXPECT_EQ(reply.header("Content-Type"), "video/mp4");
      EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.length));
      EXPECT_EQ(reply.body, bytes.substr(c.offset, c.length));
    }
  }

  // A file larger than one chunk comes back whole and in order.
  const std::string large = patternBytes(700'000);
  const LibraryItem big = board.addFile("big", "mov", large);
  const Reply whole = board.get(originalOf(big));
  EXPECT_EQ(whole.status, 200);
  // Compares to a bool first, so that a failure reports true or false and does not print 700,000
  // bytes.
  EXPECT_EQ(whole.body == large, true);
  BoardHarness::Options middle;
  // Starts and ends away from the edges of the file. With both ends included the length is 600001
  // - 300000 + 1 = 300002.
  middle.headers.emplace("Range", "bytes=300000-600001");
  const Reply slice = board.send("GET", originalOf(big), "", middle);
  EXPECT_EQ(slice.status, 206);
  EXPECT_EQ(slice.body == large.substr(300000, 300002), true);

  // Unchanged files are not sent again.
  BoardHarness::Options again;
  // Sends back the tag from the full answer above; as the file has not changed, the reply is 304.
  again.headers.emplace("If-None-Match", whole.header("ETag"));
  EXPECT_EQ(board.send("GET", originalOf(big), "", again).status, 304);
}

// The type follows the file's extension, and the type decides whether a browser may show the file
// in place or must save it.
TEST(BoardFilesTest, TypesAndDispositionFollowTheFile) {
  BoardHarness board;
  board.signIn();
  const LibraryItem photo = board.addPhoto("sunset", 100, 40, 30);
  const Reply thumbnail = board.get("/api/items/" + photo.id + "/attachments/" +
                                    photo.attachments.front().id + "/thumbnail");
  EXPECT_EQ(thumbnail.status, 200);
  EXPECT_EQ(thumbnail.header("Content-Type"), "image/jpeg");
  // The bytes sent are those of the stored thumbnail, found through the library's own path lookup,
  // so nothing is converted on the way.
  EXPECT_EQ(thumbnail.body,
            readFile(board.store().paths().resolve(*photo.attachments.front().thumbnailPath)));
  EXPECT_FALSE(thumbnail.has("Content-Disposition"));

  struct Case {
    std::string extension;
    std::string contentType;
    bool download;
  };
  // The types marked for download are those in which a browser can run scripts or load further
  // content. Capitals in the extension make no difference: "SVG" is handled like "svg".
  const Case cases[] = {
      {"svg", "image/svg+xml", true},
      {"SVG", "image/svg+xml", true},
      {"html", "text/html; charset=utf-8", true},
      {"xhtml", "application/xhtml+xml", true},
      {"xml", "application/xml", true},
      {"pdf", "application/pdf", false},
      {"txt", "text/plain; charset=utf-8", false},
      {"bin", "application/octet-stream", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    // Each file gets the same script-bearing content, whatever its extension. The plain text and
    // PDF rows thus show that content is not used to guess a type, which nosniff also asks of the
    // browser.
    const std::string script =
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";
    const LibraryItem item = board.addFile("doc-" + c.extension, c.extension, script);
    const Reply reply = board.get(originalOf(item));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), c.contentType);
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    if (c.download) {
      // The name is the title plus the extension as it was stored, such as doc-svg.svg or
      // doc-SVG.SVG, given once plainly and once in the encoded form for names beyond ASCII.
      EXPECT_EQ(reply.header("Content-Disposition"),
                "attachment; filename=\"doc-" + c.extension + "." + c.extension +
                    "\"; filename*=UTF-8''doc-" + c.extension + "." + c.extension);
      // An empty sandbox lets no script run even if the file is opened as a page. The other types
      // may instead be framed, but only by pages of the board itself.
      EXPECT_EQ(reply.header("Content-Security-Policy"), "sandbox");
    } else {
      EXPECT_FALSE(reply.has("Content-Disposition"));
      EXPECT_EQ(reply.header("Content-Security-Policy"), "frame-ancestors 'self'");
    }
  }
}

// Two ways out are tried: records whose stored path leads outside, and request addresses that try
// to climb out.
TEST(BoardFilesTest, NothingOutsideTheLibraryIsServed) {
  BoardHarness board;
  board.signIn();
  const std::string secret = "the secret outside the library";
  writeFile(board.dir / "outside" / "secret.txt", secret);
  const LibraryItem photo = board.addPhoto("photo", 100);
  const std::string attachment = photo.attachments.front().id;

  // Stored paths that lead out: a link to a file outside, a link to a
  // folder outside, and a path with .. written into the record.
  const auto storedAs = [&](const std::string& title, const std::string& path) {
    LibraryItem item("file:" + title, SourceKind::local, title);
    Attachment file(MediaKind::file, AssetRole::original, "secret.txt", path, std::nullopt);
    item.attachments.push_back(file);
    EXPECT_TRUE(board.store().persist(item, true));
    return item;
  };
  const LibraryItem fileLink = storedAs("file-link", "originals/linked/secret.txt");
  fs::create_directories(board.root() / "originals" / "linked");
  // The stored path looks like any other under originals; only following the link shows that it
  // ends outside. The next case does the same with a link in the middle of the path.
  fs::create_symlink(board.dir / "outside" / "secret.txt",
                     board.root() / "originals" / "linked" / "secret.txt");
  const LibraryItem folderLink = storedAs("folder-link", "originals/away/secret.txt");
  fs::create_directory_symlink(board.dir / "outside", board.root() / "originals" / "away");
  const LibraryItem dotted = storedAs("dotted", "originals/../../outside/secret.txt");
  // Joining an absolute path to the root with std::filesystem drops the root and keeps the
  // absolute path, so this needs a check of its own.
  const LibraryItem absolute =
      storedAs("absolute", (board.dir / "outside" / "secret.txt").string());
  const LibraryItem folder = storedAs("folder", "originals");

  struct Case {
    std::string path;
    int status;
  };
  // A known attachment whose file lies outside answers 403. An address that matches no item,
  // attachment or file answers 404, as does a stored path that is a folder inside the library. The
  // two rows with a new UUID each pair it with one real id, so both ids have to be right.
  const Case cases[] = {
      {originalOf(fileLink), 403},
      {originalOf(folderLink), 403},
      {originalOf(dotted), 403},
      {originalOf(absolute), 403},
      {originalOf(folder), 404},
      {"/api/items/../../outside/secret.txt", 404},
      {"/api/items/" + photo.id + "/attachments/../../../../outside/secret.txt", 404},
      {"/api/items/" + photo.id + "/attachments/%2e%2e%2f%2e%2e%2foutside/original", 404},
      {"/api/items/" + photo.id + "/attachments/" + attachment + "/..%2f..%2fsecret.txt", 404},
      {"/api/items/" + photo.id + "/attachments/" + makeUUID() + "/original", 404},
      {"/api/items/" + makeUUID() + "/attachments/" + attachment + "/original", 404},
      {"/assets/..%2f..%2foutside%2fsecret.txt", 404},
      {"/api/items/" + photo.id + "/avatar", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Reply reply = board.get(c.path);
    EXPECT_EQ(reply.status, c.status);
    // Applies to error texts too: no reply may quote anything from the file, whatever its status.
    EXPECT_EQ(reply.body.find(secret), std::string::npos);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
  }
}
