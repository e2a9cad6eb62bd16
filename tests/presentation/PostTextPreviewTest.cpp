/*
 * Checks how post text is made ready for display: line ends and outer blanks are tidied, links
 * broken over lines are joined, the text is cut at 8000 characters, and addresses in parentheses
 * after a link, mention or hashtag are dropped where they add nothing. Order matters, since the
 * cut comes before the annotations are looked for. A companion check, isOwnDisplayText, recognises
 * texts that need none of this, and its yes has to agree with displayText.
 */
#include "presentation/PostTextPreview.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace stowlet {
namespace {

struct DisplayCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(PostTextPreview, DisplayTextTable) {
  // A link gives up any address that parses, whatever its host. A mention or hashtag does so only
  // when host and path name the same thing: case is ignored, percent escapes are decoded and the
  // query does not count, so "#Swift" matches /hashtag/swift?src=hashtag_click. The path %FF,
  // which is not UTF-8 once decoded, is compared as written.
  const std::vector<DisplayCase> cases = {
      {"empty", "", ""},
      {"plain text untouched", "Just words, no links.", "Just words, no links."},
      {"line ends normalised", "one\r\ntwo\rthree\nfour", "one\ntwo\nthree\nfour"},
      {"blank lines trimmed at the ends only", "\n\n  \t first\n\n\nlast \n \n", "first\n\n\nlast"},
      // Links: the annotation always goes, whatever it holds.
      {"link loses annotation", "read https://t.co/abc (https://example.com/article) now",
       "read https://t.co/abc now"},
      {"link loses annotation to another host", "https://example.com/a (https://other.org/b)",
       "https://example.com/a"},
      {"link broken in its host, ending in ellipsis line",
       "see https://exam\nple.com/some/long\n… (https://example.com/some/long/path?q=1)",
       "see https://example.com/some/long…"},
      {"broken scheme joined", "go to https://\n  example.com/page today",
       "go to https://example.com/page today"},
      {"broken scheme with tabs and CRLF", "go to http://\t\r\n\texample.com",
       "go to http://example.com"},
      {"broken scheme then annotation", "https://\nt.co/x (https://example.com/x)",
       "https://t.co/x"},
      {"www link loses annotation", "visit www.example.com/path (https://www.example.com/path).",
       "visit www.example.com/path."},
      {"www link broken over lines", "www.exam\nple.com/deep\n… (https://example.com/deep/er)",
       "www.example.com/deep…"},
      {"upper-case scheme in token", "HTTPS://EXAMPLE.COM (https://example.com)",
       "HTTPS://EXAMPLE.COM"},
      // Mentions: only the annotation of that very profile on X goes.
      {"mention of same profile", "thanks @alice (https://x.com/alice)!", "thanks @alice!"},
      {"mention, other letter case", "@Alice_01 (HTTPS://X.COM/alice_01)", "@Alice_01"},
      {"mention on www.x.com", "@bob (https://www.x.com/Bob)", "@bob"},
      {"mention on twitter.com", "@bob (http://twitter.com/bob)", "@bob"},
      {"mention on www.twitter.com", "@bob (https://www.twitter.com/bob)", "@bob"},
      {"mention with spaces and tab before parenthesis", "@bob \t (https://x.com/bob)", "@bob"},
      {"mention of another profile kept", "@alice (https://x.com/bob)",
       "@alice (https://x.com/bob)"},
      {"mention on a host that is not X kept", "@alice (https://example.com/alice)",
       "@alice (https://example.com/alice)"},
      {"mention on mobile.x.com kept", "@alice (https://mobile.x.com/alice)",
       "@alice (https://mobile.x.com/alice)"},
      {"mention with longer path kept", "@alice (https://x.com/alice/status/1)",
       "@alice (https://x.com/alice/status/1)"},
      {"non-ASCII mention", "@Zoë (https://x.com/zo%C3%AB)", "@Zoë"},
      // Hashtags.
      {"hashtag of same tag", "#Swift (https://x.com/hashtag/swift?src=hashtag_click) rocks",
       "#Swift rocks"},
      {"hashtag of other tag kept", "#swift (https://x.com/hashtag/rust)",
       "#swift (https://x.com/hashtag/rust)"},
      {"hashtag without /hashtag/ kept", "#swift (https://x.com/swift)",
       "#swift (https://x.com/swift)"},
      {"non-ASCII hashtag, percent-encoded address",
       "#日本 (https://x.com/hashtag/%E6%97%A5%E6%9C%AC)", "#日本"},
      {"non-ASCII hashtag, case folded after decoding",
       "#ÉTÉ (https://twitter.com/hashtag/%C3%A9t%C3%A9)", "#ÉTÉ"},
      {"undecodable path compared raw", "#%FF (https://x.com/hashtag/%FF)", "#%FF"},
      // Addresses that do not parse keep their annotation.
      {"mention, address with bad escape", "@alice (https://x.com/al%zzice)",
       "@alice (https://x.com/al%zzice)"},
      {"mention, address with a bracket", "@alice (https://[x.com/alice)",
       "@alice (https://[x.com/alice)"},
      {"link, address with a caret", "https://t.co/a (https://example.com/^)",
       "https://t.co/a (https://example.com/^)"},
      {"link, address with raw non-ASCII", "https://t.co/a (https://example.com/é)",
       "https://t.co/a (https://example.com/é)"},
      // Several annotations, rewritten from the last to the first.
      {"several annotations",
       "@a (https://x.com/a) and #b (https://x.com/hashtag/b) and @c (https://x.com/d) and "
       "https://t.co/1 (https://example.com/1)",
       "@a and #b and @c (https://x.com/d) and https://t.co/1"},
      {"annotation without a token kept", "see (https://x.com/alice)", "see (https://x.com/alice)"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PostTextPreview::displayText(c.input), c.expected);
  }
}

TEST(PostTextPreview, CapsAt8000Characters) {
  const std::string combining = "e\xCC\x81";        // one character, two code points
  // Three emoji held together by two zero-width joiners; 8000 of them are 40000 code points, so a
  // limit counted in code points would cut far too early.
  const std::string family = "👨‍👩‍👧";  // one character, five code points
  // 7998 letters, CR LF and "b" make exactly 8000, so nothing is cut; counted apart, CR and LF
  // would make 8001. In the last row the first 8000 characters end in two blanks, which go before
  // the ellipsis is added, leaving 7998 letters.
  const std::vector<DisplayCase> cases = {
      {"8000 ASCII characters", repeated("a", 8000), repeated("a", 8000)},
      {"8001 ASCII characters", repeated("a", 8001), repeated("a", 8000) + "…"},
      {"CR LF counts as one character", repeated("a", 7998) + "\r\nb", repeated("a", 7998) + "\nb"},
      {"8000 combining characters", repeated(combining, 8000), repeated(combining, 8000)},
      {"8001 combining characters", repeated(combining, 8001), repeated(combining, 8000) + "…"},
      {"8001 emoji families", repeated(family, 8001), repeated(family, 8000) + "…"},
      {"8001 malformed bytes, one character each", std::string(8001, '\x80'),
       repeated("\uFFFD", 8000) + "…"},
      {"ellipsis after trimming", repeated("a", 7998) + "  b", repeated("a", 7998) + "…"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PostTextPreview::displayText(c.input), c.expected);
  }
}

TEST(PostTextPreview, CutComesBeforeAnnotations) {
  // An annotation cut in half by the limit stays as text.
  const std::string text = repeated("a", 7980) + " @alice (https://x.com/alice)";
  const std::string shown = PostTextPreview::displayText(text);
  EXPECT_EQ(shown, repeated("a", 7980) + " @alice (https://x.c…");
}

// Texts shaped to make a backtracking matcher rescan the rest of the text
// from every token start; the results are those of the expression.
TEST(PostTextPreview, HostileTextsKeepTheirResults) {
  const std::string annotation = "(https://x.com/a)\n";
  // 1990 pieces of 4 characters make 7960, and with the 18 of the annotation the text stays below
  // 8000. The other inputs keep within that bound too; past it, the cut would change the expected
  // results.
  const std::string www = repeated("www.", 1990);
  const std::string tags = repeated("#a", 3980);
  const std::string lines = repeated("www.a\n", 1320);
  const std::vector<DisplayCase> cases = {
      // Nothing follows the long runs, so nothing matches and nothing changes.
      {"glued www. after an annotation", annotation + www, annotation + www},
      {"glued hashtags after an annotation", annotation + tags, annotation + tags},
      {"glued mentions", annotation + repeated("@a", 3980), annotation + repeated("@a", 3980)},
      {"run-on link lines that never end in an ellipsis", annotation + lines,
       annotation + lines.substr(0, lines.size() - 1)},
      {"unclosed annotation addresses", repeated("#a(http://a", 700), repeated("#a(http://a", 700)},
      // The same runs followed by an annotation: one token, the whole run.
      {"glued www. with an annotation", www + " (https://example.com)", www},
      {"glued hashtags with an annotation", tags + " (https://x.com/hashtag/a)",
       tags + " (https://x.com/hashtag/a)"},
      {"run-on link ending in an ellipsis", lines + "\xE2\x80\xA6 (https://a.example)",
       repeated("www.a", 1320) + "\xE2\x80\xA6"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PostTextPreview::displayText(c.input), c.expected);
  }
}

// A true answer promises that displayText changes nothing, while false may also be given for a
// text that would stay as it is. The "kept annotation" row shows this: a mention keeps an address
// on example.com, yet the answer is false.
TEST(PostTextPreview, TextsKnownToBeTheirOwnDisplayText) {
  struct Case {
    std::string text;
    bool own;
  };
  const Case cases[] = {
      {"", true},
      {"Just words, and a link https://example.com/a (not annotated).", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80\nsecond line", true},
      {repeated("a", 8000), true},
      {repeated("a", 8001), false},
      {" leading blank", false},
      {"trailing line break\n", false},
      {"trailing ideographic space\xE3\x80\x80", false},
      {"carriage\rreturn", false},
      {"broken https://\t\nexample.com", false},
      {"@a (https://x.com/a)", false},
      {"kept annotation @a (HTTP://example.com/b)", false},
      {"invalid \xFF byte", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(PostTextPreview::isOwnDisplayText(c.text), c.own);
    // Compared in this direction only, since a false answer does not say that the text would
    // change.
    if (c.own) {
      EXPECT_EQ(PostTextPreview::displayText(c.text), c.text);
    }
  }
}

TEST(PostTextPreview, SameResultsFromSeveralThreads) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 40; ++i) {
    // Each input mixes an annotation that goes, one that stays because the tag differs, and a
    // broken scheme, and grows with i up to 780 added words, so the threads work on texts of
    // different lengths.
    inputs.push_back("post " + std::to_string(i) + " @user" + std::to_string(i) +
                     " (https://x.com/user" + std::to_string(i) + ") https://\nexample.com/" +
                     std::to_string(i) + " #tag (https://x.com/hashtag/other) " +
                     repeated("word ", i * 20));
  }
  std::vector<std::string> expected;
  for (const std::string& input : inputs) expected.push_back(PostTextPreview::displayText(input));

  // Sized before the threads start: each appends to its own element, so the outer vector must not
  // grow while they run.
  std::vector<std::vector<std::string>> results(6);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (const std::string& input : inputs)
          results[t].push_back(PostTextPreview::displayText(input));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) {
    ASSERT_EQ(result.size(), inputs.size() * 5);
    // Results lie in input order, round after round, so result 47 belongs to input 7 of the second
    // round.
    for (std::size_t i = 0; i < result.size(); ++i)
      EXPECT_EQ(result[i], expected[i % inputs.size()]);
  }
  // Equal results could still be equally wrong, so post 3 is checked by content: its mention's
  // address is gone and its link is joined.
  EXPECT_EQ(expected[3].find("(https://x.com/user3)"), std::string::npos);
  EXPECT_NE(expected[3].find("https://example.com/3"), std::string::npos);
}

}  // namespace
}  // namespace stowlet
