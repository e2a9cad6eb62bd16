/*
 * Scans the text from one '<' to the next with a single counter of open elements, and remembers
 * the highest value it reached. It keeps no stack of names. One name table lists the elements that
 * are not counted, the other those whose content is jumped over, as comments are.
 */
#include "net/MarkupDepth.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_set>

namespace stowlet {
namespace {

// Elements that never hold others, or that the next one of their kind (or
// their parent's end) closes without an end tag: they add no lasting depth.
const std::unordered_set<std::string_view> kShallow = {
    "area",  "base",   "br",    "col",      "embed",  "hr",       "img",      "input",   "link",
    "meta",  "source", "track", "wbr",      "param",  "keygen",   "basefont", "bgsound", "frame",
    "p",     "li",     "dt",    "dd",       "option", "optgroup", "tr",       "td",      "th",
    "tbody", "thead",  "tfoot", "colgroup", "rb",     "rt",       "rp",       "rtc",     "html",
    "head",  "body",   "a",     "image",    "caption"};

// Elements whose content is text up to their own end tag.
const std::unordered_set<std::string_view> kText = {"script", "style",  "textarea", "title",
                                                    "xmp",    "iframe", "noembed",  "noframes"};

// The cast is needed because isalpha is undefined for negative values, which bytes of non-ASCII
// text have where char is signed.
bool isNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// For `<div><p><b></b></div>` the counter goes to 1 at div, stays there at p, reaches 2 at b and
// falls back to 0, so the result is 2. Text without tags gives 0.
std::size_t markupDepthBound(std::string_view html) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t at = 0;
  std::string name;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.substr(at, 4) == "<!--") {
      const std::size_t end = html.find("-->", at + 4);
      // An unclosed comment swallows the rest of the page, so nothing after it can nest.
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    const bool closing = at + 1 < html.size() && html[at + 1] == '/';
    std::size_t i = at + (closing ? 2 : 1);
    // In `a < b` or `<!DOCTYPE html>` no letter follows, so no tag starts. Moving on by one
    // character only lets the second '<' of `<<div>` still be found.
    if (i >= html.size() || !isNameStart(html[i])) {
      ++at;
      continue;
    }
    name.clear();
    while (i < html.size() && std::isalnum(static_cast<unsigned char>(html[i])) != 0) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i])));
      ++i;
    }
    const std::size_t tagEnd = html.find('>', i);
    // The text ends inside the tag, and a parser drops such a tag.
    if (tagEnd == std::string_view::npos) break;
    const bool selfClosed = tagEnd > 0 && html[tagEnd - 1] == '/';
    at = tagEnd + 1;
    if (closing) {
      // Shallow names were never added, so they must not be subtracted. The test for zero keeps a
      // stray end tag from wrapping the unsigned counter round.
      if (!kShallow.contains(name) && depth > 0) --depth;
      continue;
    }
    if (kText.contains(name)) {
      // Its text runs to "</name"; no tag inside counts.
      std::string end = "</" + name;
      std::size_t found = at;
      while (true) {
        found = html.find("</", found);
        // Without an end tag the remaining text all belongs to this element, so the peak so far is
        // final.
        if (found == std::string_view::npos) return deepest;
        // Close to the end of the text substr returns fewer characters, which cannot equal `end`.
        std::string candidate(html.substr(found, end.size()));
        std::transform(candidate.begin(), candidate.end(), candidate.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (candidate == end) break;
        found += 2;
      }
      at = found;
      continue;
    }
    if (kShallow.contains(name) || selfClosed) continue;
    deepest = std::max(deepest, ++depth);
  }
  return deepest;
}

}  // namespace stowlet
