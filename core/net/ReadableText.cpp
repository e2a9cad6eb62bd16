/*
 * Reduces a parsed HTML page to a title and plain text by walking the Gumbo tree. A first walk
 * collects candidate nodes: the longest article, the main element, the body and a heading. A
 * second walk over the chosen node feeds its text to a builder, which folds white space, separates
 * blocks and stops at a byte limit. Titles go through the same conversion under their own limit.
 */
#include "net/ReadableText.h"

#include <string_view>
#include <unordered_set>

namespace stowlet {
namespace {

// Parts of a page that are not what it says.
const std::unordered_set<GumboTag> kSkipped = {
    GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE,   GUMBO_TAG_NOSCRIPT, GUMBO_TAG_TEMPLATE, GUMBO_TAG_SVG,
    GUMBO_TAG_MATH,   GUMBO_TAG_NAV,     GUMBO_TAG_FOOTER,   GUMBO_TAG_ASIDE,    GUMBO_TAG_FORM,
    GUMBO_TAG_BUTTON, GUMBO_TAG_SELECT,  GUMBO_TAG_IFRAME,   GUMBO_TAG_CANVAS,   GUMBO_TAG_OBJECT,
    GUMBO_TAG_HEAD,   GUMBO_TAG_TEXTAREA};

// Elements after which the text goes on in a new paragraph.
const std::unordered_set<GumboTag> kBlocks = {
    GUMBO_TAG_P,          GUMBO_TAG_DIV,    GUMBO_TAG_H1,         GUMBO_TAG_H2,
    GUMBO_TAG_H3,         GUMBO_TAG_H4,     GUMBO_TAG_H5,         GUMBO_TAG_H6,
    GUMBO_TAG_LI,         GUMBO_TAG_UL,     GUMBO_TAG_OL,         GUMBO_TAG_DL,
    GUMBO_TAG_DT,         GUMBO_TAG_DD,     GUMBO_TAG_TR,         GUMBO_TAG_TABLE,
    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_PRE,    GUMBO_TAG_SECTION,    GUMBO_TAG_ARTICLE,
    GUMBO_TAG_MAIN,       GUMBO_TAG_FIGURE, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_HR,
    GUMBO_TAG_ADDRESS,    GUMBO_TAG_HEADER, GUMBO_TAG_DETAILS,    GUMBO_TAG_SUMMARY,
    GUMBO_TAG_BODY};

// Compares the whole attribute value, so a role list such as "main region" does not match "main".
bool hasRole(const GumboNode* node, std::string_view role) {
  const char* value = GumboTree::attribute(node->v.element, "role");
  return value != nullptr && std::string_view(value) == role;
}

// Text with white space folded to single spaces and a blank line between
// blocks, as a reader view shows it.
class TextBuilder {
 public:
  // The limit counts bytes of UTF-8, not characters.
  explicit TextBuilder(std::size_t limit) : limit_(limit) {}

  // A space is remembered rather than written, and appears only once a visible character follows.
  // "a \n b" gives "a b", and trailing space vanishes. The flag outlives the call, so "foo " in
  // one node and "bar" in the next stay two words, while "foo" and "bar" join. Preformatted text
  // is copied as it stands.
  void add(std::string_view text, bool preformatted) {
    for (char c : text) {
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      if (preformatted && c == '\n') {
        put('\n');
        pendingSpace_ = false;
      } else if (space && !preformatted) {
        // At the start of the text or of a line there is nothing to separate, so the space is
        // dropped.
        pendingSpace_ = !text_.empty() && text_.back() != '\n';
      } else {
        if (pendingSpace_) put(' ');
        pendingSpace_ = false;
        put(c);
      }
    }
  }

  void lineBreak() {
    pendingSpace_ = false;
    // Does nothing right after a newline, so consecutive breaks yield one line end.
    if (!text_.empty() && text_.back() != '\n') put('\n');
  }

  // Tops the text up to two newlines instead of adding two: "a" and "a\n" both become "a\n\n", and
  // "a\n\n" stays. Nested blocks that open or close together therefore leave one blank line, and
  // an empty text gains none.
  void paragraph() {
    pendingSpace_ = false;
    if (text_.empty()) return;
    if (text_.back() != '\n') put('\n');
    if (text_.size() < 2 || text_[text_.size() - 2] != '\n') put('\n');
  }

  bool full() const { return text_.size() >= limit_; }

  // Moves the text out, so it is the last call on a builder.
  std::string take() {
    while (!text_.empty() && (text_.back() == '\n' || text_.back() == ' ')) text_.pop_back();
    // Never end inside a character's bytes, where the limit cut one.
    std::size_t lead = text_.size();
    while (lead > 0 && (static_cast<unsigned char>(text_[lead - 1]) & 0xC0) == 0x80) --lead;
    // Here lead - 1 is the index of the last byte that is not a continuation byte, the start of
    // the final character.
    if (lead > 0) {
      const auto first = static_cast<unsigned char>(text_[lead - 1]);
      const std::size_t expected = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
      // If the limit kept two of the three bytes of a euro sign (E2 82 AC), the lead byte expects
      // 3 but only 2 are present, so both are removed.
      if (text_.size() - (lead - 1) < expected) text_.resize(lead - 1);
    }
    return std::move(text_);
  }

