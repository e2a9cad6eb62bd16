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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "database/LibraryStore.h"
#include "support/HeldPort.h"
#include "support/TempDir.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

// Reads from `fd` until `pattern` matches what has come so far or 20 s pass.
std::string readUntil(int fd, const std::regex& pattern) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Ends on a match, at the deadline or at end of file, and returns what was read in each case;
  // the caller has to check for the match itself.
  while (!std::regex_search(text, pattern) && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    // Waiting 200 ms at a time lets the deadline be checked even when the child prints nothing. An
    // interrupted poll is simply tried again.
    if (::poll(&wait, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Tells whether something accepts TCP connections at that address; the connection is closed at
// once.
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

struct Serving {
  pid_t pid = -1;
  int output = -1;
};

// `stowlet serve` over a new library in `dir`, with `dir`/bin first on PATH and
// XDG_RUNTIME_DIR at `dir`/run; its standard output comes to `output`.
Serving startServe(const TempDir& dir, bool open) {
  // The board serves a library that is there; it makes none.
  { LibraryStore made(dir / "library"); }
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return {};
  std::filesystem::create_directories(dir / "run");
  const std::string program = builtExecutable("cli/stowlet").string();
  const std::string library = "STOWLET_LIBRARY_PATH=" + (dir / "library").string();
  const std::string runtime = "XDG_RUNTIME_DIR=" + (dir / "run").string();
  const std::string path = "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    // One thread after fork: nothing else reads the environment meanwhile.
    ::putenv(const_cast<char*>(library.c_str()));  // NOLINT(concurrency-mt-unsafe)
    ::putenv(const_cast<char*>(runtime.c_str()));  // NOLINT(concurrency-mt-unsafe)
    ::putenv(const_cast<char*>(path.c_str()));     // NOLINT(concurrency-mt-unsafe)
    if (open) {
      ::execl(program.c_str(), program.c_str(), "serve", static_cast<char*>(nullptr));
    } else {
      ::execl(program.c_str(), program.c_str(), "serve", "--no-open", static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(output[1]);
  return {child, output[0]};
}

// The port and sign-in file that serve printed.
struct Printed {
  int port = 0;
  std::filesystem::path signIn;
};
Printed readPrinted(int output) {
  const std::regex pattern(
      R"(is at http://127\.0\.0\.1:(\d+)\nOpen it, once, in one browser, from\nfile://(/[^\n]+)\n)");
  const std::string printed = readUntil(output, pattern);
  std::smatch match;
  EXPECT_TRUE(std::regex_search(printed, match, pattern)) << printed;
  if (match.empty()) return {};
  // Nothing secret is printed.
  EXPECT_EQ(printed.find("token"), std::string::npos) << printed;
  return {std::stoi(match[1]), std::string(match[2])};
}

std::string tokenIn(const std::filesystem::path& signIn) {
  std::smatch match;
  const std::string page = readFile(signIn);
  const std::regex address(R"(url=http://127\.0\.0\.1:\d+/\?token=([0-9a-f]{64})\")");
  return std::regex_search(page, match, address) ? std::string(match[1]) : std::string();
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

void stopServe(const Serving& serving) {
  ASSERT_EQ(::kill(serving.pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(serving.pid, &status, 0), serving.pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(readUntil(serving.output, std::regex("stopped")).find("The board has stopped."),
            std::string::npos);
  ::close(serving.output);
}

}  // namespace

TEST(ServeCommandTest, ServesTheLibraryUntilInterrupted) {
  TempDir dir;
  const Serving serving = startServe(dir, false);
  ASSERT_GT(serving.pid, 0);
  const Printed printed = readPrinted(serving.output);
  ASSERT_GT(printed.port, 0);
  const int port = printed.port;
  // Only this user can reach the file that holds the secret.
  EXPECT_EQ(modeOf(printed.signIn), 0600u);
  EXPECT_EQ(modeOf(printed.signIn.parent_path()), 0700u);
  EXPECT_EQ(printed.signIn.parent_path().parent_path(), dir / "run");
  const std::string token = tokenIn(printed.signIn);
  ASSERT_EQ(token.size(), 64u);

  httplib::Client client("127.0.0.1", port);
  EXPECT_EQ(client.Get("/")->status, 401);
  const auto exchange = client.Get("/?token=" + token);
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->status, 200);
  const std::string cookie = exchange->get_header_value("Set-Cookie");
  const auto page = client.Get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("stowlet-request-token"), std::string::npos);
  // Used, the secret opens nothing more, and its file is gone.
  EXPECT_EQ(client.Get("/?token=" + token)->status, 410);
  EXPECT_FALSE(std::filesystem::exists(printed.signIn.parent_path()));

  // Bound to 127.0.0.1 alone: another loopback address finds nobody.
  EXPECT_TRUE(connects("127.0.0.1", port));
  EXPECT_FALSE(connects("127.0.0.2", port));

  stopServe(serving);
  EXPECT_FALSE(connects("127.0.0.1", port));
}

TEST(ServeCommandTest, TheBrowserIsGivenAFileAndTheSecretIsOnNoCommandLine) {
  TempDir dir;
  // A browser opener that records what it was given, and what the command
  // line of the board it came from says.
  writeFile(dir / "bin" / "xdg-open",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "arguments.part").string() +
                "'\ntr '\\0' ' ' < /proc/$PPID/cmdline >> '" + (dir / "arguments.part").string() +
                "'\nmv '" + (dir / "arguments.part").string() + "' '" +
                (dir / "arguments").string() + "'\n");
  std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  const Serving serving = startServe(dir, true);
  ASSERT_GT(serving.pid, 0);
  const Printed printed = readPrinted(serving.output);
  const std::string token = tokenIn(printed.signIn);
  ASSERT_EQ(token.size(), 64u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(dir / "arguments") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string recorded = readFile(dir / "arguments");
  // The opener got the file's path; neither its command line nor the
  // board's holds the secret.
  EXPECT_EQ(recorded.substr(0, recorded.find('\n')), printed.signIn.string());
  EXPECT_NE(recorded.find("serve"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find(token), std::string::npos) << recorded;

  // The file lives until the board stops, however long it goes unused.
  EXPECT_TRUE(std::filesystem::exists(printed.signIn));
  stopServe(serving);
  EXPECT_FALSE(std::filesystem::exists(printed.signIn.parent_path()));
}

TEST(ServeCommandTest, ATakenPortIsOneSentence) {
  TempDir dir;
  // Hold a port, then ask the board for it.
  const HeldPort held;
  const int port = held.port();

  { LibraryStore made(dir / "library"); }
  const std::string command = "STOWLET_LIBRARY_PATH='" + (dir / "library").string() + "' " +
                              builtExecutable("cli/stowlet").string() + " serve --no-open --port " +
                              std::to_string(port) + " 2>'" + (dir / "err").string() + "'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile(dir / "err"),
            "Port " + std::to_string(port) + " is taken; choose another with --port.\n");
}

TEST(ServeCommandTest, AMistypedLibraryOrASecondBoardOnOnePortIsRefused) {
  TempDir dir;
  const Serving serving = startServe(dir, false);
  ASSERT_GT(serving.pid, 0);
  const Printed printed = readPrinted(serving.output);
  ASSERT_GT(printed.port, 0);
  const std::string program = builtExecutable("cli/stowlet").string();
  struct Case {
    std::string library;
    std::string port;
    std::string error;
  };
  const Case cases[] = {
      // A typo in the path would otherwise become a new, empty library.
      {(dir / "libary").string(), "0",
       "No library at " + (dir / "libary").string() +
           "; `stowlet info` creates one there, or set STOWLET_LIBRARY_PATH to the library "
           "you meant.\n"},
      // Two boards on one port would split the browser's requests between them.
      {(dir / "library").string(), std::to_string(printed.port),
       "Port " + std::to_string(printed.port) + " is taken; choose another with --port.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library + " " + c.port);
    const std::string port = c.port == "0" ? std::string() : " --port " + c.port;
    const std::string command = "STOWLET_LIBRARY_PATH='" + c.library + "' timeout 10 " + program +
                                " serve --no-open" + port + " >/dev/null 2>'" +
                                (dir / "err").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(dir / "err"), c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "libary"));
  stopServe(serving);
}
