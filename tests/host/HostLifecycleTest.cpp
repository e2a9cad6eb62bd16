// stowlet-host as a real process: the origin check, the library opening, the
// frame rules with their exit statuses and standard-error lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/HostProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using stowlet::test::frame;
using stowlet::test::HostProcess;
using stowlet::test::kAllowedOrigin;
using stowlet::test::lengthHeader;
using stowlet::test::TempDir;

namespace {

// Starts the host as a child process, speaks its length-prefixed JSON protocol over the standard
// streams and judges it by replies, exit status, standard error and the files it leaves. A test
// sends its input, closes it where the host has to see the end, and calls `wait` before it looks
// at the error text or leftover output. Tests that keep the input open show that the host stops on
// its own. Loops start a new process per case over the same library path.
const std::string kPing = R"({"action":"ping"})";
// Compared as text, so key order and spacing count as well as values. The zero counts hold on a
// reused library too, because a ping queues nothing.
const std::string kEmptyPing =
    R"({"ok":true,"status":{"delivered":0,"failed":0,"processing":0,"queued":0},"version":1})";

// GoogleTest builds a new fixture for each test, so libraries are not shared between tests.
// `library` is computed from `dir` and must stay declared after it; it is just a path until a host
// creates the folder.
class HostLifecycleTest : public ::testing::Test {
 protected:
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
};

TEST_F(HostLifecycleTest, EndOfInputBetweenFramesEndsQuietly) {
  {
    // The inner block destroys this host before the second one starts on the same library.
    HostProcess host(dir.path(), library);
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(host.errorText(), "");
    EXPECT_EQ(host.remainingOutput(), "");
  }
  HostProcess host(dir.path(), library);
  EXPECT_EQ(host.ask(kPing), kEmptyPing);
  EXPECT_EQ(host.ask(kPing), kEmptyPing);
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(host.errorText(), "");
  EXPECT_EQ(host.remainingOutput(), "");
  // Opening made the library.
  EXPECT_TRUE(fs::exists(library / "library.sqlite"));
}

TEST_F(HostLifecycleTest, FramingFailuresEndTheRunWithOneLine) {
  struct Case {
    const char* name;
    // Raw bytes, header included where there is one. A std::string can hold the zero bytes that a
    // C string would end at.
    std::string input;
    const char* line;
  };
  // kPing is 17 (0x11) bytes, so the cut headers are the start of its valid header. The explicit
  // lengths 3 and 4 state the byte count; without the 3, the literal would stop at its first zero
  // and repeat the one-byte case. The last case sends 20 of the frame's 21 bytes.
  const Case cases[] = {
      {"one header byte", "\x11", "Truncated native message.\n"},
      {"three header bytes", std::string("\x11\0\0", 3), "Truncated native message.\n"},
      {"zero length", lengthHeader(0) + kPing, "Native capture message is too large.\n"},
      {"one byte over the limit", lengthHeader(1000001) + kPing,
       "Native capture message is too large.\n"},
      {"length of four gigabytes", std::string("\xFF\xFF\xFF\xFF", 4),
       "Native capture message is too large.\n"},
      {"header without body", lengthHeader(17), "Empty native message.\n"},
      {"body one byte short", frame(kPing).substr(0, 4 + kPing.size() - 1),
       "Truncated native message.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess host(dir.path(), library);
    // A message answered first shows the failure ends a serving host.
    EXPECT_EQ(host.ask(kPing), kEmptyPing);
    host.write(c.input);
    // The cut-off cases need this end of input: with the pipe still open, the host would go on
    // waiting for the missing bytes.
    host.closeInput();
    EXPECT_EQ(host.wait(), 1);
    EXPECT_EQ(host.errorText(), c.line);
    EXPECT_EQ(host.remainingOutput(), "");
  }
}

TEST_F(HostLifecycleTest, RefusedLengthIsRefusedBeforeAnyBodyByteIsRead) {
  // The final `true` goes with `unreadInput`; the tests that inspect unread bytes set it.
  HostProcess host(dir.path(), library, {kAllowedOrigin}, true);
  host.write(lengthHeader(1000001) + kPing);
  // The input is still open here, so the exit has to come from the header alone.
  EXPECT_EQ(host.wait(), 1);
  EXPECT_EQ(host.errorText(), "Native capture message is too large.\n");
  EXPECT_EQ(host.unreadInput(), kPing);
}

TEST_F(HostLifecycleTest, ReadsABodyOfExactlyTheLimit) {
  // {"action":"ping","pad":"…"} padded to 1,000,000 bytes.
  const std::string prefix = R"({"action":"ping","pad":")";
  // The prefix is 24 bytes and the closing quote and brace are 2, which leaves 999,974 letters of
  // padding.
  const std::string body = prefix + std::string(1000000 - prefix.size() - 2, 'p') + "\"}";
  // Guards the arithmetic above: a body of another size would not test the boundary.
  ASSERT_EQ(body.size(), 1000000u);
  HostProcess host(dir.path(), library);
  EXPECT_EQ(host.ask(body), kEmptyPing);
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
}

TEST_F(HostLifecycleTest, ReassemblesABodyDeliveredOneBytePerWrite) {
  const std::string wire = frame(kPing);
  HostProcess host(dir.path(), library);
  for (char byte : wire) {
    ASSERT_TRUE(host.write(std::string(1, byte)));
    // The pause gives the host time to see partial reads, inside the four header bytes as well as
    // inside the body.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_EQ(host.receive(), kEmptyPing);
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(host.errorText(), "");
}

TEST_F(HostLifecycleTest, RejectsOriginsThatAreNotExactlyAllowedWithoutReading) {
  const std::string id = STOWLET_EXTENSION_ID;
  // Near misses of the allowed origin: absent, empty, no final slash, two slashes, other letter
  // case, leading space, another id. The last entry has the right origin in second place, so just
  // the first argument may count.
  const std::vector<std::vector<std::string>> rejected = {
      {},
      {""},
      {"chrome-extension://" + id},
      {"chrome-extension://" + id + "//"},
      {"CHROME-EXTENSION://" + id + "/"},
      {" chrome-extension://" + id + "/"},
      {"chrome-extension://" + std::string(32, 'a') + "/"},
      {"--", kAllowedOrigin},
  };
  for (const auto& arguments : rejected) {
    // `front()` on an empty vector is undefined, hence the separate label.
    SCOPED_TRACE(arguments.empty() ? "(no argument)" : arguments.front());
    HostProcess host(dir.path(), library, arguments, true);
    host.send(kPing);
    EXPECT_EQ(host.wait(), 1);
    EXPECT_EQ(host.errorText(), "Stowlet rejected an unrecognized extension origin.\n");
    EXPECT_EQ(host.remainingOutput(), "");
    // The whole frame is left, header included, so the origin is checked before the first read.
    EXPECT_EQ(host.unreadInput(), frame(kPing));
    // Neither the given library nor the home folder of the default one appears, so the check also
    // comes before any opening.
    EXPECT_FALSE(fs::exists(library));
    EXPECT_FALSE(fs::exists(dir / "home"));
  }
}

TEST_F(HostLifecycleTest, AcceptsTheDevelopmentOriginAndIgnoresFurtherArguments) {
  HostProcess host(dir.path(), library,
                   {"chrome-extension://" STOWLET_DEV_EXTENSION_ID "/", "--parent-window=0"});
  EXPECT_EQ(host.ask(kPing), kEmptyPing);
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
}

TEST_F(HostLifecycleTest, UsesTheDefaultLibraryWhenNoPathIsSet) {
  HostProcess host(dir.path(), "");
  EXPECT_EQ(host.ask(kPing), kEmptyPing);
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
  // The default path falls under the test's own `home` folder, so the run does not touch the
  // user's library.
  EXPECT_TRUE(fs::exists(dir / "home/.local/share/Stowlet/Library.stowlet/library.sqlite"));
}

TEST_F(HostLifecycleTest, FailedOpeningAnswersTheWaitingMessageWithItsCauseThenEnds) {
  stowlet::test::writeFile(dir / "occupied", "a file where a folder should be");
  fs::create_directories(dir / "broken/Library.stowlet");
  stowlet::test::writeFile(dir / "broken/Library.stowlet/library.sqlite", std::string(4096, 'x'));
  // Two ways to fail: the parent of the first path is a regular file, and the second holds a
  // database file without an SQLite header.
  const fs::path libraries[] = {dir / "occupied/Library.stowlet", dir / "broken/Library.stowlet"};
  for (const fs::path& broken : libraries) {
    SCOPED_TRACE(broken.string());
    HostProcess host(dir.path(), broken, {kAllowedOrigin}, true);
    host.send(kPing);
    host.send(kPing);  // only the first waiting message is answered
    const std::optional<std::string> answer = host.receive();
    ASSERT_TRUE(answer);
    const nlohmann::json reply = nlohmann::json::parse(*answer);
    EXPECT_EQ(reply.at("ok"), false);
    EXPECT_EQ(reply.at("retry"), true);
    // `ok`, `retry` and `error`, with nothing else beside them.
    EXPECT_EQ(reply.size(), 3u);
    const std::string cause = reply.at("error");
    EXPECT_NE(cause.find(broken.string()), std::string::npos) << cause;
    EXPECT_EQ(host.wait(), 1);
    // Standard error has the same sentence, on one line.
    EXPECT_EQ(host.errorText(), cause + "\n");
    EXPECT_EQ(host.remainingOutput(), "");
    // The second frame stays unread, so the host stopped after one answer although more input was
    // waiting.
    EXPECT_EQ(host.unreadInput(), frame(kPing));
  }
  EXPECT_FALSE(fs::exists(dir / "occupied/Library.stowlet"));
}

TEST_F(HostLifecycleTest, FailedOpeningWithNothingWaitingEndsWithoutAnAnswer) {
  stowlet::test::writeFile(dir / "occupied", "a file where a folder should be");
  HostProcess host(dir.path(), dir / "occupied/Library.stowlet");
  host.closeInput();
  // With no message to answer, the failure shows in the status and on standard error alone.
  EXPECT_EQ(host.wait(), 1);
  EXPECT_NE(host.errorText().find("occupied"), std::string::npos) << host.errorText();
  EXPECT_EQ(host.remainingOutput(), "");
}

TEST_F(HostLifecycleTest, AnAnswerThatCannotBeSentIsFatal) {
  HostProcess host(dir.path(), library);
  EXPECT_EQ(host.ask(kPing), kEmptyPing);
  // With the reading end gone, the next reply fails with EPIPE. Status 1 and the error text
  // require the host to survive SIGPIPE, whose default action would kill it before it could
  // report.
  host.closeOutput();
  host.send(kPing);
  host.closeInput();
  EXPECT_EQ(host.wait(), 1);
  const std::string error = host.errorText();
  EXPECT_NE(error.find("Broken pipe"), std::string::npos) << error;
  // The first newline is the last character, so the text is exactly one line.
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
}

}  // namespace
