// Link previews: the shallow page reading on its own, and the fetch against a
// loopback server.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/MediaDownloader.h"
#include "support/Graphemes.h"
#include "support/LocalHttpServer.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

using test::LocalHttpServer;

// The last path segment falls away when a relative address is resolved, so "img/a.png" lands under
// /post/ and "../a.png" at the root of the site. The expected image addresses below rest on this
// shape.
constexpr const char* kBase = "https://site.example/post/1";

// Runs the parser alone on a string, with no server and no request. The base matters just for
// image addresses, so tests of other fields leave it at the default.
PagePreview parse(const std::string& html, const std::string& base = kBase) {
  return MediaDownloader::parsePreview(html, base);
}

// The title is picked by rank and not by place in the page: og:title, then twitter:title, then the
// title element.
TEST(ParsePreview, TitleComesFromMetaTagsBeforeTheTitleElement) {
  EXPECT_EQ(parse("<head><title>B</title><meta property=\"og:title\" content=\"A\"></head>").title,
            "A");
  EXPECT_EQ(parse("<head><title>B</title></head>").title, "B");
  EXPECT_EQ(parse("<title>B</title><meta name=\"twitter:title\" content=\"T\">").title, "T");
  // The twitter tag stands first here, so a reader that took the first title it met would yield
  // "T".
  EXPECT_EQ(
      parse("<meta name=\"twitter:title\" content=\"T\"><meta property=\"og:title\" content=\"O\">")
          .title,
      "O");
  // An empty value is present and hides the title element.
  EXPECT_EQ(parse("<title>B</title><meta property=\"og:title\" content=\"\">").title, "");
  // Compares the whole preview, so title, description and image must all be unset, not just empty.
  EXPECT_EQ(parse("<p>no head at all</p>"), PagePreview{});
}

