// Link preview parsing of 2,000,000-byte pages, the most a preview fetch
// keeps: an ordinary page and pages shaped to make a backtracking matcher
// retry the rest of the page from every position. Goal: every page under 1 s.
//
// Reference, on the same page and interleaved round by round: the page's
// conversion to UTF-16 and one pass over it counting "<", the floor under
// any reading of the page. Reports min/median/max of the parse time and of
// the paired ratio parse / reference.
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/MediaDownloader.h"

namespace {

using stowlet::MediaDownloader;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPageSize = 2'000'000;
constexpr int kRounds = 5;

// `head`, then `piece` repeated, then `tail`, padded to the page size.
std::string page(const std::string& head, const std::string& piece, const std::string& tail = "") {
  std::string text = head;
  while (text.size() + piece.size() + tail.size() <= kPageSize) text += piece;
  text += tail;
  text.resize(kPageSize, ' ');
  return text;
}

struct Shape {
  const char* name;
  std::string html;
};

std::vector<Shape> shapes() {
  return {
      {"ordinary page",
       page("<html><head><title>An article</title>"
            "<meta property=\"og:title\" content=\"An article\">"
            "<meta name=\"description\" content=\"What it is about &amp; more\">"
            "<meta property=\"og:image\" content=\"/img/a.png\"></head><body>",
            "<p class=\"x\">Some text with <a href=\"/l\">a link</a> and &quot;quotes&quot;.</p>\n",
            "</body></html>")},
      {"unclosed title elements", page("", "<title>")},
      {"title tags without an end", page("", "<title ")},
      {"title elements closed at the end", page("", "<TITLE>", "</title>")},
      {"unclosed meta tags after the last >", page("<title>T</title>", "<meta ")},
      {"meta tags with marks after the name", page(">", "<meta\xCC\x81\xCC\x81")},
      {"one tag, one long name", page("<meta ", "x", ">")},
      {"one tag, long name, open quote", page("<meta ", "x", "=\">")},
      {"one tag, names and blanks", page("<meta ", "a \t", ">")},
      {"one tag, open quotes", page("<meta a='x' ", "b=\"", ">")},
      {"one tag, many attributes", page("<meta ", "a=\"b\" ", ">")},
      {"one tag, entities", page("<meta name=\"description\" content=\"", "&quot;", "\">")},
      {"many tags", page("", "<meta name=\"description\" content=\"d\">")},
  };
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <class Work>
double timed(Work&& work) {
  const auto start = Clock::now();
  work();
  return seconds(Clock::now() - start);
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

int main() {
  std::printf("%-38s %28s %26s\n", "page (2,000,000 bytes)", "parse s min/median/max",
              "ratio to floor min/med/max");
  double slowest = 0;
  for (const Shape& shape : shapes()) {
    std::vector<double> parse, ratio;
    for (int round = 0; round < kRounds; ++round) {
      const double floor = timed([&] {
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(shape.html);
        long opens = std::count(text.getBuffer(), text.getBuffer() + text.length(), u'<');
        asm volatile("" : : "r"(opens));
      });
      const double took = timed([&] {
        const auto preview = MediaDownloader::parsePreview(shape.html, "https://site.example/");
        asm volatile("" : : "r"(&preview) : "memory");
      });
      parse.push_back(took);
      ratio.push_back(took / floor);
    }
    const Spread p = spread(parse), r = spread(ratio);
    slowest = std::max(slowest, p.max);
    std::printf("%-38s %8.3f %8.3f %8.3f   %7.1f %7.1f %7.1f\n", shape.name, p.min, p.median, p.max,
                r.min, r.median, r.max);
  }
  std::printf("slowest parse: %.3f s (goal: under 1 s)\n", slowest);
  return slowest < 1.0 ? 0 : 1;
}
