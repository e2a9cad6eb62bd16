/*
 * Runs tables of addresses through canonicalURL and postID. The first returns a rewritten address
 * or throws one fixed sentence, while the second returns an optional text, which is empty for
 * addresses that are not posts. Between them the tables fix which parts of an address may change,
 * which must stay exactly as written, and where the limits lie.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capture/CanonicalURL.h"
#include "files/LibraryPaths.h"
#include "support/StowletError.h"

using namespace stowlet;

namespace {

const std::string kIncomplete = "Only complete http and https URLs can be saved.";

// The canonical text, or the failure's sentence.
std::string canonicalOrError(const std::string& address) {
  // Turning the exception into text lets one comparison serve both outcomes, and an unexpected
  // refusal shows its sentence in the failure instead of ending the test.
  try {
    return canonicalURL(address);
  } catch (const StowletError& error) {
    return error.what();
  }
}

}  // namespace

TEST(CanonicalURLTest, NormalisesOnlySchemeHostFragmentAndTrackingItems) {
  // In the first row the scheme and host become lower case, "/A/b/" keeps its case, the two
  // tracking items and the fragment go, and id=7 stays. Tracking names are compared whole, without
  // regard to case and after decoding escapes: utm%5Fsource is dropped, utm_sourcex is kept. A
  // query with no items left loses its "?" as well. Post identifiers may have up to 30 digits;
  // with 31 the address is treated like any other page.
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"HTTPS://Example.COM/A/b/?id=7&UTM_Source=x&fbclid=1#frag", "https://example.com/A/b/?id=7"},
      {"http://a.com/p?utm_source=x&utm_medium=y&utm_campaign=z&utm_term=t&utm_content=c&gclid=g",
       "http://a.com/p"},
      {"http://a.com/p?flag&utm_campaign=z", "http://a.com/p?flag"},
      {"http://a.com/p?b=2&a=1&b=1", "http://a.com/p?b=2&a=1&b=1"},
      {"http://a.com/p?gclid=1&b=2&fbclid=3&a=1", "http://a.com/p?b=2&a=1"},
      // Kept items keep their exact text, escapes and empty items included.
      {"http://a.com/p?q=a%20b+c&x=%2f&Y=%C3%A9", "http://a.com/p?q=a%20b+c&x=%2f&Y=%C3%A9"},
      {"http://a.com/p?a=1&&b=2", "http://a.com/p?a=1&&b=2"},
      {"http://a.com/p?utm_source", "http://a.com/p"},
      {"http://a.com/p?utm%5Fsource=1&k=v", "http://a.com/p?k=v"},
      {"http://a.com/p?utm_sourcex=1", "http://a.com/p?utm_sourcex=1"},
      {"http://a.com/?", "http://a.com/"},
      {"http://a.com/#top", "http://a.com/"},
      {"http://a.com?x=1#", "http://a.com?x=1"},
      {"http://a.com", "http://a.com"},
      // Port, path case, trailing slash, doubled slashes and escapes stay.
      {"HTTP://A.COM:8080/%7Euser//X/", "http://a.com:8080/%7Euser//X/"},
      {"http://a.com:/p", "http://a.com:/p"},
      {"http://[FE80::1]:80/X", "http://[fe80::1]:80/X"},
      {"http://192.168.0.1/x", "http://192.168.0.1/x"},
      // X posts, on every host and with any tail, become one address.
      {"https://x.com/user/status/123", "https://x.com/i/status/123"},
      {"https://www.x.com/user/status/123/photo/1?s=20", "https://x.com/i/status/123"},
      {"https://twitter.com/user/status/123?utm_source=a#m", "https://x.com/i/status/123"},
      {"https://www.twitter.com/i/web/status/123", "https://x.com/i/status/123"},
      {"HTTP://Mobile.Twitter.COM/u/status/123/analytics", "https://x.com/i/status/123"},
      {"https://x.com/user/likes?utm_source=a", "https://x.com/user/likes"},
      {"https://notx.com/user/status/123", "https://notx.com/user/status/123"},
      {"https://x.com/u/status/123456789012345678901234567890",
       "https://x.com/i/status/123456789012345678901234567890"},
      {"https://x.com/u/status/1234567890123456789012345678901",
       "https://x.com/u/status/1234567890123456789012345678901"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(canonicalOrError(c.input), c.expected);
  }
}

TEST(CanonicalURLTest, RefusesAnythingButCompleteWebAddresses) {
  const char* const cases[] = {
      "ftp://a.com/x",
      "mailto:a@b.com",
      "http://user@a.com/",
      "http://user:pw@a.com",
      "http://@a.com/",
      "http://",
      "http:///path",
      "a.com/path",
      "/relative/path",
      "",
      "http://a b.com/",
      "https://a.com/é",
      "javascript:alert(1)",
      "file:///etc/passwd",
      "https://x.com/u/status/1 ",
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(canonicalOrError(input), kIncomplete);
  }
}

TEST(CanonicalURLTest, IsStableUnderRepetition) {
  for (const char* input : {"HTTPS://Example.COM/A?id=7&utm_term=1#f",
                            "https://twitter.com/u/status/9", "http://a.com/p?a=1&&b=2"}) {
    SCOPED_TRACE(input);
    const std::string once = canonicalURL(input);
    // A canonical address must map to itself. Otherwise saving an address that had already been
    // shortened would produce a second form of it, and the two would no longer compare equal.
    EXPECT_EQ(canonicalURL(once), once);
  }
}

TEST(PostIDTest, ReadsTheIdentifierAfterTheFirstStatusComponent) {
  // The search stops at the first "status" component: "/status/1/status/2" gives 1, while
  // "/status/abc/status/2" gives nothing even though a number follows later. The host is compared
  // without case but must match in full, so one that merely begins with x.com does not count.
  // Identifiers stay text because 30 digits do not fit into a 64-bit integer.
  const struct {
    const char* input;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://x.com/u/status/123", "123"},
      {"https://X.COM/u/status/5/photo/1", "5"},
      {"ftp://mobile.twitter.com/u/status/5", "5"},  // the scheme is not looked at
      {"https://x.com/status/1/status/2", "1"},
      {"https://x.com/u/status/abc/status/2", std::nullopt},  // only the first counts
      {"https://x.com/u/Status/5", std::nullopt},
      {"https://x.com/u/status", std::nullopt},
      {"https://x.com/u/status/", std::nullopt},
      {"https://x.com/u/status/12a", std::nullopt},
      {"https://x.com/u/status/-12", std::nullopt},
      {"https://x.com/u/status/123456789012345678901234567890", "123456789012345678901234567890"},
      {"https://x.com/u/status/1234567890123456789012345678901", std::nullopt},
      {"https://example.com/u/status/1", std::nullopt},
      {"https://x.com.evil.net/u/status/1", std::nullopt},
      {"x.com/u/status/1", std::nullopt},  // no host without a scheme
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(postID(c.input), c.expected);
  }
}
