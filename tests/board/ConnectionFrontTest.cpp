// The board's server as a door under load, over real sockets: request heads
// past their bounds, heads that come too slowly, more connections than it
// keeps, many slow clients beside a normal one, and the gate before any
// request detail is read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BoardTestSupport.h"
#include "items/LibraryItem.h"
#include "support/FileDescriptor.h"

using namespace stowlet;
using namespace stowlet::test;
using namespace std::chrono_literals;

namespace {

FileDescriptor connectTo(int port) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ADD_FAILURE() << "no connection";
    socket.reset();
  }
  return socket;
}

// Sends as much of `text` as the server takes; the bytes sent.
std::size_t sendAll(const FileDescriptor& socket, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    pollfd wait{socket.get(), POLLOUT, 0};
    if (::poll(&wait, 1, 3000) <= 0 || (wait.revents & (POLLERR | POLLHUP))) break;
    const ssize_t put =
        ::send(socket.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0 && errno == EAGAIN) continue;
    if (put <= 0) break;
    sent += static_cast<std::size_t>(put);
  }
  return sent;
}

// What the server sends until it closes the connection or `patience` passes
// without a byte; `closed` says which.
std::string readAll(const FileDescriptor& socket, std::chrono::milliseconds patience,
                    bool* closed = nullptr) {
  std::string text;
  if (closed) *closed = false;
  while (true) {
    pollfd wait{socket.get(), POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(patience.count())) <= 0) return text;
    char buffer[4096];
    const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (got <= 0) {
      if (closed) *closed = true;
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

std::string headOf(const BoardHarness& board, const std::string& path,
                   const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: " + board.host() + "\r\nCookie: " + board.cookie() +
         "\r\n" + extra + "\r\n";
}

}  // namespace

TEST(ConnectionFrontTest, HeadsPastTheirBoundsAreRefusedWithTheirStatus) {
  BoardHarness board;
  board.signIn();
  const std::string manyLines = [] {
    std::string lines;
    for (int i = 0; i < 101; ++i) lines += "X-Line-" + std::to_string(i) + ": a\r\n";
    return lines;
  }();
  std::string flood;
  while (flood.size() < 4 * 1024 * 1024) flood += "X-Flood: " + std::string(1000, 'f') + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"four megabytes of header lines", headOf(board, "/api/counts", flood), 431},
      {"a hundred and one headers", headOf(board, "/api/counts", manyLines), 431},
      {"one header line past its bound",
       headOf(board, "/api/counts", "X-Long: " + std::string(9000, 'l') + "\r\n"), 431},
      {"a request line past its bound", headOf(board, "/api/counts?q=" + std::string(9000, 'q')),
       414},
      // Host, Cookie and Connection are three of the hundred.
      {"a hundred headers within the bounds",
       headOf(board, "/api/counts",
              manyLines.substr(manyLines.find("X-Line-4:")) + "Connection: close\r\n"),
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileDescriptor socket = connectTo(board.port());
    sendAll(socket, c.request);
    const std::string answer = readAll(socket, 3000ms);
    EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
  }
  // The board still answers.
  EXPECT_EQ(board.get("/api/counts").status, 200);
}

TEST(ConnectionFrontTest, AHeadThatStallsIsAnswered408AndASilentConnectionIsClosed) {
  FrontLimits limits;
  limits.headTime = 300ms;
  limits.idleTime = 300ms;
  BoardHarness board(limits);
  board.signIn();

  const auto started = std::chrono::steady_clock::now();
  const FileDescriptor stalled = connectTo(board.port());
  sendAll(stalled, "GET /api/counts HTTP/1.1\r\nHost: " + board.host() + "\r\n");
  bool closed = false;
  const std::string answer = readAll(stalled, 5000ms, &closed);
  EXPECT_EQ(statusOf(answer), 408) << answer;
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);

  // A connection that said nothing at all is closed unanswered, as one
  // between requests is: a browser opens them ahead of need.
  const FileDescriptor silent = connectTo(board.port());
  EXPECT_EQ(readAll(silent, 5000ms, &closed), "");
  EXPECT_TRUE(closed);

  // Between requests nothing is owed: the connection just ends.
  const FileDescriptor kept = connectTo(board.port());
  sendAll(kept, headOf(board, "/api/counts"));
  const std::string first = readAll(kept, 2000ms, &closed);
  EXPECT_EQ(statusOf(first), 200) << first;
  EXPECT_TRUE(closed) << "the idle connection stayed open";
  EXPECT_EQ(first.find("408"), std::string::npos) << first;
}

TEST(ConnectionFrontTest, RequestsSentTogetherAreAnsweredInTurnOnOneConnection) {
  BoardHarness board;
  board.signIn();
  const FileDescriptor socket = connectTo(board.port());
  sendAll(socket, headOf(board, "/api/counts") + headOf(board, "/nothing-here") +
                      headOf(board, "/api/counts", "Connection: close\r\n"));
  bool closed = false;
  const std::string answers = readAll(socket, 3000ms, &closed);
  EXPECT_TRUE(closed);
  std::vector<int> statuses;
  for (std::size_t at = answers.find("HTTP/1.1 "); at != std::string::npos;
       at = answers.find("HTTP/1.1 ", at + 1)) {
    statuses.push_back(statusOf(answers.substr(at)));
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 404, 200})) << answers;
}

