// Request heads as their bytes arrive: when they are whole, when they pass
// a bound, and the Range header kept back from the HTTP library.
#include "board/RequestHead.h"

#include <gtest/gtest.h>

#include <string>

using namespace stowlet;

// Each row hands scanHead all the bytes received so far. Rows marked unfinished must be refused
// before their line or head ends, so a sender cannot make the board hold more and more while it
// waits for an empty line.
TEST(RequestHeadTest, AHeadIsWholeAtItsEmptyLineAndRefusedPastItsBounds) {
  const HeadLimits limits{.requestLine = 40, .headerLine = 30, .headBytes = 100, .headerCount = 3};
  struct Case {
    const char* name;
    std::string received;
    HeadState state;
    // Bytes up to and including the empty line, without any body; 0 unless the head is complete.
    std::size_t length;
  };
  // With \r\n the whole head is 16 + 9 + 2 = 27 bytes, with bare \n 15 + 8 + 1 = 24. Four short
  // headers make only 42 bytes, so their count alone refuses them. In the last row every line
  // keeps within 30, but the sum, 107, passes 100.
  const Case cases[] = {
      {"nothing yet", "", HeadState::incomplete, 0},
      {"half a request line", "GET / HT", HeadState::incomplete, 0},
      {"no empty line yet", "GET / HTTP/1.1\r\nHost: a\r\n", HeadState::incomplete, 0},
      {"whole, body after it", "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", HeadState::complete, 27},
      {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\nnext", HeadState::complete, 24},
      {"three headers", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", HeadState::complete, 36},
      {"four headers", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n",
       HeadState::tooLarge, 0},
      {"request line too long, unfinished", "GET /" + std::string(60, 'a'), HeadState::lineTooLong,
       0},
      {"header line too long, unfinished", "GET / HTTP/1.1\r\nX: " + std::string(40, 'x'),
       HeadState::tooLarge, 0},
      {"head too large, unfinished",
       "GET / HTTP/1.1\r\nA: " + std::string(25, 'a') + "\r\nB: " + std::string(25, 'b') +
           "\r\nC: " + std::string(25, 'c') + "\r\nD",
       HeadState::tooLarge, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadScan scan = scanHead(c.received, limits);
    EXPECT_EQ(scan.state, c.state);
    EXPECT_EQ(scan.length, c.length);
  }
}

// takeRangeHeader cuts the Range lines out of the buffer in place and returns their values, joined
// by a comma and a space when there are several.
TEST(RequestHeadTest, RangeHeadersAreTakenFromTheHeadAlone) {
  struct Case {
    const char* name;
    std::string received;
    std::optional<std::string> range;
    // The whole buffer afterwards, including bytes that follow the head.
    std::string rest;
  };
  const Case cases[] = {
      {"none", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", std::nullopt,
       "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"one, any case, spaces trimmed", "GET / HTTP/1.1\r\nrAnGe :  bytes=0-9 \r\nHost: a\r\n\r\n",
       "bytes=0-9", "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"two, joined", "GET / HTTP/1.1\r\nRange: a\r\nHost: a\r\nRange: b\r\n\r\n", "a, b",
       "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"other names kept", "GET / HTTP/1.1\r\nX-Range: a\r\n\r\n", std::nullopt,
       "GET / HTTP/1.1\r\nX-Range: a\r\n\r\n"},
      {"the next request untouched", "GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\nRange: a\r\n\r\n",
       std::nullopt, "GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\nRange: a\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the call edits the buffer and the row is const.
    std::string received = c.received;
    std::size_t length = scanHead(received, {}).length;
    // A length of 0 would mean the row holds no complete head to take from.
    ASSERT_GT(length, 0u);
    EXPECT_EQ(takeRangeHeader(received, length), c.range);
    EXPECT_EQ(received, c.rest);
    // The call must also shorten length to match: in the second row the 21-byte Range line goes,
    // and 48 becomes 27.
    EXPECT_EQ(scanHead(received, {}).length, length);
  }
}

TEST(RequestHeadTest, TheAnnouncedBodyIsKnownOnlyFromOneLengthAndNoTransferEncoding) {
  struct Case {
    const char* name;
    std::string head;
    // 0 means the head surely has no body; nullopt means its size cannot be told from the head, as
    // when two lengths differ or a transfer encoding stands beside a length.
    std::optional<std::uint64_t> body;
  };
  const Case cases[] = {
      {"no body", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0},
      {"a length", "POST / HTTP/1.1\r\ncontent-length: 12\r\n\r\n", 12},
      {"the same length twice", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n",
       3},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
       std::nullopt},
      {"a signed length", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\n", std::nullopt},
      {"chunked", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(announcedBody(c.head), c.body);
  }
}