// A meta tag or title that a comment, a script's string, a style sheet or a
// text field holds is text of the page, not its own markup.
TEST(ParsePreview, OnlyThePagesOwnMarkupIsRead) {
  // The two tags differ in their content alone, so the resulting title tells which of them was
  // read.
  const std::string real = "<meta property=\"og:title\" content=\"Real\">";
  const std::string fake = "<meta property=\"og:title\" content=\"Fake\">";
  const struct {
    const char* where;
    std::string page;
    // nullopt stands for a page without a title, which is not the same as a title that is present
    // but empty.
    std::optional<std::string> title;
  } cases[] = {
      {"comment", "<!-- " + fake + " -->" + real, "Real"},
      {"script string", "<script>var s = '" + fake + "';</script>" + real, "Real"},
      {"script in capitals", "<SCRIPT type=module>x='" + fake + "'</SCRIPT >" + real, "Real"},
      {"style", "<style>/* " + fake + " */</style>" + real, "Real"},
      {"textarea", "<textarea name=t>" + fake + "</textarea>" + real, "Real"},
      {"title text", "<title>" + fake + "</title>" + real, "Real"},
      {"noscript is markup", "<noscript>" + real + "</noscript>", "Real"},
      {"only in a comment", "<!--" + fake + "--><title>Page</title>", "Page"},
      {"an unclosed comment runs to the end", "<title>Page</title><!-- " + fake, "Page"},
      {"an unclosed script runs to the end", "<title>Page</title><script>" + fake, "Page"},
      {"title in a comment", "<!-- <title>Fake</title> --><title>Page</title>", "Page"},
      {"title in a script", "<script>'<title>Fake</title>'</script><title>Page</title>", "Page"},
      {"title only in a textarea", "<textarea><title>Fake</title></textarea>", std::nullopt},
      {"after a closed comment", "<!-- a --> " + real + "<!-- " + fake + " -->", "Real"},
      {"a lone < is text", "a < b " + real, "Real"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(parse(c.page).title, c.title);
  }
  // A title keeps no control character but its line breaks and tabs,
  // however the page wrote it.
  EXPECT_EQ(parse("<title>\x1b[2JTwo\nlines\x07\xc2\x9b</title>").title, "[2JTwo\nlines");
  // The literal is split after \x07 because a hex escape takes in every hex digit that follows;
  // joined, "\x07c" would be the single character 0x7C.
  EXPECT_EQ(parse("<meta property=\"og:title\" content=\"a\x1b]0;b\x07"
                  "c\">")
                .title,
            "a]0;bc");
  // The other keys are read the same way.
  const PagePreview hidden = parse(
      "<!-- <meta property=\"og:image\" content=\"https://cdn.example/x.png\">"
      "<meta name=\"description\" content=\"hidden\"> -->");
  EXPECT_EQ(hidden.imageURL, std::nullopt);
  EXPECT_EQ(hidden.description, std::nullopt);
}

// Case is ignored in the tag name, in the attribute names and in the key the attribute holds. A
// content value keeps its case, its line breaks and whatever its entities decode to.
TEST(ParsePreview, TagsAndAttributesMatchInAnyCaseAndQuote) {
  PagePreview preview = parse("<META NAME=\"Description\" CONTENT='x &amp; y'>");
  EXPECT_EQ(preview.description, "x & y");
  EXPECT_EQ(parse("<meta property=\"OG:Title\" content=\"Mixed\">").title, "Mixed");
  // White space may stand on either side of "=", the two quote kinds may mix within a tag, and
  // content may come before the key it belongs to.
  EXPECT_EQ(parse("<meta content = \"first\" property= 'og:title' >").title, "first");
  EXPECT_EQ(parse("<meta\n  property=\"og:description\"\n  content=\"two\nlines\"\n>").description,
            "two\nlines");
}

// Each field has its own ranking: og:image:secure_url beats og:image and twitter:image, and
// og:description beats description. The lower keys still serve when they stand alone.
TEST(ParsePreview, LookupOrderAndRepeatedKeys) {
  const std::string page =
      "<meta name=\"twitter:image\" content=\"https://cdn.example/t.png\">"
      "<meta property=\"og:image\" content=\"https://cdn.example/o.png\">"
      "<meta property=\"og:image:secure_url\" content=\"https://cdn.example/s.png\">"
      "<meta name=\"description\" content=\"plain\">"
      "<meta property=\"og:description\" content=\"open graph\">";
  PagePreview preview = parse(page);
  EXPECT_EQ(preview.imageURL, "https://cdn.example/s.png");
  EXPECT_EQ(preview.description, "open graph");
  EXPECT_EQ(parse("<meta name=\"twitter:image\" content=\"https://cdn.example/t.png\">").imageURL,
            "https://cdn.example/t.png");
  EXPECT_EQ(parse("<meta name=\"description\" content=\"plain\">").description, "plain");

  // A later tag replaces an earlier one; property wins over name; tags
  // without a key or without content are skipped.
  EXPECT_EQ(parse("<meta property=\"og:title\" content=\"one\"><meta property=\"og:title\" "
                  "content=\"two\">")
                .title,
            "two");
  // One tag fills one key. Since property is taken, the name beside it is ignored and the
  // description stays unset.
  EXPECT_EQ(parse("<meta property=\"og:title\" name=\"description\" content=\"both\">"),
            (PagePreview{"both", std::nullopt, std::nullopt}));
  // The second tag has no content attribute, so it is skipped and does not clear the value already
  // found. An empty content would count as a value.
  EXPECT_EQ(
      parse("<meta property=\"og:title\" content=\"kept\"><meta property=\"og:title\">").title,
      "kept");
  EXPECT_EQ(parse("<meta content=\"orphan\"><meta charset=\"utf-8\">"), PagePreview{});
  // Within a single tag, too, the last of two equal attributes wins.
  EXPECT_EQ(parse("<meta property=\"og:title\" content=\"a\" content=\"b\">").title, "b");
}

// The base lends whatever the address lacks: "//cdn.example/a.png" takes just the scheme,
// "/img/a.png" the scheme and host. An address with a raw space gives no image, and neither does
// an empty one, which by the usual rules would resolve to the page itself.
TEST(ParsePreview, ImageAddressesAreResolvedAgainstTheBase) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/img/a.png", "https://site.example/img/a.png"},
      {"img/a.png", "https://site.example/post/img/a.png"},
      {"../a.png?x=1", "https://site.example/a.png?x=1"},
      {"//cdn.example/a.png", "https://cdn.example/a.png"},
      {"http://other.example/a.png", "http://other.example/a.png"},
      {"https://site.example/a b.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(
        parse(std::string("<meta property=\"og:image\" content=\"") + content + "\">").imageURL,
        expected);
  }
}