TEST(ConnectionFrontTest, ABodyLeftUnreadEndsTheConnectionRatherThanPosingAsARequest) {
  BoardHarness board;
  board.signIn();
  // Refused at the gate, its body unread: the request hidden in it is never
  // answered.
  const std::string hidden = headOf(board, "/api/counts");
  const FileDescriptor socket = connectTo(board.port());
  sendAll(socket, "POST /api/inbox/retry HTTP/1.1\r\nHost: " + board.host() +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(hidden.size()) + "\r\n\r\n" + hidden);
  bool closed = false;
  const std::string answers = readAll(socket, 3000ms, &closed);
  EXPECT_EQ(statusOf(answers), 401) << answers;
  EXPECT_EQ(answers.find("HTTP/1.1 ", 1), std::string::npos) << answers;
  EXPECT_TRUE(closed);

  // A body that was read keeps the connection for the next request.
  const FileDescriptor kept = connectTo(board.port());
  sendAll(kept, "POST /api/inbox/retry HTTP/1.1\r\nHost: " + board.host() + "\r\nCookie: " +
                    board.cookie() + "\r\nX-Stowlet-Token: " + board.requestToken() +
                    "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}" +
                    headOf(board, "/api/counts", "Connection: close\r\n"));
  const std::string both = readAll(kept, 3000ms, &closed);
  EXPECT_EQ(statusOf(both), 200) << both;
  EXPECT_NE(both.find("HTTP/1.1 200", 1), std::string::npos) << both;
}

TEST(ConnectionFrontTest, ARequestFollowedByTheEndOfTheClientsSideIsAnswered) {
  BoardHarness board;
  board.signIn();
  const FileDescriptor socket = connectTo(board.port());
  sendAll(socket, headOf(board, "/api/counts"));
  ::shutdown(socket.get(), SHUT_WR);
  bool closed = false;
  EXPECT_EQ(statusOf(readAll(socket, 3000ms, &closed)), 200);
  EXPECT_TRUE(closed);
}

TEST(ConnectionFrontTest, PastTheConnectionBoundNewcomersAre503UntilOthersClose) {
  FrontLimits limits;
  limits.connections = 20;
  BoardHarness board(limits);
  board.signIn();
  ASSERT_EQ(board.connectionBound(), 20u);
  std::vector<FileDescriptor> held;
  for (int i = 0; i < 20; ++i) {
    held.push_back(connectTo(board.port()));
    sendAll(held.back(), "GET / HTTP/1.1\r\n");
  }
  // The front has taken them all once a request through one of them is
  // answered.
  // It stays open: the answer is read without waiting for the end.
  sendAll(held.back(), "Host: " + board.host() + "\r\nCookie: " + board.cookie() + "\r\n\r\n");
  EXPECT_EQ(statusOf(readAll(held.back(), 300ms)), 200);

  const FileDescriptor newcomer = connectTo(board.port());
  sendAll(newcomer, headOf(board, "/api/counts"));
  bool closed = false;
  const std::string refused = readAll(newcomer, 3000ms, &closed);
  EXPECT_EQ(statusOf(refused), 503) << refused;
  EXPECT_TRUE(closed);

  held.clear();
  // Once they are gone the board answers again.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  while (status != 200 && std::chrono::steady_clock::now() < deadline) {
    const FileDescriptor later = connectTo(board.port());
    sendAll(later, headOf(board, "/api/counts", "Connection: close\r\n"));
    status = statusOf(readAll(later, 3000ms));
    if (status != 200) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 200);
}

TEST(ConnectionFrontTest, ANormalClientIsAnsweredWhileManySlowOnesHoldConnections) {
  BoardHarness board;
  board.signIn();
  // More slow clients than the server has workers many times over, each
  // with half a head and a body that never comes.
  std::vector<FileDescriptor> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(connectTo(board.port()));
    sendAll(slow.back(),
            i % 2 == 0 ? std::string("GET /api/counts HTTP/1.1\r\nHost: ") : std::string("G"));
  }
  for (int i = 0; i < 5; ++i) {
    const auto started = std::chrono::steady_clock::now();
    const Reply reply = board.get("/api/counts");
    EXPECT_EQ(reply.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
  // And the slow ones are still open, not cut to make room.
  int open = 0;
  for (const FileDescriptor& socket : slow) {
    pollfd wait{socket.get(), POLLIN, 0};
    if (::poll(&wait, 1, 0) == 0) ++open;
  }
  EXPECT_EQ(open, 200);
}

TEST(ConnectionFrontTest, TheGateAnswersBeforeAnyRangeIsRead) {
  BoardHarness board;
  board.signIn();
  const LibraryItem item = board.addFile("notes", "txt", std::string(1000, 'n'));
  const std::string file =
      "/api/items/" + item.id + "/attachments/" + item.attachments.front().id + "/original";
  struct Case {
    std::string name;
    std::string range;
    BoardHarness::Options options;
    int status;
  };
  const Case cases[] = {
      {"malformed range, no cookie", "bytes=zz-", {.withCookie = false}, 401},
      {"malformed range, foreign host", "bytes=zz-", {.host = "evil.example"}, 421},
      {"malformed range, secret in the address", "nonsense", {.withCookie = false}, 401},
      // Signed in, the routes read it: a range they cannot parse is
      // ignored, one past the end is unsatisfiable.
      {"malformed range, signed in", "bytes=zz-", {}, 200},
      {"range past the end, signed in", "bytes=5000-6000", {}, 416},
      {"good range, no cookie", "bytes=0-9", {.withCookie = false}, 401},
      {"good range, signed in", "bytes=0-9", {}, 206},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness::Options options = c.options;
    options.headers.emplace("Range", c.range);
    const std::string path =
        c.name.find("secret") != std::string::npos ? "/?token=" + std::string(64, 'a') : file;
    const Reply reply = board.send("GET", path, "", options);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 206) {
      EXPECT_EQ(reply.body, std::string(10, 'n'));
    }
  }
}
