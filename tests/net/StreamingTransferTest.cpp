// The streaming transfer on its own: memory mode, both overflow behaviours,
// the response head handed to the caller's check, and the redirect hops.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/StreamingTransfer.h"
#include "support/LocalHttpServer.h"
#include "support/StowletError.h"
#include "support/TempDir.h"

namespace stowlet {
namespace {

using test::LocalHttpServer;
using test::patternBytes;

class StreamingTransferTest : public ::testing::Test {
 protected:
  LocalHttpServer server;
  HTTPSession session{server.admittingPolicy()};
  std::vector<HTTPResponse> heads;

  StreamingTransfer::Result fetch(const std::string& path, std::int64_t limit,
                                  StreamingTransfer::Overflow overflow) {
    return StreamingTransfer::run(session, HTTPRequest{server.url(path)}, limit,
                                  std::move(overflow), std::nullopt,
                                  [this](const HTTPResponse& head) { heads.push_back(head); });
  }

  void serve(const std::string& path, const std::string& body,
             const std::string& type = "text/plain") {
    server.get(path, [body, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    });
  }
};

TEST_F(StreamingTransferTest, CollectsTheBodyInMemory) {
  const std::string body = patternBytes(123'456);
  serve("/body", body, "Text/Plain; charset=utf-8");

  auto result = fetch("/body", 200'000, StreamingTransfer::Overflow::fail("too long"));

  EXPECT_EQ(result.data, body);
  EXPECT_EQ(result.count, 123'456);
  EXPECT_EQ(result.response.status, 200);
  EXPECT_EQ(result.response.mimeType, "text/plain");
  EXPECT_EQ(result.response.expectedContentLength, 123'456);
  EXPECT_EQ(result.response.url, server.url("/body"));
  ASSERT_EQ(heads.size(), 1u);
}

TEST_F(StreamingTransferTest, OverflowFailsWithItsOwnMessageOrTruncatesAtTheLimit) {
  serve("/hundred", patternBytes(100));

  EXPECT_EQ(fetch("/hundred", 100, StreamingTransfer::Overflow::fail("Too long.")).count, 100);
  try {
    fetch("/hundred", 99, StreamingTransfer::Overflow::fail("Too long."));
    ADD_FAILURE() << "no failure";
  } catch (const StowletError& error) {
    EXPECT_STREQ(error.what(), "Too long.");
  }

  auto cut = fetch("/hundred", 40, StreamingTransfer::Overflow::truncate());
  EXPECT_EQ(cut.data, patternBytes(40));
  EXPECT_EQ(cut.count, 40);
  auto none = fetch("/hundred", 0, StreamingTransfer::Overflow::truncate());
  EXPECT_EQ(none.data, "");
  EXPECT_EQ(none.response.status, 200);
}

TEST_F(StreamingTransferTest, TheCallersCheckEndsTheTransferWithItsOwnError) {
  struct Refused {};
  serve("/page", patternBytes(1000));
  EXPECT_THROW(StreamingTransfer::run(session, HTTPRequest{server.url("/page")}, 10'000,
                                      StreamingTransfer::Overflow::truncate(), std::nullopt,
                                      [](const HTTPResponse&) { throw Refused{}; }),
               Refused);
}

TEST_F(StreamingTransferTest, FollowsAtMostTenRedirects) {
  for (int i = 0; i < 11; ++i) {
    server.get("/r" + std::to_string(i), [i](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/r" + std::to_string(i + 1));
    });
  }
  serve("/r11", "end");

  // Ten hops from /r1 reach the end.
  auto result = fetch("/r1", 100, StreamingTransfer::Overflow::truncate());
  EXPECT_EQ(result.data, "end");
  EXPECT_EQ(result.response.url, server.url("/r11"));
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].url, server.url("/r11"));

  // Eleven are too many, and the eleventh target is never asked.
  auto before = server.targets().size();
  try {
    fetch("/r0", 100, StreamingTransfer::Overflow::truncate());
    ADD_FAILURE() << "no failure";
  } catch (const NetworkError& error) {
    EXPECT_EQ(error.code(), CURLE_TOO_MANY_REDIRECTS);
  }
  auto targets = server.targets();
  EXPECT_EQ(targets.size() - before, 11u);
  EXPECT_EQ(targets.back(), "/r10");
}

TEST_F(StreamingTransferTest, ARefusedRedirectIsTheFinalResponse) {
  server.get("/away", [](const httplib::Request&, httplib::Response& res) {
    res.status = 303;
    res.set_header("Location", "http://192.168.0.1/router");
    res.set_content("see other", "text/plain");
  });

  auto result = fetch("/away", 100, StreamingTransfer::Overflow::truncate());

  EXPECT_EQ(result.response.status, 303);
  EXPECT_EQ(result.response.url, server.url("/away"));
  EXPECT_EQ(result.data, "see other");
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/away"});
}

TEST_F(StreamingTransferTest, ARedirectWhoseCheckFailsIsRefused) {
  AddressPolicy policy = server.admittingPolicy();
  policy.resolver = [](const std::string& name) -> std::vector<ResolvedAddress> {
    if (name == "127.0.0.1") return {ResolvedAddress::numeric(name)};
    throw std::runtime_error("resolver broke");
  };
  HTTPSession breaking(policy);
  server.get("/away", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://broken.example/");
  });

  auto result = StreamingTransfer::run(breaking, HTTPRequest{server.url("/away")}, 100,
                                       StreamingTransfer::Overflow::truncate(), std::nullopt,
                                       [](const HTTPResponse&) {});
  EXPECT_EQ(result.response.status, 302);
}

// The body replaces whatever the destination held, and a destination that
// is not there yet is made; either way it ends private to its owner.
TEST_F(StreamingTransferTest, AFileDestinationHoldsTheBodyAloneWhateverItHeldBefore) {
  const std::string body = patternBytes(5'000);
  serve("/file", body, "video/mp4");
  test::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file yet
  };
  const Case cases[] = {
      {"new file", std::nullopt},
      {"empty file (a staging file made just before)", std::string()},
      {"longer file", patternBytes(20'000) + "left over"},
      {"shorter file", std::string("old")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / "download";
    std::filesystem::remove(file);
    if (c.before) test::writeFile(file, *c.before);
    const auto result = StreamingTransfer::run(session, HTTPRequest{server.url("/file")}, 100'000,
                                               StreamingTransfer::Overflow::fail("too long"), file,
                                               [](const HTTPResponse&) {});
    EXPECT_EQ(result.count, 5'000);
    EXPECT_EQ(result.data, "");
    EXPECT_EQ(test::readFile(file), body);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

}  // namespace
}  // namespace stowlet