 private:
  // Bytes past the limit are dropped silently; full() is what tells the walk to stop descending.
  void put(char c) {
    if (text_.size() < limit_) text_ += c;
  }

  std::size_t limit_;
  std::string text_;
  bool pendingSpace_ = false;
};

std::string plainText(const GumboNode* node, std::size_t limit) {
  TextBuilder builder(limit);
  // A depth rather than a flag, so that the end of an inner pre does not end the outer one.
  int preformatted = 0;
  // The first callback runs on entering a node and returns whether to visit its children; the
  // second runs on leaving it. Blocks ask for a paragraph in both, which sets them apart from text
  // before and after.
  GumboTree::walk(
      node,
      [&](const GumboNode* n) {
        if (builder.full()) return false;
        switch (n->type) {
          case GUMBO_NODE_TEXT:
          case GUMBO_NODE_WHITESPACE:
          case GUMBO_NODE_CDATA:
            builder.add(n->v.text.text, preformatted > 0);
            return false;
          case GUMBO_NODE_ELEMENT: {
            const GumboTag tag = n->v.element.tag;
            if (kSkipped.contains(tag) || hasRole(n, "navigation")) return false;
            if (GumboTree::attribute(n->v.element, "hidden") != nullptr) return false;
            if (tag == GUMBO_TAG_BR) builder.lineBreak();
            if (tag == GUMBO_TAG_PRE) ++preformatted;
            if (kBlocks.contains(tag)) builder.paragraph();
            // Separates table cells that have no white space between them: "a" and "b" become "a
            // b". The first cell of a row gains nothing, since the row has just started a new
            // paragraph.
            if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) builder.add(" ", false);
            if (tag == GUMBO_TAG_IMG) {
              if (const char* alt = GumboTree::attribute(n->v.element, "alt")) {
                builder.add(alt, false);
              }
            }
            return true;
          }
          case GUMBO_NODE_DOCUMENT:
            return true;
          default:
            return false;
        }
      },
      [&](const GumboNode* n) {
        if (n->type != GUMBO_NODE_ELEMENT) return;
        if (n->v.element.tag == GUMBO_TAG_PRE) --preformatted;
        if (kBlocks.contains(n->v.element.tag)) builder.paragraph();
      });
  return builder.take();
}

// Measures an article in bytes without building its text. White space nodes and skipped elements
// do not count, so a long script cannot make an article win.
std::size_t textLength(const GumboNode* node) {
  std::size_t length = 0;
  GumboTree::walk(
      node,
      [&](const GumboNode* n) {
        if (n->type == GUMBO_NODE_TEXT) length += std::string_view(n->v.text.text).size();
        return n->type == GUMBO_NODE_ELEMENT && !kSkipped.contains(n->v.element.tag);
      },
      [](const GumboNode*) {});
  return length;
}

}  // namespace

ReadablePage ReadableText::read(const GumboTree& tree, std::size_t limit) {
  ReadablePage page;
  const GumboNode* article = nullptr;
  std::size_t articleLength = 0;
  const GumboNode* main = nullptr;
  const GumboNode* body = nullptr;
  const GumboNode* heading = nullptr;
  GumboTree::walk(
      tree.document(),
      [&](const GumboNode* node) {
        if (node->type == GUMBO_NODE_DOCUMENT) return true;
        if (node->type != GUMBO_NODE_ELEMENT) return false;
        const GumboTag tag = node->v.element.tag;
        // Tested while the title is empty, so a blank title element leaves room for a later one.
        // Starting plainText at the title itself avoids the rule that skips the head.
        if (tag == GUMBO_TAG_TITLE && page.title.empty()) {
          page.title = plainText(node, 4000);
          return false;
        }
        if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE) {
          return false;
        }
        if (tag == GUMBO_TAG_BODY && body == nullptr) body = node;
        if (tag == GUMBO_TAG_H1 && heading == nullptr) heading = node;
        if ((tag == GUMBO_TAG_MAIN || hasRole(node, "main")) && main == nullptr) main = node;
        if (tag == GUMBO_TAG_ARTICLE) {
          const std::size_t length = textLength(node);
          // Strictly greater, so the earlier of two equal articles wins, and an article without
          // text is never chosen over main or body.
          if (length > articleLength) {
            article = node;
            articleLength = length;
          }
          return false;  // an article's own articles count as part of it
        }
        return true;
      },
      [](const GumboNode*) {});
  if (page.title.empty() && heading != nullptr) page.title = plainText(heading, 4000);
  // Preference runs from article to main to body. With none of them, the text stays empty.
  const GumboNode* chosen = article != nullptr ? article : main != nullptr ? main : body;
  if (chosen != nullptr) page.text = plainText(chosen, limit);
  return page;
}

}  // namespace stowlet
