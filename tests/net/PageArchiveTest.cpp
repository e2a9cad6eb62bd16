// Archived pages made on our side: the style sheet reader, the inert writer,
// the readable text, encodings, and whole archives fetched from a loopback
// server, re-read with a browser's parser to see what a browser would find.
#include "net/PageArchive.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/ArchivedPageWriter.h"
#include "net/GumboTree.h"
#include "net/MarkupDepth.h"
#include "net/PageCharset.h"
#include "net/ReadableText.h"
#include "net/StyleSheetReferences.h"
#include "support/Base64URL.h"
#include "support/LocalHttpServer.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

using test::LocalHttpServer;

// What a browser would find in a written page: every element's name and
// every attribute as name=value, in document order.
struct Found {
  // A multiset, so count() gives how many elements of a name the page holds; a name that never
  // occurs counts 0.
  std::multiset<std::string> elements;
  // Each entry is the attribute's name and its decoded value joined by "=", with no quotes, so a
  // test can match the name with starts_with or the value with find.
  std::vector<std::string> attributes;
};

// Parses the text afresh and copies names and values into the result as it walks, so what it
// returns doesn't depend on the tree, which ends with this function.
Found reread(const std::string& html) {
  Found found;
  GumboTree tree(html);
  GumboTree::walk(
      tree.document(),
      [&](const GumboNode* node) {
        if (node->type == GUMBO_NODE_ELEMENT) {
          found.elements.insert(GumboTree::tagName(node->v.element));
          for (unsigned i = 0; i < node->v.element.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(node->v.element.attributes.data[i]);
            // An attribute without a value has an empty string here and comes out as its name
            // followed by a bare "=".
            found.attributes.push_back(std::string(a->name) + "=" + a->value);
          }
        }
        return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_DOCUMENT;
      },
      [](const GumboNode*) {});
  return found;
}

// The predicate gets the whole name=value entry: starts_with("on") looks at the name, while find
// looks at both halves.
bool anyAttribute(const Found& found, const std::function<bool(const std::string&)>& test) {
  return std::any_of(found.attributes.begin(), found.attributes.end(), test);
}

