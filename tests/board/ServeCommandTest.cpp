// `stowlet serve` as the person runs it: prints its address, lets in the
// holder of that address only, listens on 127.0.0.1 alone, stops on Ctrl-C.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

#include "support/TempDir.h"

using namespace stowlet::test;

namespace {

// Reads from `fd` until `pattern` matches what has come so far or 20 s pass.
std::string readUntil(int fd, const std::regex& pattern) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::regex_search(text, pattern) && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

bool connects(const char* address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address, &target.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TEST(ServeCommandTest, ServesTheLibraryUntilInterrupted) {
  TempDir dir;
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const std::string program = builtExecutable("cli/stowlet").string();
  const std::string library = "STOWLET_LIBRARY_PATH=" + (dir / "library").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread after fork
    ::putenv(const_cast<char*>(library.c_str()));
    ::execl(program.c_str(), program.c_str(), "serve", "--no-open", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);

  const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)");
  const std::string printed = readUntil(output[0], address);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(printed, match, address)) << printed;
  const int port = std::stoi(match[1]);
  const std::string token = match[2];

  httplib::Client client("127.0.0.1", port);
  EXPECT_EQ(client.Get("/")->status, 401);
  const auto exchange = client.Get("/?token=" + token);
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->status, 303);
  const std::string cookie = exchange->get_header_value("Set-Cookie");
  const auto page = client.Get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("stowlet-request-token"), std::string::npos);

  // Bound to 127.0.0.1 alone: another loopback address finds nobody.
  EXPECT_TRUE(connects("127.0.0.1", port));
  EXPECT_FALSE(connects("127.0.0.2", port));

  ASSERT_EQ(::kill(child, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(readUntil(output[0], std::regex("stopped")).find("The board has stopped."),
            std::string::npos);
  ::close(output[0]);
  EXPECT_FALSE(connects("127.0.0.1", port));
}

TEST(ServeCommandTest, ATakenPortIsOneSentence) {
  TempDir dir;
  // Hold a port, then ask the board for it.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  const std::string command = "STOWLET_LIBRARY_PATH='" + (dir / "library").string() + "' " +
                              builtExecutable("cli/stowlet").string() + " serve --no-open --port " +
                              std::to_string(port) + " 2>'" + (dir / "err").string() + "'";
  const int status = std::system(command.c_str());
  ::close(holder);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile(dir / "err"),
            "Port " + std::to_string(port) + " is taken; choose another with --port.\n");
}
