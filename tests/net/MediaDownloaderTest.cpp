// Media downloads against a real loopback server. The downloader's policy
// admits that server only; every other private address stays refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "files/LibraryPaths.h"
#include "files/StagingFile.h"
#include "net/HTTPSession.h"
#include "net/MediaDownloader.h"
#include "support/LocalHttpServer.h"
#include "support/StowletError.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

using test::LocalHttpServer;
using test::patternBytes;

// Names the folder below originals that each stored file goes to; expectNothingKept looks into the
// same folder.
constexpr const char* kItemID = "6A1C7D52-0E5B-4C55-9F1A-2B7E3D9C4F10";
// Limits are counted in decimal megabytes: this one is reported as "2 MB" in the failure message.
constexpr std::int64_t kAvatarLimit = 2'000'000;
// The default of the helpers below, far above any body served here, so size plays a part only in
// tests that pass a smaller limit.
constexpr std::int64_t kAttachmentLimit = 250'000'000;

// The message of what `action` throws; empty when it throws nothing.
std::string failureOf(const std::function<void()>& action) {
  // Turns an exception into a string that can be compared. An action that unexpectedly succeeds
  // gives the empty string, which differs from every message the tests expect, so the comparison
  // fails as it should.
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

LocalHttpServer::Handler answer(std::string body, std::string type, int status = 200) {
  // The handler owns its body and type because it runs later, on a server thread, when the
  // arguments of this call are gone. set_content sends the body with its length announced.
  return [body = std::move(body), type = std::move(type), status](const httplib::Request&,
                                                                  httplib::Response& res) {
    res.status = status;
    res.set_content(body, type);
  };
}

// A body sent in chunks without any announced length.
LocalHttpServer::Handler chunked(std::string body, std::string type,
                                 std::size_t chunk = 64 * 1024) {
  return [body = std::move(body), type = std::move(type), chunk](const httplib::Request&,
                                                                 httplib::Response& res) {
    // The provider runs while the response is being written, after the handler has returned, so
    // the inner lambda carries its own copy of the body.
    res.set_chunked_content_provider(
        type, [body, chunk](std::size_t offset, httplib::DataSink& sink) {
          // The offset counts the bytes already sent, and the provider is called again until
          // done() ends the body. An empty body reaches done() on the first call. Returning false
          // instead of true would break the transfer off.
          if (offset < body.size()) {
            sink.write(body.data() + offset, std::min(chunk, body.size() - offset));
          } else {
            sink.done();
          }
          return true;
        });
  };
}

LocalHttpServer::Handler redirect(std::string location, int status = 302) {
  // The location is sent as given, so a test can use a bare path or a full address.
  return [location = std::move(location), status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
    res.set_content("moved", "text/plain");
  };
}

// The order of the members matters: paths lies inside temp, and the policy of the downloader is
// taken from the running server. Destruction goes the other way, so the downloader ends before the
// server, and the temporary folder goes last.
class MediaDownloaderTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  LibraryPaths paths{temp / "Library.stowlet"};
  LocalHttpServer server;
  MediaDownloader downloader{server.admittingPolicy()};

  DownloadedMedia download(const std::string& pathAndQuery, MediaKind kind = MediaKind::image,
                           std::int64_t maxBytes = kAttachmentLimit) {
    return downloader.download(server.url(pathAndQuery), kItemID, kind, paths, maxBytes);
  }

  std::string downloadFailure(const std::string& pathAndQuery, MediaKind kind = MediaKind::image,
                              std::int64_t maxBytes = kAttachmentLimit) {
    // Drops the result and returns the message alone; an empty string means that the download went
    // through.
    return failureOf([&] { download(pathAndQuery, kind, maxBytes); });
  }

  std::vector<fs::path> filesIn(const std::string& relative) const {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception. That is the normal case for the folder of an item that has no originals yet.
    for (const auto& entry : fs::directory_iterator(paths.root() / relative, ec))
      files.push_back(entry.path());
    return files;
  }

  // Checks both places a file could be left in: the staging folder and the originals of the item.
  // It fits only before the first successful download of a test, since a stored original would
  // count as a leftover.
  void expectNothingKept() const {
    EXPECT_TRUE(filesIn("staging").empty());
    EXPECT_TRUE(filesIn(std::string("originals/") + kItemID).empty());
  }
};

