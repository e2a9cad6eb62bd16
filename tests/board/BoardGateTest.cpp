// The door of `stowlet serve`: secret, cookie, Host, forged changes, and the
// headers every answer carries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "BoardTestSupport.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

// Each test starts a BoardHarness of its own, sends it requests and checks the status, headers and
// body of the Reply. The options given to send() leave out the cookie or the request secret,
// replace the Host or add headers, so a case can be wrong in one chosen respect. Tests that need a
// session call signIn() first; the one about trading the secret makes the exchange by hand. The
// policy below is compared as a whole string, so even a reordered directive on the server fails
// the tests that use it.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "media-src 'self'; connect-src 'self'; frame-src 'self'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";

// With 0 as its start position, rfind can only match at the front of the name, so a result other
// than 0 means the header lacks the prefix. EXPECT lets the loop go on, so each offending header
// is reported with its value.
void expectNoCORS(const Reply& reply) {
  for (const auto& [name, value] : reply.headers) {
    EXPECT_NE(name.rfind("Access-Control-", 0), 0u) << name << ": " << value;
  }
}

}  // namespace

// The order of requests matters, because the secret works once: first the attempts that must not
// spend it, then the exchange, then the replays with and without the new cookie.
TEST(BoardGateTest, SecretIsTradedOnceForAnHttpOnlyStrictCookieAndLeavesTheAddress) {
  BoardHarness board;
  // Neither a probe by HEAD nor a foreign name spends the secret.
  EXPECT_EQ(board.send("HEAD", "/?token=" + board.accessToken(), "", {.withCookie = false}).status,
            401);
  // The secret is right here and only the Host is wrong, so 421 rather than 401 shows which check
  // refused it.
  EXPECT_EQ(board
                .send("GET", "/?token=" + board.accessToken(), "",
                      {.withCookie = false, .host = "evil.example"})
                .status,
            421);
  const Reply exchange =
      board.send("GET", "/?token=" + board.accessToken(), "", {.withCookie = false});
  EXPECT_EQ(exchange.status, 200);
  EXPECT_EQ(exchange.header("Content-Type"), "text/html; charset=utf-8");
  // The page moves on to / itself, so the strict cookie goes along even
  // when the browser came from the sign-in file.
  EXPECT_NE(exchange.body.find(R"(<meta http-equiv="refresh" content="0; url=/">)"),
            std::string::npos);
  // With an icon of its own: a browser asking for /favicon.ico in the
  // moment of moving on logs a failed load.
  EXPECT_NE(exchange.body.find(R"(<link rel="icon" href="data:,">)"), std::string::npos);
  const std::string cookie = exchange.header("Set-Cookie");
  // Browsers share cookies between ports of one host, so the port in the name keeps two boards
  // apart. regex_match has to cover the whole header, so an added attribute such as Domain or
  // Max-Age would fail here too.
  const std::regex expected("stowlet-" + std::to_string(board.port()) +
                            "=([0-9a-f]{64}); Path=/; HttpOnly; SameSite=Strict");
  std::smatch match;
  // A failed match must end the test, since the captured value and the cookie are used further
  // down.
  ASSERT_TRUE(std::regex_match(cookie, match, expected)) << cookie;
  // The cookie holds a secret of its own: the spent one opens nothing.
  EXPECT_NE(match[1], board.accessToken());
  EXPECT_EQ(exchange.header("Cache-Control"), "no-store");

  // Once only, however it is asked again.
  const Reply again =
      board.send("GET", "/?token=" + board.accessToken(), "", {.withCookie = false});
  // A spent secret is answered 410, while one that was never right gets 401, as the "wrong secret"
  // case below shows.
  EXPECT_EQ(again.status, 410);
  EXPECT_EQ(again.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(again.body.find("used already"), std::string::npos);
  EXPECT_FALSE(again.has("Set-Cookie"));
  // The cookie's name is right for this port, so only its value can be the cause of the 401.
  const std::string spentAsCookie =
      "stowlet-" + std::to_string(board.port()) + "=" + board.accessToken();
  EXPECT_EQ(board
                .send("GET", "/api/counts", "",
                      {.withCookie = false, .headers = {{"Cookie", spentAsCookie}}})
                .status,
            401);
  // The browser that used it, opening the file again, is sent on.
  const Reply holder = board.send(
      "GET", "/?token=" + board.accessToken(), "",
      {.withCookie = false, .headers = {{"Cookie", cookie.substr(0, cookie.find(';'))}}});
  // The part before the first semicolon is the name=value pair a browser sends back; the
  // attributes after it stay behind. With that cookie the same spent address gives 200 instead of
  // 410.
  EXPECT_EQ(holder.status, 200);
  EXPECT_FALSE(holder.has("Set-Cookie"));
  // Opening the address again must not end the session: the cookie from the first exchange still
  // reaches the API.
  EXPECT_EQ(
      board
          .send("GET", "/api/counts", "",
                {.withCookie = false, .headers = {{"Cookie", cookie.substr(0, cookie.find(';'))}}})
          .status,
      200);
}

TEST(BoardGateTest, ThePageAfterSigningInHoldsOnlyTheRequestSecret) {
  BoardHarness board;
  board.signIn();
  const Reply page = board.get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  // The page names its script and style sheet; nothing of it is inline.
  EXPECT_NE(page.body.find(R"(<script type="module" src="/assets/app.js"></script>)"),
            std::string::npos);
  // The placeholder must have been replaced before the page was sent.
  EXPECT_EQ(page.body.find("{{REQUEST_TOKEN}}"), std::string::npos);
  // The request secret differs from the cookie's, which scripts cannot read.
  EXPECT_NE(board.requestToken(), board.accessToken());
  EXPECT_EQ(page.body.find(board.accessToken()), std::string::npos);
}

TEST(BoardGateTest, RequestsWithoutTheRightCookieHostOrSecretAreRefused) {
  BoardHarness board;
  board.signIn();
  const std::string port = std::to_string(board.port());
  // Only the name is changed: "stowlet-8123=ab12" would become "stowlet-1=ab12", so a valid value
  // under another port's name has to be refused.
  const std::string otherCookie =
      "stowlet-1=" + board.cookie().substr(board.cookie().find('=') + 1);
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    BoardHarness::Options options;
    int status;
  };
  // Empty options send the cookie, the request secret and the right Host. The last row is the
  // control: the same POST that is refused above without its cookie or secret gets 200, so those
  // refusals come from what was left out. The row with a foreign host and a good secret expects
  // 421, which means the Host check wins over the secret.
  const Case cases[] = {
      {"page without cookie", "GET", "/", {.withCookie = false}, 401},
      {"API without cookie", "GET", "/api/items", {.withCookie = false}, 401},
      {"asset without cookie", "GET", "/assets/app.js", {.withCookie = false}, 401},
      {"change without cookie", "POST", "/api/inbox/retry", {.withCookie = false}, 401},
      {"wrong secret", "GET", "/?token=" + std::string(64, 'a'), {.withCookie = false}, 401},
      {"secret on a change", "POST", "/?token=" + board.accessToken(), {.withCookie = false}, 401},
      {"cookie of another port's board",
       "GET",
       "/api/items",
       {.withCookie = false, .headers = {{"Cookie", otherCookie}}},
       401},
      {"cookie value of the wrong length",
       "GET",
       "/api/items",
       {.withCookie = false, .headers = {{"Cookie", "stowlet-" + port + "=abc"}}},
       401},
      {"foreign name (DNS rebinding)", "GET", "/api/items", {.host = "evil.example:" + port}, 421},
      {"localhost is not the bound address", "GET", "/", {.host = "localhost:" + port}, 421},
      {"another port", "GET", "/", {.host = "127.0.0.1:1"}, 421},
      {"no port", "GET", "/", {.host = "127.0.0.1"}, 421},
      {"foreign host even with the secret",
       "GET",
       "/?token=" + board.accessToken(),
       {.withCookie = false, .host = "evil.example"},
       421},
      {"change without the request secret", "POST", "/api/inbox/retry", {.withToken = false}, 403},
      {"change with the cookie's secret instead",
       "POST",
       "/api/inbox/retry",
       {.withToken = false,
        .headers = {{"X-Stowlet-Token", board.cookie().substr(board.cookie().find('=') + 1)}}},
       403},
      {"delete without the request secret",
       "DELETE",
       "/api/collections/X",
       {.withToken = false},
       403},
      {"change by GET", "GET", "/api/inbox/retry", {}, 403},
      {"import by GET", "GET", "/api/import?name=a.jpg", {}, 403},
      {"bulk action by GET", "GET", "/api/items/actions", {}, 403},
      {"other method", "PATCH", "/api/items", {}, 405},
      {"change with everything right", "POST", "/api/inbox/retry", {}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = board.send(c.method, c.path, c.method == "GET" ? "" : "{}", c.options);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    expectNoCORS(reply);
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    // A page opened in a tab is answered with a page a person can read;
    // the API and every change keep their JSON sentence.
    const bool page = c.method == "GET" && c.path.rfind("/api/", 0) != 0;
    // A page is decided by method and path together: GET / and GET /assets/app.js count as pages,
    // while POST /?token=... and GET /api/items are answered in JSON.
    if (c.status >= 400 && page) {
      EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
      EXPECT_NE(reply.body.find("<h1>"), std::string::npos) << reply.body;
      EXPECT_NE(reply.body.find("stowlet serve"), std::string::npos) << reply.body;
    } else if (c.status >= 400) {
      EXPECT_EQ(reply.header("Content-Type"), "application/json");
      EXPECT_TRUE(jsonOf(reply).contains("error"));
    }
  }
}

TEST(BoardGateTest, EveryAnswerCarriesTheStrictPolicyAndNoCORS) {
  BoardHarness board;
  board.signIn();
  struct Case {
    std::string path;
    std::string contentType;
  };
  // Statuses are not checked here, only headers, so an unknown API path must carry the same ones
  // as the page itself.
  const Case cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/style.css", "text/css; charset=utf-8"},
      {"/assets/icon.svg", "image/svg+xml"},
      {"/api/items", "application/json"},
      {"/api/nothing-here", "application/json"},
      {"/assets/index.html", "application/json"},  // the page only at /, with its secret
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The foreign Origin would bring out a server that answers cross-origin requests with
    // permission headers.
    const Reply reply =
        board.send("GET", c.path, "", {.headers = {{"Origin", "http://evil.example"}}});
    EXPECT_EQ(reply.header("Content-Type"), c.contentType);
    EXPECT_EQ(reply.header("Content-Security-Policy"), kPolicy);
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(reply.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(reply.header("Cross-Origin-Resource-Policy"), "same-origin");
    expectNoCORS(reply);
  }
  // The loop ran signed in; a refusal for want of a cookie must carry the policy as well.
  const Reply refused = board.send("GET", "/", "", {.withCookie = false});
  EXPECT_EQ(refused.header("Content-Security-Policy"), kPolicy);
  EXPECT_EQ(refused.header("X-Content-Type-Options"), "nosniff");

  // A preflight gets no permission either.
  const Reply preflight = board.send(
      "OPTIONS", "/api/items/actions", "",
      {.headers = {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}}});
  // Any refusal will do. Without permission headers in this answer a browser does not send the
  // cross-origin POST at all.
  EXPECT_GE(preflight.status, 400);
  expectNoCORS(preflight);
}

// Both boards run at the same time, so a secret shared between instances would show up as well as
// a fixed one.
TEST(BoardGateTest, EachRunHasItsOwnSecrets) {
  BoardHarness first;
  BoardHarness second;
  EXPECT_NE(first.accessToken(), second.accessToken());
  EXPECT_EQ(first.accessToken().size(), 64u);  // 256 bits in hexadecimal
  first.signIn();
  second.signIn();
  EXPECT_NE(first.requestToken(), second.requestToken());
}
