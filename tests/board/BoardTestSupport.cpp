/*
 * Runs a board server and a second store over one temporary library, so tests can prepare items
 * directly and look at them over HTTP. Requests go through the longer send, which adds whatever
 * credentials the harness holds at that moment. Those are empty until signIn has stored the cookie
 * and the request token, so tests of signed-in behaviour call it first. The add functions write an
 * item's files before they persist its record, and return the item so that callers can build
 * addresses from its ids.
 */
#include "BoardTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>

#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "support/SampleMedia.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet::test {

// httplib::Headers is a multimap that ignores case, so "set-cookie" would match too. An absent
// header and an empty one both give "", and has() tells them apart.
std::string Reply::header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

// Port 0 lets the system pick a free one. The class declares dir before both pointers, so the
// folder exists before they open it and is removed only after they are gone.
BoardHarness::BoardHarness(const FrontLimits& limits)
    : store_(std::make_unique<LibraryStore>(dir.path() / "library")),
      server_(std::make_unique<BoardServer>(dir.path() / "library", 0, limits)) {
  server_->start();
}

BoardHarness::~BoardHarness() {
  server_->stop();
}

// "?token=" is 7 characters long, so the secret starts 7 past the match and runs to the end of the
// address.
std::string BoardHarness::accessToken() const {
  const std::string address = server_->openingAddress();
  return address.substr(address.find("?token=") + 7);
}

Reply BoardHarness::send(const std::string& method, const std::string& path,
                         const std::string& body) {
  return send(method, path, body, Options{});
}

Reply BoardHarness::send(const std::string& method, const std::string& path,
                         const std::string& body, const Options& options) {
  httplib::Client client("127.0.0.1", port());
  // Both limits are in seconds, so a board that hangs fails the test instead of blocking it.
  client.set_connection_timeout(5);
  client.set_read_timeout(20);
  httplib::Request request;
  request.method = method;
  request.path = path;
  request.headers = options.headers;
  // emplace adds to the multimap and replaces nothing. A different host therefore belongs in
  // options.host, because one in options.headers would be sent beside this one.
  request.headers.emplace("Host", options.host.value_or(host()));
  if (options.withCookie && !cookie_.empty()) request.headers.emplace("Cookie", cookie_);
  if (options.withToken && !requestToken_.empty() && method != "GET" && method != "HEAD") {
    request.headers.emplace("X-Stowlet-Token", requestToken_);
  }
  // POST and PUT carry a content type even with an empty body, so they are not judged for lacking
  // one.
  if (!body.empty() || method == "POST" || method == "PUT") {
    request.body = body;
    request.headers.emplace("Content-Type", options.contentType);
  }
  const httplib::Result result = client.send(request);
  Reply reply;
  // No answer at all counts as a test failure, and the caller gets status 0.
  if (!result) {
    ADD_FAILURE() << method << " " << path << " failed: " << httplib::to_string(result.error());
    return reply;
  }
  reply.status = result->status;
  reply.body = result->body;
  reply.headers = result->headers;
  return reply;
}

// The first request trades the secret for the cookie, and the second needs that cookie to load the
// page holding the token. A failing ASSERT returns only from this function, so the calling test
// continues without credentials.
void BoardHarness::signIn() {
  const Reply exchange = send("GET", "/?token=" + accessToken(), "", Options{.withCookie = false});
  ASSERT_EQ(exchange.status, 200) << exchange.body;
  const std::string setCookie = exchange.header("Set-Cookie");
  // Keeps just the "name=value" part before the first ";", since the attributes after it are not
  // sent back.
  cookie_ = setCookie.substr(0, setCookie.find(';'));
  const Reply page = get("/");
  ASSERT_EQ(page.status, 200) << page.body;
  std::smatch match;
  const std::regex meta(R"re(name="stowlet-request-token" content="([0-9a-f]{64})")re");
  ASSERT_TRUE(std::regex_search(page.body, match, meta)) << page.body;
  requestToken_ = match[1];
}

LibraryItem BoardHarness::addPhoto(const std::string& title, double capturedAt, int width,
                                   int height) {
  std::string slug = title;
  std::replace(slug.begin(), slug.end(), ' ', '-');
  LibraryItem item("image:https://example.com/" + slug + ".jpg", SourceKind::web, title);
  item.capturedAt = capturedAt;
  item.sourceURL = "https://example.com/" + slug;
  Attachment picture(MediaKind::image, AssetRole::original, title + ".jpg",
                     "originals/" + item.id + "/" + makeUUID() + ".jpg", std::nullopt);
  // The thumbnail is named after the attachment's id, while the original has a UUID of its own.
  picture.thumbnailPath = "thumbnails/" + item.id + "/" + picture.id + ".jpg";
  picture.width = width;
  picture.height = height;
  writeJPEG(store_->paths().resolve(*picture.path), width, height);
  // Integer division halves the default 40 × 30 to 20 × 15. A side of 1 would become 0, so sizes
  // start at 2.
  writeJPEG(store_->paths().resolve(*picture.thumbnailPath), width / 2, height / 2);
  // The size is read from the disk because it is not known until the JPEG has been encoded.
  picture.byteCount =
      static_cast<std::int64_t>(fs::file_size(store_->paths().resolve(*picture.path)));
  item.attachments.push_back(picture);
  EXPECT_TRUE(store_->persist(item, true));
  return item;
}

LibraryItem BoardHarness::addFile(const std::string& title, const std::string& extension,
                                  const std::string& bytes, double capturedAt) {
  LibraryItem item("file:" + title, SourceKind::local, title);
  item.capturedAt = capturedAt;
  Attachment file(MediaKind::file, AssetRole::original, title + "." + extension,
                  "originals/" + item.id + "/" + makeUUID() + "." + extension, std::nullopt);
  writeFile(store_->paths().resolve(*file.path), bytes);
  file.byteCount = static_cast<std::int64_t>(bytes.size());
  item.attachments.push_back(file);
  EXPECT_TRUE(store_->persist(item, true));
  return item;
}

LibraryItem BoardHarness::addPost(const std::string& text, double capturedAt) {
  // A new UUID for each call keeps posts with the same text apart.
  LibraryItem item("x:" + makeUUID(), SourceKind::x, "");
  item.capturedAt = capturedAt;
  item.text = text;
  item.author = "Ada Lovelace";
  item.handle = "ada";
  item.publishedAt = "2024-05-01T09:30:00Z";
  EXPECT_TRUE(store_->persist(item, true));
  return item;
}

nlohmann::json jsonOf(const Reply& reply) {
  nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
  if (value.is_discarded()) {
    ADD_FAILURE() << "not JSON: " << reply.body;
    // Looking up a key in this null gives null again, so a caller's comparison fails without an
    // exception.
    return nullptr;
  }
  return value;
}

}  // namespace stowlet::test