TEST_F(MediaDownloaderTest, StoresTheBodyAsAnOriginalOfTheItem) {
  server.get("/photo", answer("0123456789", "image/jpeg"));

  // Asks for a video although the server sends a JPEG. The type of the response decides, so the
  // result below is an image with the extension jpg.
  DownloadedMedia media = download("/photo", MediaKind::video);

  // The stored path is relative to the library root and ends in a fresh upper-case UUID, not in
  // the name from the address; paths.resolve turns it into a real path.
  EXPECT_TRUE(
      std::regex_match(media.path, std::regex(std::string("originals/") + kItemID +
                                              "/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                              "[0-9A-F]{12}\\.jpg")))
      << media.path;
  EXPECT_EQ(media.bytes, 10);
  EXPECT_EQ(media.kind, MediaKind::image);
  EXPECT_EQ(test::readFile(paths.resolve(media.path)), "0123456789");
  EXPECT_TRUE(filesIn("staging").empty());
}

TEST_F(MediaDownloaderTest, SendsOnlyTheUserAgentAndNoStoredState) {
  // The cookie has the path "/", so an HTTP client with a cookie store would send it along to
  // /second.
  server.get("/first", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Set-Cookie", "session=secret; Path=/");
    res.set_header("Location", "/second");
  });
  server.get("/second", answer("GIF89a", "image/gif"));

  download("/first");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both hops are checked, as the redirected request is the one that could carry the cookie.
  for (const auto& request : requests) {
    SCOPED_TRACE(request.target);
    auto agent = request.headers.find("User-Agent");
    ASSERT_NE(agent, request.headers.end());
    EXPECT_EQ(agent->second, "Stowlet/1.0 (personal local archive)");
    EXPECT_EQ(request.headers.count("Cookie"), 0u);
    EXPECT_EQ(request.headers.count("Authorization"), 0u);
  }
}

TEST_F(MediaDownloaderTest, KindAndExtensionFollowTheMIMEType) {
  // Here `expected` is what the caller believes the media to be and `kind` is what must come out.
  // A webp requested as a video, for example, still comes out as an image.
  struct Case {
    const char* mime;
    MediaKind expected;
    const char* extension;
    MediaKind kind;
  };
  // The last row has a subtype that looks like a path. It must not reach the file name: the
  // extension falls back to jpg, and the check of the parent folder below shows that the file
  // stayed with its item.
  const Case cases[] = {
      {"image/jpeg", MediaKind::image, "jpg", MediaKind::image},
      {"image/png", MediaKind::image, "png", MediaKind::image},
      {"image/gif", MediaKind::image, "gif", MediaKind::gif},
      {"image/webp", MediaKind::video, "webp", MediaKind::image},
      {"image/heic", MediaKind::image, "heic", MediaKind::image},
      {"image/heif", MediaKind::image, "heif", MediaKind::image},
      {"image/avif", MediaKind::image, "avif", MediaKind::image},
      {"video/mp4", MediaKind::image, "mp4", MediaKind::video},
      {"video/quicktime", MediaKind::video, "mov", MediaKind::video},
      {"video/webm", MediaKind::image, "webm", MediaKind::video},
      // A GIF that the site plays as a video file is still a GIF.
      {"video/webm", MediaKind::gif, "webm", MediaKind::gif},
      {"video/mp4", MediaKind::gif, "mp4", MediaKind::gif},
      {"IMAGE/PNG; charset=binary", MediaKind::image, "png", MediaKind::image},
      // Not in the table: the shared MIME database decides, aliases included.
      {"image/bmp", MediaKind::image, "bmp", MediaKind::image},
      {"image/tiff", MediaKind::image, "tif", MediaKind::image},
      {"image/jpg", MediaKind::image, "jpg", MediaKind::image},
      {"video/x-matroska", MediaKind::video, "mkv", MediaKind::video},
      // Unknown everywhere: the expected kind picks the extension.
      {"image/x-stowlet-unregistered", MediaKind::image, "jpg", MediaKind::image},
      {"image/x-stowlet-unregistered", MediaKind::video, "mp4", MediaKind::image},
      {"video/x-stowlet-unregistered", MediaKind::video, "mp4", MediaKind::video},
      {"video/x-stowlet-unregistered", MediaKind::image, "jpg", MediaKind::video},
      {"application/octet-stream", MediaKind::video, "mp4", MediaKind::video},
      {"image/../../escape", MediaKind::image, "jpg", MediaKind::image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mime);
    // All cases share one address, so the expectations hold only when the handler registered last
    // is the one that answers.
    server.get("/media", answer("payload", c.mime));
    DownloadedMedia media = download("/media", c.expected);
    // extension() includes the dot, which the table leaves out.
    EXPECT_EQ(fs::path(media.path).extension().string(), std::string(".") + c.extension);
    EXPECT_EQ(media.kind, c.kind);
    EXPECT_EQ(fs::path(media.path).parent_path(), fs::path("originals") / kItemID);
    EXPECT_TRUE(fs::is_regular_file(paths.resolve(media.path)));
  }
}

TEST_F(MediaDownloaderTest, RefusesWhatIsNotAnImageOrVideo) {
  // The generic octet-stream type is refused for an image, a GIF or a plain file, while the table
  // above accepts it when a video is expected. "imagex/png" shows that the type must match up to
  // the slash and not merely begin with "image".
  const std::pair<const char*, MediaKind> cases[] = {
      {"text/html", MediaKind::image},
      {"text/html", MediaKind::video},
      {"application/json", MediaKind::image},
      {"application/octet-stream", MediaKind::image},
      {"application/octet-stream", MediaKind::gif},
      {"application/octet-stream", MediaKind::file},
      {"imagex/png", MediaKind::image},
  };
  for (const auto& [mime, kind] : cases) {
    SCOPED_TRACE(mime);
    server.get("/thing", answer("<html></html>", mime));
    EXPECT_EQ(downloadFailure("/thing", kind), "The source did not return an image or video.");
    // The refused body must leave no trace after any of the cases, so the check is made inside the
    // loop.
    expectNothingKept();
  }
}

TEST_F(MediaDownloaderTest, ErrorStatusesFailWithTheStatus) {
  // Every status here comes with an image type and a body, so the status alone must cause the
  // failure. 304 counts as a failure too, since there is no earlier copy to fall back on.
  const std::pair<int, const char*> cases[] = {
      {404, "Media download failed (HTTP 404)."}, {403, "Media download failed (HTTP 403)."},
      {500, "Media download failed (HTTP 500)."}, {304, "Media download failed (HTTP 304)."},
      {302, "Media download failed (HTTP 302)."},  // a redirect without a Location is final
  };
  for (const auto& [status, message] : cases) {
    SCOPED_TRACE(status);
    server.get("/status", answer("no", "image/jpeg", status));
    EXPECT_EQ(downloadFailure("/status"), message);
    expectNothingKept();
  }
  // An ordinary host has no alternatives: each address was asked once.
  EXPECT_EQ(server.targets().size(), std::size(cases));
}

TEST_F(MediaDownloaderTest, AnnouncedLengthIsCheckedAgainstTheLimitToTheByte) {
  // One byte over the limit and exactly at the limit: the limit itself is still allowed.
  server.get("/over", answer(patternBytes(2'000'001), "image/png"));
  server.get("/exact", answer(patternBytes(2'000'000), "image/png"));

  EXPECT_EQ(downloadFailure("/over", MediaKind::image, kAvatarLimit),
            "Media exceeds the 2 MB download limit.");
  expectNothingKept();
  // The message gives whole megabytes, rounded down: a limit of 1'999'999 bytes is reported as 1
  // MB.
  EXPECT_EQ(downloadFailure("/over", MediaKind::image, 1'999'999),
            "Media exceeds the 1 MB download limit.");

  DownloadedMedia media = download("/exact", MediaKind::image, kAvatarLimit);
  EXPECT_EQ(media.bytes, 2'000'000);
  EXPECT_EQ(fs::file_size(paths.resolve(media.path)), 2'000'000u);
}

TEST_F(MediaDownloaderTest, StreamedLengthIsCheckedWithoutAnAnnouncedLength) {
  const std::string exact = patternBytes(2'000'000);
  // Without an announced length the excess shows only while the bytes are counted on arrival. The
  // message differs from the one for an announced length, so the test also tells which of the two
  // checks stopped the download.
  server.get("/over", chunked(patternBytes(2'000'001), "image/jpeg"));
  server.get("/exact", chunked(exact, "image/jpeg"));

  EXPECT_EQ(downloadFailure("/over", MediaKind::image, kAvatarLimit),
            "Media exceeded the download limit.");
  expectNothingKept();

  DownloadedMedia media = download("/exact", MediaKind::image, kAvatarLimit);
  EXPECT_EQ(media.bytes, 2'000'000);
  // Comparing the whole content, not just the length, also catches pieces that were repeated or
  // swapped.
  EXPECT_EQ(test::readFile(paths.resolve(media.path)), exact);
}

TEST_F(MediaDownloaderTest, ChunkedBodiesArriveWhole) {
  const std::string body = patternBytes(777'777);
  // At 10'000 bytes a piece the body takes 78 writes, the last one of 7'777 bytes, so the end does
  // not fall on a piece boundary.
  server.get("/video", chunked(body, "video/mp4", 10'000));

  DownloadedMedia media = download("/video", MediaKind::video);

  EXPECT_EQ(media.bytes, 777'777);
  EXPECT_EQ(media.kind, MediaKind::video);
  EXPECT_EQ(test::readFile(paths.resolve(media.path)), body);
}

TEST_F(MediaDownloaderTest, AnEmptyBodyIsAFailureAndLeavesNoFile) {
  // Emptiness must be noticed both when a length of zero is announced and when a chunked body ends
  // without a byte.
  server.get("/empty", answer("", "image/jpeg"));
  server.get("/empty-chunked", chunked("", "image/jpeg"));

  EXPECT_EQ(downloadFailure("/empty"), "The downloaded media was empty.");
  expectNothingKept();
  EXPECT_EQ(downloadFailure("/empty-chunked"), "The downloaded media was empty.");
  expectNothingKept();
}

TEST_F(MediaDownloaderTest, FollowsRedirectsTheGuardAccepts) {
  // One hop gives a bare path and the next a full address, so relative and absolute locations are
  // both covered, with a permanent and a temporary status.
  server.get("/start", redirect("/middle", 301));
  server.get("/middle", redirect(server.url("/end"), 307));
  server.get("/end", answer("PNG", "image/png"));

  DownloadedMedia media = download("/start");

  // Three bytes are the body of /end; the redirects themselves carry the five bytes of "moved",
  // which must not be stored.
  EXPECT_EQ(media.bytes, 3);
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/start", "/middle", "/end"}));
}

TEST_F(MediaDownloaderTest, ARedirectToARefusedAddressIsNotFollowed) {
  // The localhost and [::1] targets use the real port of the server, so it is their host that gets
  // them refused. The ftp target names an admitted host and fails on its scheme.
  const std::string targets[] = {
      "http://10.0.0.1/secret.jpg",
      "http://localhost:" + std::to_string(server.port()) + "/end",
      "http://127.0.0.1:1/end",  // a port the policy does not admit
      "http://[::1]:" + std::to_string(server.port()) + "/end",
      "ftp://127.0.0.1/end",
  };
  // A proper image waits at /end, so a redirect followed by mistake to this server would succeed
  // and be noticed.
  server.get("/end", answer("PNG", "image/png"));
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    server.get("/hop", redirect(target, 302));
    // The request list grows through the whole loop, so each case compares with the count just
    // before it: exactly one more request, the one for /hop.
    auto before = server.targets().size();
    // A refused redirect ends as a failure with its own status, as if it had no Location; the
    // message does not mention the refused target.
    EXPECT_EQ(downloadFailure("/hop"), "Media download failed (HTTP 302).");
    auto after = server.targets();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), "/hop");
    expectNothingKept();
  }
}

TEST_F(MediaDownloaderTest, RefusesPrivateAddressesBeforeAnyRequest) {
  EXPECT_EQ(failureOf([&] {
              downloader.download("http://10.0.0.1/a.jpg", kItemID, MediaKind::image, paths,
                                  kAttachmentLimit);
            }),
            "Private network addresses are not downloaded.");
  // The policy admits the server by its numeric address. The name localhost is refused even though
  // it leads to the same machine and port.
  EXPECT_EQ(failureOf([&] {
              downloader.download("http://localhost:" + std::to_string(server.port()) + "/a.jpg",
                                  kItemID, MediaKind::image, paths, kAttachmentLimit);
            }),
            "Private network addresses are not downloaded.");
  // The host is the admitted one here, so the scheme is the reason, and the message speaks of the
  // address as unsupported instead of private.
  EXPECT_EQ(failureOf([&] {
              downloader.download("ftp://127.0.0.1/a.jpg", kItemID, MediaKind::image, paths,
                                  kAttachmentLimit);
            }),
            "This capture URL is not a supported public web address.");
  // The localhost attempt carried the real port of the server, so an empty list shows that the
  // refusal came before any request.
  EXPECT_TRUE(server.targets().empty());
  expectNothingKept();
}

TEST_F(MediaDownloaderTest, TheConnectionItselfIsChecked) {
  // The name resolves to a public address for the guard, but the connection
  // lands on 127.0.0.1, as after a rebinding answer.
  auto policyFor = [&](bool admitLoopback) {
    AddressPolicy policy;
    // Answers every name with a fixed public address and asks no real DNS, so the check made
    // before connecting has nothing to object to.
    policy.resolver = [](const std::string&) {
      return std::vector<ResolvedAddress>{ResolvedAddress::numeric("93.184.216.34")};
    };
    // The form is that of libcurl's connect-to option, host:port:target host:target port. Port 80
    // of the invented name is led to the local server while the address of the request stays
    // unchanged.
    policy.connectTo = {"rebind.example:80:127.0.0.1:" + std::to_string(server.port())};
    if (admitLoopback) policy.admittedAddresses = {"127.0.0.1"};
    return policy;
  };
  server.get("/a.jpg", answer("JPEG", "image/jpeg"));

  MediaDownloader guarded(policyFor(false));
  EXPECT_EQ(failureOf([&] {
              guarded.download("http://rebind.example/a.jpg", kItemID, MediaKind::image, paths,
                               kAttachmentLimit);
            }),
            "Private network addresses are not downloaded.");
  // The server saw no request, so the connected address is checked before anything is sent over
  // the connection.
  EXPECT_TRUE(server.targets().empty());
  expectNothingKept();

  // The same route reaches the server once its address is admitted.
  MediaDownloader admitted(policyFor(true));
  EXPECT_EQ(admitted
                .download("http://rebind.example/a.jpg", kItemID, MediaKind::image, paths,
                          kAttachmentLimit)
                .bytes,
            4);
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/a.jpg"});
}

TEST_F(MediaDownloaderTest, ProxySettingsOfTheEnvironmentAreIgnored) {
  server.get("/a.png", answer("PNG", "image/png"));
  // Nothing listens on port 1: a download through the proxy would fail.
  const char* variables[] = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  // Set before the download begins and unset after it ends; the test's
  // server thread reads no environment.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  for (const char* variable : variables) setenv(variable, "http://127.0.0.1:1", 1);
  // The failure is caught as text so that the variables are removed before anything is judged; an
  // exception leaving the test here would pass them on to later tests.
  std::string failure = failureOf([&] { download("/a.png"); });
  for (const char* variable : variables) unsetenv(variable);  // NOLINT(concurrency-mt-unsafe)
  EXPECT_EQ(failure, "");
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/a.png"});
}

TEST_F(MediaDownloaderTest, CancellationEndsTheTransferAndRemovesTheStagingFile) {
  // Sends 100'000 bytes and then stalls without ending the body, so the download is surely
  // unfinished when it is cancelled.
  server.get("/slow", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("video/mp4",
                                     [this](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) {
                                         std::string first = patternBytes(100'000);
                                         sink.write(first.data(), first.size());
                                         return true;
                                       }
                                       // Hang until the test is over.
                                       server.waitUntilStopping(std::chrono::seconds(30));
                                       return false;
                                     });
  });

  std::stop_source stop;
  auto started = std::chrono::steady_clock::now();
  // The download blocks its caller, so it runs on another thread while this one watches the
  // staging folder and requests the stop.
  auto result = std::async(std::launch::async, [&] {
    return failureOf([&] {
      downloader.download(server.url("/slow"), kItemID, MediaKind::video, paths, kAttachmentLimit,
                          stop.get_token());
    });
  });
  // Wait until part of the body is in the staging file.
  bool streaming = false;
  // Polls every 5 milliseconds for at most 10 seconds, so a download that never starts writing
  // fails the test instead of hanging it.
  while (!streaming && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    for (const auto& file : filesIn("staging")) {
      std::error_code ec;
      if (fs::file_size(file, ec) >= 100'000) streaming = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(streaming);
  auto cancelled = std::chrono::steady_clock::now();
  stop.request_stop();

  // get() waits for the download to end, so the check for leftovers below looks at a finished
  // download.
  EXPECT_EQ(result.get(), "The operation was cancelled.");
  // The server stalls for up to 30 seconds. Staying under two shows that the stop breaks into a
  // transfer that receives nothing, rather than being noticed with the next piece of data.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(2));
  expectNothingKept();
}

TEST_F(MediaDownloaderTest, AStopRequestedBeforehandSendsNothing) {
  server.get("/a.png", answer("PNG", "image/png"));
  std::stop_source stop;
  // The stop comes before the call, so the token is already set when the download first looks at
  // it.
  stop.request_stop();
  EXPECT_THROW(downloader.download(server.url("/a.png"), kItemID, MediaKind::image, paths,
                                   kAttachmentLimit, stop.get_token()),
               CancellationError);
  // The address would have answered with an image, so the empty list shows that the token is
  // checked before the request is sent.
  EXPECT_TRUE(server.targets().empty());
  expectNothingKept();
}

TEST_F(MediaDownloaderTest, ANetworkFailureIsPassedOnAndLeavesNothing) {
  // Admitted, but nothing listens there.
  AddressPolicy policy = server.admittingPolicy();
  // The port has to be admitted, or the policy would refuse the address and the connection would
  // never be tried.
  policy.admittedPorts.push_back(1);
  MediaDownloader unreachable(policy);
  try {
    unreachable.download("http://127.0.0.1:1/a.png", kItemID, MediaKind::image, paths,
                         kAttachmentLimit);
    // Reached only when nothing was thrown. An exception of another type is not caught here and
    // fails the test as well.
    ADD_FAILURE() << "the download succeeded";
  } catch (const NetworkError& error) {
    // The code from libcurl must survive in the exception, so that callers can tell a refused
    // connection from other network failures.
    EXPECT_EQ(error.code(), CURLE_COULDNT_CONNECT);
  }
  expectNothingKept();
}

TEST_F(MediaDownloaderTest, AStagingFolderThatCannotHoldFilesFailsThePreparation) {
  server.get("/a.png", answer("PNG", "image/png"));
  // Puts a plain file where the folder belongs. Creating a file below it then fails for any user,
  // which removing write permission would not ensure for root.
  fs::remove_all(paths.root() / "staging");
  test::writeFile(paths.root() / "staging", "not a folder");
  EXPECT_EQ(downloadFailure("/a.png"), "Could not prepare the download.");
  // The staging file is prepared before the request, so a library that cannot store anything costs
  // no traffic.
  EXPECT_TRUE(server.targets().empty());
}

TEST_F(MediaDownloaderTest, ASweepDuringADownloadLeavesItsStagingFile) {
  // Two signals fix the order: the handler sets `started` when the request arrives and then holds
  // its answer until `release` is set. No sleeping or guessing of times is needed.
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  server.get("/slow.png", [&](const httplib::Request&, httplib::Response& res) {
    // A promise can be set only once, so this handler relies on being called a single time.
    started.set_value();
    released.wait();
    res.set_content(patternBytes(100'000), "image/png");
  });
  std::future<DownloadedMedia> running =
      std::async(std::launch::async, [&] { return download("/slow.png"); });
  started.get_future().wait();
  // The server has not sent a byte of its answer yet, so the staging file exists from before the
  // response.
  ASSERT_EQ(filesIn("staging").size(), 1u);

  // The sweep must tell a file in use from one left behind: it removes nothing, and the file is
  // still there afterwards.
  EXPECT_EQ(sweepStaging(paths).files, 0);
  EXPECT_EQ(filesIn("staging").size(), 1u);
  // Has to come before running.get() below; otherwise the handler would wait for this signal while
  // the test waited for the handler.
  release.set_value();

  const DownloadedMedia media = running.get();
  // The full content shows that the download went on writing to the same file after the sweep.
  EXPECT_EQ(test::readFile(paths.resolve(media.path)), patternBytes(100'000));
  EXPECT_TRUE(filesIn("staging").empty());
}

TEST_F(MediaDownloaderTest, SeveralThreadsDownloadAtOnce) {
  constexpr int kThreads = 4;
  std::vector<std::string> bodies;
  for (int i = 0; i < kThreads; ++i) {
    // Each body is one byte longer than the one before, from 300'000 to 300'003, so a file handed
    // to the wrong thread is noticed by its length alone.
    bodies.push_back(patternBytes(300'000 + static_cast<std::size_t>(i)));
    server.get("/file" + std::to_string(i), chunked(bodies.back(), "image/png", 16'384));
  }
  std::vector<std::future<DownloadedMedia>> downloads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop moves on while the threads run. All of them
    // share the one downloader of the fixture.
    downloads.push_back(std::async(std::launch::async,
                                   [this, i] { return download("/file" + std::to_string(i)); }));
  }
  for (int i = 0; i < kThreads; ++i) {
    DownloadedMedia media = downloads[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(test::readFile(paths.resolve(media.path)), bodies[static_cast<std::size_t>(i)]);
  }
  // Checked after the last get(), when no download can still own a staging file.
  EXPECT_TRUE(filesIn("staging").empty());
}

// The image server of the X service, played by a local HTTPS server that the
// downloader's policy routes the host name to.
class XImageDownloadTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  LibraryPaths paths{temp / "Library.stowlet"};
  LocalHttpServer server{LocalHttpServer::Scheme::https,
                         {std::string(MediaDownloader::xImageHost)}};
  MediaDownloader downloader{server.admittingPolicy({std::string(MediaDownloader::xImageHost)})};

  // Sets the status of each of the three alternatives, in the order in which the downloader is to
  // try them.
  void serveAlternatives(int jpgOrig, int pngOrig, int large) {
    // The alternatives share one path and differ in the query, so a single handler tells them
    // apart by its parameters.
    server.get("/media/ABC123", [=](const httplib::Request& req, httplib::Response& res) {
      std::string format = req.get_param_value("format"), name = req.get_param_value("name");
      // Any other combination gets 400, which ends a download, so a wrongly built query shows up
      // as a different failure instead of passing for a missing picture.
      int status = format == "jpg" && name == "orig"        ? jpgOrig
                   : format == "png" && name == "orig"      ? pngOrig
                   : format == "jpg" && name == "4096x4096" ? large
                                                            : 400;
      res.status = status;
      // The body names the variant, as in "png/orig", so a test can read from the stored file
      // which alternative was used.
      res.set_content(format + "/" + name, format == "png" ? "image/png" : "image/jpeg");
    });
  }

  // This address has its own path, with the extension, and is therefore answered separately from
  // the alternatives.
  static std::string address() {
    return "https://" + std::string(MediaDownloader::xImageHost) + "/media/ABC123.jpg?name=small";
  }
};

TEST_F(XImageDownloadTest, NotFoundMovesOnToTheAlternativesInOrder) {
  server.get("/media/ABC123.jpg", answer("gone", "text/plain", 404));
  // The first alternative is missing and the second answers. The third would answer too, but must
  // not be asked any more.
  serveAlternatives(404, 200, 200);

  DownloadedMedia media =
      downloader.download(address(), kItemID, MediaKind::image, paths, kAttachmentLimit);

  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/media/ABC123.jpg?name=small",
                                                        "/media/ABC123?format=jpg&name=orig",
                                                        "/media/ABC123?format=png&name=orig"}));
  EXPECT_EQ(test::readFile(paths.resolve(media.path)), "png/orig");
  // The address ended in .jpg, but the alternative that answered was a PNG, and the stored
  // extension follows it.
  EXPECT_EQ(fs::path(media.path).extension(), ".png");
}

TEST_F(XImageDownloadTest, TheGivenAddressWinsWhenItAnswers) {
  server.get("/media/ABC123.jpg", answer("small", "image/jpeg"));
  // All alternatives would answer as well, so the single request below shows that they are tried
  // only after a failure.
  serveAlternatives(200, 200, 200);

  DownloadedMedia media =
      downloader.download(address(), kItemID, MediaKind::image, paths, kAttachmentLimit);

  EXPECT_EQ(server.targets(), std::vector<std::string>{"/media/ABC123.jpg?name=small"});
  EXPECT_EQ(test::readFile(paths.resolve(media.path)), "small");
}

TEST_F(XImageDownloadTest, WhenEveryAlternativeIsGoneTheResultIsNotFound) {
  // No handler is registered for the given address itself, so the server answers that one with 404
  // on its own.
  serveAlternatives(404, 404, 404);

  EXPECT_EQ(failureOf([&] {
              downloader.download(address(), kItemID, MediaKind::image, paths, kAttachmentLimit);
            }),
            "Media download failed (HTTP 404).");
  // The given address and its three alternatives, each asked once.
  EXPECT_EQ(server.targets().size(), 4u);
  EXPECT_TRUE(fs::is_empty(paths.root() / "staging"));
}

TEST_F(XImageDownloadTest, AnyOtherFailureEndsTheDownloadAtOnce) {
  // 403 says that the picture is withheld, not that it is missing, so the willing alternatives are
  // left alone.
  server.get("/media/ABC123.jpg", answer("forbidden", "text/plain", 403));
  serveAlternatives(200, 200, 200);

  EXPECT_EQ(failureOf([&] {
              downloader.download(address(), kItemID, MediaKind::image, paths, kAttachmentLimit);
            }),
            "Media download failed (HTTP 403).");
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/media/ABC123.jpg?name=small"});

  // The second half puts the other failure one step later: the given address is gone, and the
  // first alternative answers 500, which also ends the search.
  serveAlternatives(500, 200, 200);
  server.get("/media/ABC123.jpg", answer("gone", "text/plain", 404));
  EXPECT_EQ(failureOf([&] {
              downloader.download(address(), kItemID, MediaKind::image, paths, kAttachmentLimit);
            }),
            "Media download failed (HTTP 500).");
  // One request from the first half and two from the second, as the list is not cleared in
  // between.
  EXPECT_EQ(server.targets().size(), 3u);
}

TEST(MediaDownloaderCandidates, XImageAddressesGainTheirAlternatives) {
  const std::string host(MediaDownloader::xImageHost);
  // Listed in the order of trying, the 4096x4096 variant last. They use https even when the given
  // address does not, as the http case below shows.
  const std::string alternatives[] = {
      "https://" + host + "/media/ABC123?format=jpg&name=orig",
      "https://" + host + "/media/ABC123?format=png&name=orig",
      "https://" + host + "/media/ABC123?format=jpg&name=4096x4096",
  };
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // The given text comes first and unchanged, even when it is no address. Extensions and leading
  // dots are dropped from the name, so "ABC123.png.jpg" and "..ABC123.jpg" both lead to ABC123,
  // while "..." leaves no name and gains nothing. A further path segment, plain or written as %2F,
  // and a host in capitals gain nothing either.
  const Case cases[] = {
      {"https://" + host + "/media/ABC123.jpg?name=small",
       {"https://" + host + "/media/ABC123.jpg?name=small", alternatives[0], alternatives[1],
        alternatives[2]}},
      {"http://" + host + "/media/ABC123",
       {"http://" + host + "/media/ABC123", alternatives[0], alternatives[1], alternatives[2]}},
      {"https://" + host + "/media/ABC123.png.jpg",
       {"https://" + host + "/media/ABC123.png.jpg", alternatives[0], alternatives[1],
        alternatives[2]}},
      {"https://" + host + "/media/..ABC123.jpg",
       {"https://" + host + "/media/..ABC123.jpg", alternatives[0], alternatives[1],
        alternatives[2]}},
      // Already one of the alternatives: it is not repeated.
      {alternatives[1], {alternatives[1], alternatives[0], alternatives[2]}},
      // Not a photo of the image host.
      {"https://" + host + "/profile_images/1/a.jpg",
       {"https://" + host + "/profile_images/1/a.jpg"}},
      {"https://" + host + "/media/", {"https://" + host + "/media/"}},
      {"https://" + host + "/media/...", {"https://" + host + "/media/..."}},
      {"https://" + host + "/media/a/b.jpg", {"https://" + host + "/media/a/b.jpg"}},
      {"https://" + host + "/media/a%2Fb.jpg", {"https://" + host + "/media/a%2Fb.jpg"}},
      {"https://PBS.TWIMG.COM/media/ABC123.jpg", {"https://PBS.TWIMG.COM/media/ABC123.jpg"}},
      {"https://example.com/media/ABC123.jpg", {"https://example.com/media/ABC123.jpg"}},
      {"not an address at all", {"not an address at all"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The lists are compared in order, since the order decides which address is asked first; no
    // server is involved.
    EXPECT_EQ(MediaDownloader::candidates(c.text), c.expected);
  }
}

}  // namespace
}  // namespace stowlet
