// The host's framing driven in-process over pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "NativeHost.h"
#include "support/StowletError.h"

using stowlet::NativeHost;
using stowlet::StowletError;

namespace {

// Drives a NativeHost inside the test program by giving it pipe descriptors in place of the
// standard streams. Tests put bytes into `in` and call the reading methods, or call `respond` and
// take the frame from `out`. A pipe holds a limited amount, so transfers near the message limit
// need a second thread at the other end, or both sides would block. `header` copies the integer as
// it lies in memory, which gives the native byte order that the frames use.
std::string header(std::uint32_t length) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &length, 4);
  return bytes;
}

// Owns both descriptors; -1 marks an end that is closed. Copying is deleted because two owners
// would close the same descriptor twice.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int readEnd() const { return read_; }
  int writeEnd() const { return write_; }
  // Resetting to -1 makes a repeated call, or the destructor afterwards, do nothing. Otherwise it
  // could close an unrelated descriptor that had been given the same number.
  void closeRead() {
    if (read_ >= 0) ::close(read_);
    read_ = -1;
  }
  // Closing the writing end is what lets the reader see end of input once the buffered bytes are
  // gone.
  void closeWrite() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }

  // Loops because a write may take just part of the bytes, and blocks while the pipe is full. It
  // returns void because ASSERT macros need that; a failed assertion leaves this function, not the
  // test that called it.
  void writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(write_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0) << std::generic_category().message(errno);
      done += static_cast<std::size_t>(n);
    }
  }

  // Whatever can be read without waiting.
  std::string drain() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      pollfd fd{read_, POLLIN, 0};
      // A zero timeout returns at once when nothing waits, so this also works while the writing
      // end is open, where a plain read would block.
      if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) return bytes;
      const ssize_t n = ::read(read_, buffer, sizeof buffer);
      if (n <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Exactly `count` bytes, waiting for them.
  std::string readCount(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t held = 0;
    while (held < count) {
      const ssize_t n = ::read(read_, bytes.data() + held, count - held);
      if (n <= 0) break;
      held += static_cast<std::size_t>(n);
    }
    // Cuts the zero filling after an early end, so a short read shows as a shorter string.
    bytes.resize(held);
    return bytes;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

class NativeFramingTest : public ::testing::Test {
 protected:
  // Without this, writing to a pipe with no reader would kill the test program; ignored, the
  // signal gives way to an EPIPE error that the host can report.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  // Feeds `bytes` from another thread, then ends the input.
  void feed(std::string bytes) {
    writer = std::thread([this, bytes = std::move(bytes)] {
      in.writeAll(bytes);
      in.closeWrite();
    });
  }
  void TearDown() override {
    // Destroying a joinable std::thread terminates the program, and the thread still uses `in`, so
    // it must finish before the members go.
    if (writer.joinable()) writer.join();
  }

  Pipe in, out, err;
  // Members are initialized in declaration order, so the pipes must stay above the host that takes
  // their descriptors.
  NativeHost host{in.readEnd(), out.writeEnd(), err.writeEnd()};
  std::thread writer;
};

TEST_F(NativeFramingTest, ReadExactlyOfNothingReadsNothing) {
  in.writeAll("abcdef");
  // A count of zero or less gives an empty string. That differs from nullopt, which means that the
  // input ended before the first byte of a block.
  EXPECT_EQ(host.readExactly(0), std::string());
  EXPECT_EQ(host.readExactly(-5), std::string());
  // Only the bytes asked for are taken; the rest stays for the next block.
  EXPECT_EQ(host.readExactly(4), std::string("abcd"));
  in.closeWrite();
  EXPECT_EQ(host.readExactly(2), std::string("ef"));
  EXPECT_EQ(host.readExactly(1), std::nullopt);
}

TEST_F(NativeFramingTest, ReadExactlyReassemblesPiecesAndRefusesAShortBlock) {
  const std::string body = R"({"action":"ping","note":"sent in pieces"})";
  writer = std::thread([this, body] {
    for (char c : body) {
      in.writeAll(std::string(1, c));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Four bytes, one fewer than the next call asks for: an end inside a block is an error, unlike
    // an end before it.
    in.writeAll("tail");
    in.closeWrite();
  });
  EXPECT_EQ(host.readExactly(static_cast<std::int64_t>(body.size())), body);
  try {
    host.readExactly(5);
    ADD_FAILURE() << "read past the end of input";
  } catch (const StowletError& error) {
    EXPECT_STREQ(error.what(), "Truncated native message.");
  }
}

TEST_F(NativeFramingTest, ReadMessageFollowsTheFrameRules) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> body;  // absent: the input ended between frames
    const char* error;                // when the frame is refused
  };
  // Not JSON, so the test also shows that readMessage returns the body without parsing it.
  const std::string largest(NativeHost::kMaxMessage, 'x');
  const Case cases[] = {
      {"no input", "", std::nullopt, nullptr},
      {"one header byte", "\x05", std::nullopt, "Truncated native message."},
      {"three header bytes", std::string("\x05\0\0", 3), std::nullopt, "Truncated native message."},
      {"zero length", header(0) + "{}", std::nullopt, "Native capture message is too large."},
      {"one too many", header(1000001) + "{}", std::nullopt,
       "Native capture message is too large."},
      {"header only", header(2), std::nullopt, "Empty native message."},
      {"body one short", header(5) + "1234", std::nullopt, "Truncated native message."},
      {"whole body", header(5) + "12345" + "next", std::string("12345"), nullptr},
      {"largest body", header(NativeHost::kMaxMessage) + largest, largest, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a pipe of its own, because closing the writing end cannot be undone.
    Pipe input;
    NativeHost reader(input.readEnd(), out.writeEnd(), err.writeEnd());
    // The largest body does not fit in the pipe's buffer; written from this thread, it would block
    // before the reader started.
    std::thread feeder([&] {
      input.writeAll(c.input);
      input.closeWrite();
    });
    try {
      const auto body = reader.readMessage();
      // Reached when nothing was thrown, so a case that expects an error fails here.
      EXPECT_EQ(c.error, nullptr) << "no failure";
      EXPECT_EQ(body, c.body);
    } catch (const StowletError& error) {
      ASSERT_NE(c.error, nullptr) << error.what();
      EXPECT_STREQ(error.what(), c.error);
    }
    feeder.join();
  }
}

TEST_F(NativeFramingTest, RefusedLengthReadsNoBodyByte) {
  in.writeAll(header(1000001) + "{\"action\":\"ping\"}");
  EXPECT_THROW(host.readMessage(), StowletError);
  EXPECT_EQ(in.drain(), "{\"action\":\"ping\"}");
}

TEST_F(NativeFramingTest, RespondSortsKeysAtEveryLevelWithoutWhitespace) {
  // The keys are given out of order at both levels, so sorted output cannot come from the input
  // order. The time ends in .25, which a double holds exactly, and the slash must come out
  // unescaped.
  host.respond({{"version", 1},
                {"status", {{"queued", 2}, {"delivered", 0}, {"lastReceived", 1712345678.25}}},
                {"ok", true},
                {"path", "a/b"}});
  const std::string body =
      R"({"ok":true,"path":"a/b","status":{"delivered":0,"lastReceived":1712345678.25,"queued":2},"version":1})";
  EXPECT_EQ(out.drain(), header(static_cast<std::uint32_t>(body.size())) + body);
}

TEST_F(NativeFramingTest, RespondPrefixesTheNativeLength) {
  // {"a":"…"} with 292 letters is 300 bytes: 0x012C, little-endian.
  host.respond({{"a", std::string(292, 'z')}});
  const std::string frame = out.drain();
  ASSERT_EQ(frame.size(), 304u);
  // 300 is 1 * 256 + 44, so the low byte 0x2C comes first. The explicit length keeps the zero
  // bytes.
  EXPECT_EQ(frame.substr(0, 4), std::string("\x2C\x01\x00\x00", 4));
}

TEST_F(NativeFramingTest, RespondWritesUpToTheLimitAndNothingBeyond) {
  // {"a":"…"} is 8 bytes around the text.
  const std::string fits(NativeHost::kMaxMessage - 8, 'y');
  std::string frame;
  // `respond` blocks once the pipe is full, so another thread has to empty it meanwhile. `frame`
  // may be read only after the join.
  std::thread reader([&] { frame = out.readCount(4 + NativeHost::kMaxMessage); });
  host.respond({{"a", fits}});
  reader.join();
  EXPECT_EQ(frame, header(NativeHost::kMaxMessage) + R"({"a":")" + fits + "\"}");

  try {
    host.respond({{"a", fits + "y"}});
    ADD_FAILURE() << "sent an oversized response";
  } catch (const StowletError& error) {
    EXPECT_STREQ(error.what(), "Response too large.");
  }
  // Not even a header went out, so the size is checked before the first write.
  EXPECT_EQ(out.drain(), "");
}

TEST_F(NativeFramingTest, RespondSendsTextThatIsNotUTF8AsReplacementCharacters) {
  host.respond({{"error", std::string("bad \xFF byte")}, {"ok", false}});
  // The byte 0xFF never occurs in UTF-8 and becomes the three bytes of U+FFFD. The body grows by
  // two bytes, and the header must count the replaced text.
  const std::string body = "{\"error\":\"bad \xEF\xBF\xBD byte\",\"ok\":false}";
  EXPECT_EQ(out.drain(), header(static_cast<std::uint32_t>(body.size())) + body);
}

TEST_F(NativeFramingTest, RespondPassesOnAWriteError) {
  out.closeRead();
  // The failed write arrives as a system_error, not as the StowletError used for frame rules.
  EXPECT_THROW(host.respond({{"ok", true}}), std::system_error);
}

}  // namespace