// Each case pairs a sheet with the references expected in order. In the escape case, \31 is the
// hex code of the character "1" and the space after it only ends the escape, so the address reads
// 1.png. Comments, strings, longer function names such as myurl, an unquoted address with a quote
// in it and an unclosed url( give nothing.
TEST(StyleSheetReferences, FindsAddressesOnlyWhereCSSHasThem) {
  using Kind = StyleReference::Kind;
  const struct {
    const char* css;
    std::vector<std::pair<Kind, std::string>> found;
  } cases[] = {
      {"a{background:url(a.png)}", {{Kind::url, "a.png"}}},
      {"a{background:URL( \"b c.png\" )}", {{Kind::url, "b c.png"}}},
      {"a{background:url('q\\'s.png')}", {{Kind::url, "q's.png"}}},
      {"a{b:url(\\31 .png)}", {{Kind::url, "1.png"}}},
      {"/* url(no.png) */ a{b:url(yes.png)}", {{Kind::url, "yes.png"}}},
      {"a::after{content:\"url(no.png)\"}", {}},
      {"a{b:myurl(no.png)}", {}},
      {"a{b:url(bro\"ken.png)}", {}},
      {"@import \"s.css\";a{}", {{Kind::import, "s.css"}}},
      {"@IMPORT url(s.css) screen and (min-width: 9px);", {{Kind::import, "s.css"}}},
      {"@import url(\"a.css\") print", {{Kind::import, "a.css"}}},
      {"@font-face{src:url(f.woff2) format(\"woff2\"),url(f.woff)}",
       {{Kind::url, "f.woff2"}, {Kind::url, "f.woff"}}},
      {"a{b:url(unclosed.png", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    std::vector<std::pair<Kind, std::string>> got;
    // Only kind and address are compared here; the media of an import is checked separately below.
    for (const StyleReference& r : styleReferences(c.css)) got.emplace_back(r.kind, r.address);
    EXPECT_EQ(got, c.found);
  }
  const std::vector<StyleReference> media = styleReferences("@import url(s.css) screen ;");
  // Stops the test if the list is empty, since the next line reads its first entry.
  ASSERT_EQ(media.size(), 1U);
  EXPECT_EQ(media[0].media, "screen");
}

// The callback's answer replaces the whole reference, not just its address: the import goes
// together with its media and semicolon, and url("b.png") goes together with its quotes and
// brackets.
TEST(StyleSheetReferences, RewritesEachReferenceInPlaceAndKeepsStyleElementsClosed) {
  const std::string css = "@import 'x.css' print;a{b:url(a.png)}c{d:url(\"b.png\")}";
  const std::string out = rewriteStyleSheet(css, [](const StyleReference& r) -> std::string {
    return r.kind == StyleReference::Kind::import ? "/*" + r.address + "*/" : "url(Z)";
  });
  EXPECT_EQ(out, "/*x.css*/a{b:url(Z)}c{d:url(Z)}");
  // Inside a style element only its own end tag ends the text, so "</style" is broken up with a
  // backslash while "</script>" stays. CSS reads "\/" as a plain "/", so the sheet's string keeps
  // its value.
  EXPECT_EQ(styleElementText("a{content:'</style><script>x</script>'}"),
            "a{content:'<\\/style><script>x</script>'}");
  // The end tag is matched whatever its case and keeps the case it was written in.
  EXPECT_EQ(styleElementText("</STYLE >"), "<\\/STYLE >");
}

// Gives every picture the same small data: address and every style sheet a
// fixed text, recording what was asked.
class FixedResources : public ArchiveResources {
 public:
  std::optional<std::string> picture(const std::string& url) override {
    pictures.push_back(url);
    return std::string("data:image/png;base64,AAAA");
  }
  std::optional<std::string> styleSheet(const std::string& url) override {
    sheets.push_back(url);
    return std::string("p{color:red}");
  }
  // Hands the sheet back untouched, so addresses inside CSS never show up in the pictures list.
  std::string style(const std::string& css, const std::string&) override { return css; }

  // Addresses in the order they were asked for, repeats included, so a test can check both the
  // address and the number of requests.
  std::vector<std::string> pictures;
  std::vector<std::string> sheets;
};

// The same tree serves twice: first to work out the base address from the page and its own
// address, then to be written. The default address has a directory, so "a.png" and "/a.png"
// resolve to different places.
std::string writePage(const std::string& html, FixedResources& resources,
                      const std::string& base = "https://site.example/dir/page.html") {
  const GumboTree tree(html);
  return ArchivedPageWriter(resources, ArchivedPageWriter::baseOf(tree, base)).write(tree);
}

TEST(ArchivedPageWriter, NothingThatRunsOrReachesOutSurvives) {
  // The second link hides its scheme behind a leading space, mixed case and a tab, which browsers
  // drop or ignore when they read an address, so a plain comparison with "javascript:" would miss
  // it.
  const std::string hostile =
      "<html><head><meta http-equiv=refresh content='0;url=https://evil.example/'>"
      "<base href='https://cdn.example/'><script>alert(1)</script>"
      "<link rel=preload href=/x.js><link rel=stylesheet href=s.css></head>"
      "<body onload=alert(2)><p onclick='x()' OnMouseOver=y()>Text</p>"
      "<a href='javascript:alert(3)'>a</a><a href=' JaVa\tScRiPt:alert(4)'>b</a>"
      "<a href=/there>c</a><iframe src=https://evil.example/></iframe>"
      "<object data=x.swf></object><embed src=x.swf>"
      "<form action=https://evil.example/post><input formaction=/x><button formaction=/y>b</button>"
      "</form><svg><script>alert(5)</script><a xlink:href='javascript:alert(6)'>s</a>"
      "<use href='https://evil.example/s.svg#a'/></svg>"
      "<img src=x onerror=alert(7)><noscript><p>Shown without scripts</p></noscript>"
      "<template><script>alert(8)</script></template>"
      "<style>p{}</style><!--[if IE]><script>alert(9)</script><![endif]-->"
      "<div style=\"background:url(b.png)\" srcdoc='<script>'>d</div></body></html>";
  FixedResources resources;
  const std::string out = writePage(hostile, resources);
  // Elements and attributes are checked on the parsed result, so text that merely looks like
  // markup doesn't count and odd quoting can't hide an attribute.
  const Found found = reread(out);
  for (const char* element : {"script", "iframe", "object", "embed", "template", "base"}) {
    EXPECT_EQ(found.elements.count(element), 0U) << element;
  }
  EXPECT_FALSE(anyAttribute(found, [](const std::string& a) { return a.starts_with("on"); }));
  // The search is case-sensitive, so it names both spellings used in the page above.
  EXPECT_FALSE(anyAttribute(found, [](const std::string& a) {
    return a.find("javascript") != std::string::npos || a.find("JaVa") != std::string::npos;
  }));
  // Entries of content attributes are passed over here; the refresh is looked for in the raw text
  // instead.
  EXPECT_FALSE(anyAttribute(found, [](const std::string& a) {
    return a.find("evil.example") != std::string::npos && !a.starts_with("content=");
  }));
  EXPECT_EQ(out.find("refresh"), std::string::npos);
  // Searched in the raw output, so script text left in a comment would be caught too, which the
  // parsed result doesn't record.
  EXPECT_EQ(out.find("alert"), std::string::npos);
  // Its content shows, now that nothing runs scripts.
  EXPECT_NE(out.find("<p>Shown without scripts</p>"), std::string::npos);
  // The first base element is where relative addresses start.
  EXPECT_NE(out.find("href=\"https://cdn.example/there\""), std::string::npos);
  // Exactly one sheet is asked for, at the address the base element gives and not under
  // site.example; the preload link asks for none.
  EXPECT_EQ(resources.sheets, std::vector<std::string>{"https://cdn.example/s.css"});
  // The page's own policy forbids scripts wherever the file is opened.
  EXPECT_NE(out.find("Content-Security-Policy"), std::string::npos);
  EXPECT_NE(out.find("default-src 'none'"), std::string::npos);
}

// Of candidates with widths, 1600w wins over 800w and 4000w, but when all are very wide the
// smallest is taken, so 5000w wins over 6000w. Of densities, 2x wins over 1x. A data: picture
// beside a data-src counts as a placeholder. In srcset an address runs to the next space, so the
// comma in "x,1.png" belongs to it.
TEST(ArchivedPageWriter, EachPictureComesFromTheAddressItWouldShow) {
  const struct {
    const char* image;
    const char* asked;  // nullptr: nothing asked
  } cases[] = {
      {"<img src=a.png>", "https://site.example/dir/a.png"},
      {"<img src=small.png srcset='m.png 800w, l.png 1600w, xl.png 4000w'>",
       "https://site.example/dir/l.png"},
      {"<img srcset='only.png 5000w, bigger.png 6000w'>", "https://site.example/dir/only.png"},
      {"<img src=a.png srcset='a1.png 1x, a2.png 2x'>", "https://site.example/dir/a2.png"},
      {"<img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' data-src=/lazy.jpg>",
       "https://site.example/lazy.jpg"},
      {"<img data-lazy-src=//other.example/p.jpg>", "https://other.example/p.jpg"},
      {"<img data-srcset='s.png 100w, t.png 200w'>", "https://site.example/dir/t.png"},
      {"<img srcset='x,1.png 1x'>", "https://site.example/dir/x,1.png"},
      {"<img src='javascript:alert(1)'>", nullptr},
      {"<img src='file:///etc/passwd'>", nullptr},
      {"<video src=v.mp4 poster=p.jpg></video>", "https://site.example/dir/p.jpg"},
      {"<table background=t.gif></table>", "https://site.example/dir/t.gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    // Fresh for each case, so the list holds only what this image asked for.
    FixedResources resources;
    const std::string out = writePage(std::string("<body>") + c.image, resources);
    if (c.asked == nullptr) {
      EXPECT_TRUE(resources.pictures.empty());
    } else {
      // Guards the read of the first entry below; a failure here ends the whole test, later cases
      // included.
      ASSERT_EQ(resources.pictures.size(), 1U);
      EXPECT_EQ(resources.pictures[0], c.asked);
      EXPECT_NE(out.find("data:image/png;base64,AAAA"), std::string::npos);
    }
    // A srcset left behind would let a browser prefer an outside address to the data: picture. The
    // search also matches data-srcset.
    EXPECT_EQ(out.find("srcset"), std::string::npos);
    EXPECT_EQ(out.find("v.mp4"), std::string::npos);
  }
}

// SVG names are case-sensitive and must keep their capitals, while the HTML name custom-Element
// comes out in lower case. Quotes inside a value become &quot;, since the writer puts values in
// double quotes.
TEST(ArchivedPageWriter, TextAndMarkupSurviveAsTheyWere) {
  FixedResources resources;
  const std::string out = writePage(
      "<title>A &amp; B</title><p title='say \"hi\"'>1 &lt; 2 &amp;&amp; <b>bold</b></p>"
      "<pre>\n\nsecond line</pre><svg viewBox='0 0 10 10'><foreignObject></foreignObject>"
      "<linearGradient id=g></linearGradient></svg><textarea>&lt;/textarea&gt;</textarea>"
      "<custom-Element data-x=1>c</custom-Element>",
      resources);
  EXPECT_NE(out.find("<title>A &amp; B</title>"), std::string::npos);
  EXPECT_NE(out.find("<p title=\"say &quot;hi&quot;\">1 &lt; 2 &amp;&amp; <b>bold</b></p>"),
            std::string::npos);
  // A parser drops one newline straight after <pre>, so the tree holds only one of the two. The
  // writer has to add one back, or the blank line would vanish on the next reading.
  EXPECT_NE(out.find("<pre>\n\nsecond line</pre>"), std::string::npos);
  EXPECT_NE(out.find("viewBox=\"0 0 10 10\""), std::string::npos);
  EXPECT_NE(out.find("<foreignObject>"), std::string::npos);
  EXPECT_NE(out.find("<linearGradient id=\"g\">"), std::string::npos);
  EXPECT_NE(out.find("<textarea>&lt;/textarea&gt;</textarea>"), std::string::npos);
  EXPECT_NE(out.find("<custom-element data-x=\"1\">c</custom-element>"), std::string::npos);
  // Written once and read again, the page is the same page.
  FixedResources again;
  // Compares the full text, so anything the writer adds must not be added a second time when its
  // own output is written again.
  EXPECT_EQ(writePage(out, again), out);
}

TEST(ArchivedPageWriter, ADeepPageIsWrittenWithoutRecursion) {
  std::string deep;
  // Makes 18,000 nested elements with no end tags; the writer has to supply these itself,
  // innermost first.
  for (int i = 0; i < 9'000; ++i) deep += "<div><span>";
  deep += "bottom";
  FixedResources resources;
  const std::string out = writePage(deep, resources);
  EXPECT_NE(out.find("bottom"), std::string::npos);
  EXPECT_NE(out.find("</span></div></span></div>"), std::string::npos);
}

// Only what stays open counts: what closes itself or by its neighbour, and
// what a comment or script holds, does not.
TEST(MarkupDepth, BoundsTheDepthWithoutBuildingTheTree) {
  // Joins the text to itself the given number of times, with nothing between the copies.
  const auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  // The html and body tags don't add to the depth: in the first case only the div does, as the
  // second p ends the first. Unclosed b and i do add up, so three pairs give 6. A script's text
  // ends at its end tag in either case, so only the div after it counts.
  const struct {
    std::string page;
    std::size_t depth;
  } cases[] = {
      {"<html><body><div><p>a<p>b</div></body></html>", 1},
      {repeat("<div>", 50) + repeat("</div>", 50), 50},
      {repeat("<li>x", 100000) + repeat("<p>y", 100000) + repeat("<img src=a>", 1000), 0},
      {repeat("<tr><td>1<td>2", 1000), 0},
      {"<script>" + repeat("'<div>'", 1000) + "</SCRIPT><div></div>", 1},
      {"<!--" + repeat("<div>", 1000) + "--><b>x</b>", 1},
      {repeat("<b><i>", 3), 6},
      {repeat("<span/>", 10), 0},
      {"<textarea><div><div></textarea>", 0},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters because a failing case would otherwise print its whole page, up to
    // 911,000 characters.
    SCOPED_TRACE(c.page.substr(0, 60));
    EXPECT_EQ(markupDepthBound(c.page), c.depth);
  }
}

// Of two articles the one with more text is read, not the first. Runs of spaces and newlines
// shrink to one space, blocks are parted by a blank line, br gives a single newline and a picture
// gives its alt text.
TEST(ReadableText, TakesTheArticleAndLeavesTheFurnitureOut) {
  const GumboTree tree(
      "<title>The Title</title><body><nav>Home About</nav><header>Site</header>"
      "<article><h1>Short</h1><p>Aside</p></article>"
      "<article><h1>Heading</h1><p>First   paragraph\nwith <b>bold</b> words.</p>"
      "<script>var hidden = 1;</script><ul><li>one</li><li>two</li></ul>"
      "<p>Line<br>break <img alt='a picture'></p><aside>Related</aside></article>"
      "<footer>Copyright</footer></body>");
  const ReadablePage page = ReadableText::read(tree);
  EXPECT_EQ(page.title, "The Title");
  EXPECT_EQ(page.text,
            "Heading\n\nFirst paragraph with bold words.\n\none\n\ntwo\n\nLine\nbreak a picture");
  // Without an article the body is read, still without its menus.
  const ReadablePage body =
      ReadableText::read(GumboTree("<body><nav>menu</nav><div>Just this</div></body>"));
  EXPECT_EQ(body.text, "Just this");
  // A page without a title element gives an empty title, not one taken from its text.
  EXPECT_EQ(body.title, "");
  // A limit cuts between characters, never inside one.
  const ReadablePage cut = ReadableText::read(GumboTree("<p>ééééé</p>"), 5);
  // The limit counts bytes. Each é takes two in UTF-8, so 5 bytes would split the third one, and
  // the text stops after two characters, at 4 bytes.
  EXPECT_EQ(cut.text, "éé");
}

// The bytes are converted but the declaration stays as written, so the result is UTF-8 whatever
// its meta element still says. In windows-1252 the byte E9 is é, U+00E9, which becomes C3 A9, and
// 80 is the euro sign, U+20AC, which becomes E2 82 AC.
TEST(PageCharset, ReadsThePageInTheEncodingItDeclares) {
  EXPECT_EQ(PageCharset::toUTF8("<meta charset=\"windows-1252\"><p>caf\xE9 \x80"),
            "<meta charset=\"windows-1252\"><p>caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(PageCharset::toUTF8(
                "<meta http-equiv=Content-Type content='text/html; charset=ISO-8859-1'>\xE9"),
            "<meta http-equiv=Content-Type content='text/html; charset=ISO-8859-1'>\xC3\xA9");
  EXPECT_EQ(PageCharset::toUTF8("<meta charset=shift_jis>\x93\xFA"),
            "<meta charset=shift_jis>\xE6\x97\xA5");
  // The byte order mark is removed, not carried into the text.
  EXPECT_EQ(PageCharset::toUTF8("\xEF\xBB\xBFplain"), "plain");
  EXPECT_EQ(PageCharset::toUTF8("<meta charset=utf-8>\xC3\xA9"), "<meta charset=utf-8>\xC3\xA9");
  // An unknown encoding name is no error: the lone byte E9, which isn't valid UTF-8, is read as é,
  // as a single-byte Western encoding would have it.
  EXPECT_EQ(PageCharset::toUTF8("<meta charset=no-such-thing>\xE9"),
            "<meta charset=no-such-thing>\xC3\xA9");
  EXPECT_EQ(PageCharset::declared("<p>nothing declared"), "utf-8");
}

// GoogleTest builds a new fixture for each test, so each gets its own server with its own paths
// and its own record of requests.
class PageArchiveFetch : public ::testing::Test {
 protected:
  void serve(const std::string& path, const std::string& body, const std::string& type) {
    // The handler keeps copies of body and type, because it runs when a request comes in, after
    // this call has returned.
    server.get(path, [body, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    });
  }

  // The session takes a policy from the test server that admits its loopback address; a session
  // made without one refuses it, as the last test shows. Each call makes a new session.
  ArchivedPage archive(const std::string& path, const ArchiveLimits& limits = {}) {
    HTTPSession session(server.admittingPolicy());
    return PageArchive::make(session, server.url(path), {}, limits);
  }

  LocalHttpServer server;
};

// The first eight bytes are the PNG signature and the rest is plain text, so these tests pass
// without the picture ever being decoded.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";

TEST_F(PageArchiveFetch, KeepsThePageWithItsStyleAndPicturesInsideAndRunsNothing) {
  serve("/page.html",
        "<html><head><title>Saved</title><link rel=stylesheet href=css/main.css media=screen>"
        "<script src=/app.js></script></head><body><article><p>Words only the body holds.</p>"
        "<img src=pic.png><img src=missing.png><img src=http://10.1.2.3/private.png>"
        "<img src=data:image/gif;base64,R0lGODlhAQABAAAAACw= data-src=lazy.png>"
        "<iframe src=/frame.html></iframe></article></body></html>",
        "text/html; charset=utf-8");
  serve("/css/main.css",
        "@import url(more.css) print;body{background:url(../bg.png)}"
        "@font-face{font-family:F;src:url(/f.woff2)}",
        "text/css");
  serve("/css/more.css", "p{border-image:url(/pic.png)}", "text/css");
  serve("/pic.png", kPNG, "image/png");
  // Served with a general type, yet expected below as image/png, so the type in the data: address
  // can't simply be copied from the response.
  serve("/bg.png", kPNG, "application/octet-stream");
  serve("/lazy.png", kPNG, "image/png");
  serve("/f.woff2", "wOF2font", "font/woff2");
  serve("/app.js", "alert(1)", "text/javascript");
  serve("/frame.html", "<p>framed</p>", "text/html");

  const ArchivedPage page = archive("/page.html");
  EXPECT_EQ(page.title, "Saved");
  EXPECT_EQ(page.text, "Words only the body holds.");
  const std::string picture = "data:image/png;base64," + base64(kPNG);
  EXPECT_NE(page.html.find("<img src=\"" + picture + "\">"), std::string::npos);
  EXPECT_NE(page.html.find("body{background:url(\"" + picture + "\")}"), std::string::npos);
  // The imported sheet is put in place of its @import, and the import's media becomes an @media
  // block around it, so its rules still apply to print only.
  EXPECT_NE(page.html.find("@media print{p{border-image:url(\"" + picture + "\")}}"),
            std::string::npos);
  EXPECT_NE(page.html.find("src:url(\"data:font/woff2;base64," + base64("wOF2font") + "\")"),
            std::string::npos);
  // The media of the link element moves to the style element that replaces it.
  EXPECT_NE(page.html.find("<style media=\"screen\">"), std::string::npos);
  EXPECT_EQ(page.html.find("10.1.2.3"), std::string::npos);
  EXPECT_EQ(page.html.find("missing.png"), std::string::npos);
  // Each resource once, the script and the frame never.
  const std::vector<std::string> targets = server.targets();
  // A multiset ignores the order of requests but not repeats: /pic.png is used by the page and by
  // more.css, and a second request for it would fail the comparison.
  const std::multiset<std::string> asked(targets.begin(), targets.end());
  EXPECT_EQ(asked,
            (std::multiset<std::string>{"/page.html", "/css/main.css", "/css/more.css", "/pic.png",
                                        "/bg.png", "/lazy.png", "/f.woff2", "/missing.png"}));
  // The two sheets, the three pictures and the font; /pic.png counts once though it is used twice.
  EXPECT_EQ(page.resourcesKept, 6);
  EXPECT_EQ(page.resourcesLeftOut, 2);  // the missing picture and the private one
  // What a browser finds in it: no script, no frame.
  const Found found = reread(page.html);
  EXPECT_EQ(found.elements.count("script"), 0U);
  EXPECT_EQ(found.elements.count("iframe"), 0U);
}

TEST_F(PageArchiveFetch, LimitsLeaveResourcesOutAndRefuseWhatIsNotAPage) {
  serve("/page.html", "<img src=a.png><img src=b.png><img src=big.png>", "text/html");
  serve("/a.png", kPNG, "image/png");
  serve("/b.png", kPNG, "image/png");
  serve("/big.png", kPNG + std::string(5000, 'x'), "image/png");
  serve("/style-as-picture.png", "p{}", "text/css");
  ArchiveLimits limits;
  // The limit is per resource: big.png has 5,021 bytes and is left out, while the other two have
  // 21 each and are kept. The page itself is still made.
  limits.resource = 1000;
  const ArchivedPage page = archive("/page.html", limits);
  EXPECT_EQ(page.resourcesKept, 2);
  EXPECT_EQ(page.resourcesLeftOut, 1);

  // Back to the defaults first, so that only the number of resources is limited here.
  limits = {};
  limits.resources = 1;
  EXPECT_EQ(archive("/page.html", limits).resourcesKept, 1);

  serve("/doc.pdf", "%PDF-1.4", "application/pdf");
  serve("/huge.html", std::string(3000, 'p'), "text/html");
  // Unlike a resource, which is merely left out, a page that can't be used makes the whole call
  // throw.
  EXPECT_THROW(archive("/doc.pdf"), StowletError);
  limits = {};
  // The page limit is separate from the resource limit; the 3,000 bytes of /huge.html exceed it.
  limits.page = 1000;
  EXPECT_THROW(archive("/huge.html", limits), StowletError);
  // A page built to make the parser take hours is refused before parsing.
  std::string deep;
  // A million bytes of start tags that are never closed, 200,000 deep, refused under the default
  // limits.
  for (int i = 0; i < 200'000; ++i) deep += "<div>";
  serve("/deep.html", deep, "text/html");
  EXPECT_THROW(archive("/deep.html"), StowletError);
  HTTPSession session;  // the real guard: a loopback address is refused
  // The same /page.html was archived above through the admitting session, so the refusal comes
  // from its address and not from its content.
  EXPECT_THROW(PageArchive::make(session, server.url("/page.html")), StowletError);
}

}  // namespace
}  // namespace stowlet