// Entities are decoded once, so "&amp;lt;" ends as the text "&lt;" and not as "<"; "&copy;" is
// left as written. Trimming takes the ideographic space at the end but leaves inner line breaks
// and indents alone.
TEST(ParsePreview, EntitiesAndSurroundingWhiteSpace) {
  PagePreview preview = parse(
      "<title>\n   &lt;b&gt; &quot;q&quot; &#39;s&#39; a&nbsp;b &amp;lt; &copy;\n  second "
      "line\u3000\n</title>");
  EXPECT_EQ(preview.title, "<b> \"q\" 's' a b &lt; &copy;\n  second line");
  // The leading "&nbsp;" goes as well, so trimming has to come after decoding.
  EXPECT_EQ(parse("<meta property=\"og:description\" content=\"  &nbsp;padded\t\">").description,
            "padded");
}

TEST(ParsePreview, LongTextIsCutInUserPerceivedCharacters) {
  std::string accented;
  for (int i = 0; i < 5'000; ++i) accented += "e\xCC\x81";  // e + combining acute: one character
  PagePreview preview = parse("<title>" + accented + "</title>");
  ASSERT_TRUE(preview.title);
  EXPECT_EQ(graphemeCount(*preview.title), 4'000u);
  // Each character is one byte of "e" and two of the accent, so 4,000 of them make 12,000 bytes. A
  // limit counted in code points would keep just 2,000 characters.
  EXPECT_EQ(preview.title->size(), 4'000u * 3);

  // Descriptions have a limit of their own, 200,000 characters against 4,000 for titles.
  std::string description(250'000, 'd');
  preview = parse("<meta name=\"description\" content=\"" + description + "\">");
  ASSERT_TRUE(preview.description);
  EXPECT_EQ(preview.description->size(), 200'000u);

  // A text of exactly the limit is kept whole.
  EXPECT_EQ(parse("<meta property=\"og:title\" content=\"" + std::string(4'000, 't') + "\">")
                .title->size(),
            4'000u);
}

TEST(ParsePreview, InvalidUTF8BecomesTheReplacementCharacter) {
  // E9 opens a three-byte sequence, but "<" follows it. That byte alone is replaced, and
  // "</title>" must still be seen as the closing tag.
  EXPECT_EQ(parse("<title>caf\xE9</title>").title, "caf\xEF\xBF\xBD");
}

// Reserves the full size first, so building the large pages below does not reallocate along the
// way.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Pages shaped to make a backtracking matcher retry the rest of the page from
// every position; what they yield is fixed by the expressions alone.
TEST(ParsePreview, HostilePagesYieldWhatTheExpressionsFind) {
  // Unclosed title elements: with no "</title>" anywhere there is no title;
  // with one at the end, the first element runs up to it.
  const std::string titles = repeated("<title>", 20'000);
  EXPECT_EQ(parse(titles), PagePreview{});
  // The text starts after the first "<title>", at index 7. The other 19,999 openings are its
  // content, 139,993 characters, of which the first 4,000 remain.
  EXPECT_EQ(parse(titles + "</TITLE>").title, titles.substr(7, 4'000));
  // The opening tag runs to the first ">", so all the repeated "<title" pieces lie inside it and
  // the text is just "T".
  EXPECT_EQ(parse("<title " + repeated("<title", 20'000) + ">T</title>").title, "T");
  // A title element filling a whole page is read whole, then cut.
  EXPECT_EQ(parse("<title>" + std::string(1'999'000, 't') + "</title>").title,
            std::string(4'000, 't'));

  // One meta tag holding an 8,000-character name that leads nowhere, or one
  // whose quote never closes: the other attributes are still read.
  const std::string token(8'000, 'x');
  EXPECT_EQ(parse("<meta name=\"description\" " + token + " content=\"kept\">").description,
            "kept");
  EXPECT_EQ(parse("<meta property=\"og:title\" content=\"t\" " + token + "=\"open>").title, "t");
  // The number of stray quotes is odd, so they cannot all pair up and one stays open to the end of
  // the tag.
  EXPECT_EQ(
      parse("<meta content='d' name='description' " + repeated("a='", 3'999) + ">").description,
      "d");

  // Unclosed meta tags after the last ">" are no tags at all.
  EXPECT_EQ(parse("<title>T</title>" + repeated("<meta ", 50'000)),
            (PagePreview{"T", std::nullopt, std::nullopt}));
  // The same run of openings with a ">" at last: the first "<meta" reaches to it, and the others
  // are stray text within that one tag.
  EXPECT_EQ(parse(repeated("<meta ", 50'000) + "name=\"description\" content=\"all one tag\">")
                .description,
            "all one tag");

  // A page of nothing but meta tags is read to its last tag.
  EXPECT_EQ(parse(repeated("<meta name=\"description\" content=\"d\">", 52'000) +
                  "<meta name=\"description\" content=\"last\">")
                .description,
            "last");

  // A description made of entities, decoded whole and then cut.
  const PagePreview entities =
      parse("<meta name=\"description\" content=\"" + repeated("&quot;", 300'000) + "\">");
  // The 1,800,000 characters of entities decode to 300,000 quotes, then cut to 200,000. Cutting
  // first would leave 33,333 quotes and a broken "&q".
  EXPECT_EQ(entities.description, std::string(200'000, '"'));
}

// Fetches go through a real HTTP exchange with a local server. A test registers its routes first,
// then calls preview() and checks the result or the error text.
class PagePreviewFetchTest : public ::testing::Test {
 protected:
  // Must stay declared before downloader: members are initialized in order of declaration, and the
  // downloader takes its policy from the server.
  LocalHttpServer server;
  MediaDownloader downloader{server.admittingPolicy()};

  // Returns the message of the error that preview() throws, or "" if it succeeds, so an address
  // wrongly accepted fails the comparison with the expected message.
  std::string failure(const std::string& text) {
    try {
      downloader.preview(text);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
};

TEST_F(PagePreviewFetchTest, ReadsThePageAndResolvesAgainstItsAddress) {
  server.get("/post/1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<title>Post</title><meta property=\"og:image\" content=\"/img/a.png\">",
                    "text/html; charset=utf-8");
  });

  PagePreview preview = downloader.preview(server.url("/post/1"));

  EXPECT_EQ(preview.title, "Post");
  EXPECT_EQ(preview.imageURL, server.url("/img/a.png"));
  auto requests = server.requests();
  // One request means the image was resolved but not fetched. The assertion also ends the test
  // before requests[0] could be read from an empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.find("User-Agent")->second, "Stowlet/1.0 (personal local archive)");
}

TEST_F(PagePreviewFetchTest, ARedirectMakesTheFinalAddressTheBase) {
  server.get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "/new/page");
  });
  server.get("/new/page", [](const httplib::Request&, httplib::Response& res) {
    // The image address has no leading slash, so it tells the bases apart: /new/page gives
    // /new/img.png, while /old would give /img.png. XHTML is accepted like HTML.
    res.set_content("<meta property=\"og:image\" content=\"img.png\">", "application/xhtml+xml");
  });

  EXPECT_EQ(downloader.preview(server.url("/old")).imageURL, server.url("/new/img.png"));
}

TEST_F(PagePreviewFetchTest, ALongPageIsCutAtTwoMillionBytes) {
  // 3 MB of page with tags placed around the cut at 2,000,000 bytes.
  auto page = [](std::initializer_list<std::pair<std::size_t, std::string>> tags) {
    std::string text(3'000'000, ' ');
    // Each tag overwrites as many spaces as it is long, so the page keeps its size and the later
    // offsets stay exact.
    for (const auto& [at, tag] : tags) text.replace(at, tag.size(), tag);
    return text;
  };
  const std::string early = "<meta property=\"og:title\" content=\"Early\">";
  const std::string endsAtCut = "<meta property=\"og:image\" content=\"/at-cut.png\">";
  const std::string late = "<meta property=\"og:description\" content=\"Late\">";
  const std::string crossing = "<meta name=\"description\" content=\"across\">";
  server.get("/long", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        page({{0, early}, {2'000'000 - endsAtCut.size(), endsAtCut}, {2'500'000, late}}),
        "text/html");
  });
  // The tag starts 20 bytes before the cut, which leaves "<meta name="descript" with no ">" after
  // it. That is no tag, so no half-read description may appear.
  server.get("/crossing", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page({{0, early}, {2'000'000 - 20, crossing}}), "text/html");
  });

  PagePreview preview = downloader.preview(server.url("/long"));
  EXPECT_EQ(preview.title, "Early");
  // The last byte of this tag is the last one kept, so a cut even one byte earlier would lose the
  // image.
  EXPECT_EQ(preview.imageURL, server.url("/at-cut.png"));
  EXPECT_EQ(preview.description, std::nullopt);

  preview = downloader.preview(server.url("/crossing"));
  EXPECT_EQ(preview.title, "Early");
  EXPECT_EQ(preview.description, std::nullopt);
}

TEST_F(PagePreviewFetchTest, APageOfUnknownLengthIsCutToo) {
  // The title lies at the start and the description past 2,500,000 bytes, well beyond the cut.
  std::string body = "<title>Chunked</title>" + std::string(2'500'000, ' ') +
                     "<meta name=\"description\" content=\"x\">";
  server.get("/chunked", [body](const httplib::Request&, httplib::Response& res) {
    // A chunked response announces no length, so the limit has to be kept by counting the bytes as
    // they arrive.
    res.set_chunked_content_provider(
        "text/html", [body](std::size_t offset, httplib::DataSink& sink) {
          // The provider is called again and again with the offset reached so far. It sends at
          // most 65,536 bytes a time, then calls done() to end the body; returning true keeps the
          // transfer going.
          if (offset < body.size()) {
            sink.write(body.data() + offset, std::min<std::size_t>(65'536, body.size() - offset));
          } else {
            sink.done();
          }
          return true;
        });
  });

  PagePreview preview = downloader.preview(server.url("/chunked"));
  EXPECT_EQ(preview.title, "Chunked");
  EXPECT_EQ(preview.description, std::nullopt);
}

// A wrong content type or an error status is enough for refusal, even though each body holds a
// title that could be read.
TEST_F(PagePreviewFetchTest, OnlyHTMLPagesAreRead) {
  const std::pair<const char*, int> refused[] = {
      {"application/json", 200}, {"text/plain", 200}, {"text/html", 404}, {"text/html", 500}};
  for (const auto& [type, status] : refused) {
    SCOPED_TRACE(type + std::string(" ") + std::to_string(status));
    // The handler gets its own copies of type and status; structured bindings can be captured by
    // name only from C++20 on.
    server.get("/page", [type = std::string(type), status = status](const httplib::Request&,
                                                                    httplib::Response& res) {
      res.status = status;
      res.set_content("<title>T</title>", type);
    });
    EXPECT_EQ(failure(server.url("/page")), "The website did not return a readable page.");
  }
  // The target is a link-local address. The redirect must not be followed there, nor the HTML body
  // of the 302 itself be read as the page.
  server.get("/away", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://169.254.169.254/latest/meta-data/");
    res.set_content("<title>redirect</title>", "text/html");
  });
  EXPECT_EQ(failure(server.url("/away")), "The website did not return a readable page.");
  // Addresses given directly are refused with messages of their own, one for a private network and
  // one for a public host on a port that is not supported.
  EXPECT_EQ(failure("http://192.168.1.1/"), "Private network addresses are not downloaded.");
  EXPECT_EQ(failure("https://example.com:8080/"),
            "This capture URL is not a supported public web address.");
}

}  // namespace
}  // namespace stowlet
