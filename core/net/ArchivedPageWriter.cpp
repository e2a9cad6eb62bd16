/*
 * Walks a parsed tree once and builds the output in out_, composing each tag from the parsed
 * element instead of copying source text. write runs the walk: its enter callback skips, replaces
 * or writes a node, its leave callback closes what was opened, and a stack of pending end tags
 * joins the two. Picture and style sheet addresses go through absolute, which resolves them
 * against base_, before the archive is asked; when it has no answer, the reference is left out.
 * baseOf is static and reads only the tree, so a caller can work out the base address before
 * constructing a writer.
 */
#include "net/ArchivedPageWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "net/StyleSheetReferences.h"
#include "net/WebAddress.h"
#include "support/HTMLText.h"

namespace stowlet {
namespace {

// Elements that go with everything inside them: what runs code, embeds
// another document or plugin, or only matters to scripts.
const std::unordered_set<std::string_view> kDropped = {
    "script",   "iframe",   "frame",  "frameset", "object", "embed",  "applet", "noembed",
    "noframes", "template", "portal", "base",     "param",  "source", "track"};

// Attributes that never survive: handlers are caught by their prefix.
const std::unordered_set<std::string_view> kDroppedAttributes = {
    "srcdoc",      "formaction",    "action",        "ping",        "integrity",  "nonce",
    "http-equiv",  "srcset",        "sizes",         "imagesrcset", "imagesizes", "data-src",
    "data-srcset", "data-lazy-src", "data-original", "loading",     "manifest",   "src",
    "poster",      "lowsrc",        "dynsrc",        "data",        "codebase",   "longdesc",
    "cite",        "profile",       "icon",          "background",  "autofocus",  "attributionsrc"};

// Elements written as a start tag alone: write visits no children of theirs and emits no end tag,
// because an HTML parser would read "</br>" as a second line break.
const std::unordered_set<std::string_view> kVoid = {
    "area", "br",    "col",    "embed", "hr",     "img",      "input",   "link",  "meta",
    "wbr",  "param", "source", "track", "keygen", "basefont", "bgsound", "frame", "base"};

std::string trimmed(std::string_view text) {
  // Without the cast, the bytes of non-ASCII UTF-8 text would be negative where char is signed,
  // and would be stripped as if they were spaces.
  const auto space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, so bytes above 0x7F have to be
  // cast first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether a value would run code when followed: a script address, whatever
// spaces or control characters were put inside its scheme to hide it.
bool runsCode(std::string_view value) {
  std::string scheme;
  for (char c : value) {
    if (c == ':') break;
    // Skipping these bytes makes "java", a line break and "script:" collect as "javascript", the
    // way a browser reads it.
    if (static_cast<unsigned char>(c) <= 0x20) continue;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The longest refused scheme has 10 letters, so a longer run cannot match; stopping here also
    // avoids copying long attribute values.
    if (scheme.size() > 16) return false;
  }
  return scheme == "javascript" || scheme == "vbscript" || scheme == "livescript";
}

bool isWebAddress(const std::string& url) {
  const std::string start = lower(url.substr(0, 8));
  return start.starts_with("http://") || start.starts_with("https://");
}

// Attribute names are written without escaping, so one holding a quote, a space or ">" could end
// the tag early. The parser can deliver such names from broken markup.
bool safeName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == ':' ||
           c == '.';
  });
}

// Compares whole words, so "shortcut icon" has the token "icon" but "apple-touch-icon" does not.
// Only the list is lowered: `token` must be given in lower case.
bool hasToken(const char* list, std::string_view token) {
  if (list == nullptr) return false;
  const std::string text = lower(list);
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    std::size_t end = at;
    while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])) == 0) ++end;
    if (std::string_view(text).substr(at, end - at) == token) return true;
    at = end;
  }
  return false;
}

// Zero in either number means that the descriptor was not given.
struct Candidate {
  std::string url;
  double width = 0;    // from a "w" descriptor
  double density = 0;  // from an "x" descriptor
};

// The candidates of a srcset attribute, read as the HTML standard reads it:
// an address up to white space, then descriptors up to a comma.
std::vector<Candidate> srcsetCandidates(std::string_view text) {
  std::vector<Candidate> candidates;
  std::size_t at = 0;
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (at < text.size()) {
    while (at < text.size() && (space(text[at]) || text[at] == ',')) ++at;
    if (at >= text.size()) break;
    std::size_t end = at;
    while (end < text.size() && !space(text[end])) ++end;
    Candidate candidate;
    candidate.url = std::string(text.substr(at, end - at));
    at = end;
    bool commaEnded = false;
    // A comma directly after the address ends the candidate without descriptors, as in "a.jpg,
    // b.jpg 2x". Commas within the address stay, which data: addresses rely on.
    while (!candidate.url.empty() && candidate.url.back() == ',') {
      candidate.url.pop_back();
      commaEnded = true;
    }
    if (!commaEnded) {
      // A comma inside parentheses belongs to the descriptor and does not start the next
      // candidate.
      int depth = 0;
      std::string descriptor;
      while (at < text.size() && (depth > 0 || text[at] != ',')) {
        if (text[at] == '(') ++depth;
        if (text[at] == ')' && depth > 0) --depth;
        descriptor += text[at++];
      }
      descriptor = trimmed(descriptor);
      if (!descriptor.empty()) {
        const char unit =
            static_cast<char>(std::tolower(static_cast<unsigned char>(descriptor.back())));
        // strtod stops at the unit, so "640w" gives 640; text with no leading number gives 0, the
        // same as no descriptor.
        const double value = std::strtod(descriptor.c_str(), nullptr);
        if (unit == 'w') candidate.width = value;
        if (unit == 'x') candidate.density = value;
      }
    }
    if (!candidate.url.empty()) candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::optional<std::string> bestCandidate(const char* srcset) {
  if (srcset == nullptr) return std::nullopt;
  const std::vector<Candidate> candidates = srcsetCandidates(srcset);
  if (candidates.empty()) return std::nullopt;
  constexpr double kWidest = 2048;
  // A candidate's size in pixels across (a density counts as 1,000 per x).
  const auto sizeOf = [](const Candidate& candidate) {
    // A width wins over a density, and a candidate with neither counts as 0, so one with a usable
    // size is preferred to it.
    return candidate.width > 0 ? candidate.width : candidate.density * 1000;
  };
  // Better: the larger of two that fit, the smaller of two that do not, and
  // any that fits over one that does not.
  const auto better = [&](const Candidate& one, const Candidate& other) {
    const double size = sizeOf(one);
    const double otherSize = sizeOf(other);
    // With "a 1x, b 2x, c 3x" the sizes are 1000, 2000 and 3000: b replaces a, and c is refused
    // for being over 2048. With only 3000w and 4000w, the 3000w one stays.
    if (otherSize > kWidest) return size < otherSize;
    return size <= kWidest && size > otherSize;
  };
  const Candidate* best = &candidates.front();
  // The comparisons are strict, so among equal sizes the earliest candidate wins; a list without
  // descriptors yields its first address.
  for (const Candidate& candidate : candidates) {
    if (better(candidate, *best)) best = &candidate;
  }
  return best->url;
}

// A placeholder that lazy loading puts in src until a script swaps it.
bool isPlaceholder(const char* src) {
  if (src == nullptr) return true;
  const std::string value = trimmed(src);
  return value.empty() || (lower(value.substr(0, 5)) == "data:" && value.size() < 256);
}

// Joins the raw, unescaped text below a node; write uses it to hand a style element's CSS to the
// archive.
std::string textOf(const GumboNode* node) {
  std::string text;
  GumboTree::walk(
      node,
      [&](const GumboNode* n) {
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
            n->type == GUMBO_NODE_CDATA) {
          text += n->v.text.text;
        }
        return true;
      },
      [](const GumboNode*) {});
  return text;
}

// Goes directly after the head's start tag, so that the policy is in force before the rest of the
// page is read. Inline styles must be allowed because style sheets are written as style elements
// and style attributes are kept. It is appended as text because writeAttributes would drop its
// http-equiv.
const char* kHeadStart =
    "<meta charset=\"utf-8\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline' data:; font-src data:; media-src data:; form-action 'none'; "
    "base-uri 'none'\">"
    "<meta name=\"referrer\" content=\"no-referrer\">";

}  // namespace

// The archive is held by reference and must outlive the writer.
ArchivedPageWriter::ArchivedPageWriter(ArchiveResources& resources, std::string baseURL)
    : resources_(resources), base_(std::move(baseURL)) {}

std::string ArchivedPageWriter::baseOf(const GumboTree& tree, const std::string& pageURL) {
  std::optional<std::string> base;
  GumboTree::walk(
      tree.document(),
      [&](const GumboNode* node) {
        // Once a base is found, the rest of the tree is passed over.
        if (base || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)) {
          return false;
        }
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_BASE) {
          if (const char* href = GumboTree::attribute(node->v.element, "href")) {
            std::optional<std::string> resolved = WebAddress::resolve(trimmed(href), pageURL);
            // A base without an href, or one that does not resolve to http(s), is ignored and the
            // search goes on to the next base element.
            if (resolved && isWebAddress(*resolved)) base = std::move(resolved);
          }
        }
        return true;
      },
      [](const GumboNode*) {});
  return base.value_or(pageURL);
}

std::optional<std::string> ArchivedPageWriter::pictureAddress(const GumboElement& image) {
  if (auto chosen = bestCandidate(GumboTree::attribute(image, "srcset"))) return chosen;
  if (auto chosen = bestCandidate(GumboTree::attribute(image, "data-srcset"))) return chosen;
  const char* src = GumboTree::attribute(image, "src");
  // The lazy-loading attributes count only when src is missing or a placeholder; a real src wins
  // over them. If none is present, the placeholder itself is returned.
  if (isPlaceholder(src)) {
    for (const char* lazy : {"data-src", "data-lazy-src", "data-original"}) {
      if (const char* value = GumboTree::attribute(image, lazy)) return trimmed(value);
    }
  }
  if (src == nullptr) return std::nullopt;
  return trimmed(src);
}

std::optional<std::string> ArchivedPageWriter::absolute(const char* reference) const {
  if (reference == nullptr) return std::nullopt;
  const std::string text = trimmed(reference);
  if (text.empty() || runsCode(text)) return std::nullopt;
  std::optional<std::string> resolved = WebAddress::resolve(text, base_);
  // Schemes such as data:, mailto: and file: end here, so callers that want to keep one of the
  // first two test for it themselves.
  if (!resolved || !isWebAddress(*resolved)) return std::nullopt;
  return resolved;
}

std::string ArchivedPageWriter::write(const GumboTree& tree) {
  out_.clear();
  out_ += "<!DOCTYPE html>";
  // One entry for each node being visited: the end tag's name, or empty when there is none to
  // write. The leave callback pops without checking, so the enter callback must push exactly once,
  // before any return.
  std::vector<std::string> closing;
  GumboTree::walk(
      tree.document(),
      [&](const GumboNode* node) {
        if (node->type != GUMBO_NODE_ELEMENT) {
          closing.emplace_back();
          if (node->type == GUMBO_NODE_DOCUMENT) return true;
          text(node);
          return false;
        }
        const GumboElement& element = node->v.element;
        const std::string name = GumboTree::tagName(element);
        closing.emplace_back();
        if (kDropped.contains(name)) return false;
        if (name == "noscript") return true;  // nothing runs scripts here: show its content
        if (name == "link") {
          const std::optional<std::string> url = absolute(GumboTree::attribute(element, "href"));
          const char* rel = GumboTree::attribute(element, "rel");
          if (!url) return false;
          // Alternate sheets are not applied by default; written as plain style elements, they
          // would change how the page looks.
          if (hasToken(rel, "stylesheet") && !hasToken(rel, "alternate")) {
            if (std::optional<std::string> css = resources_.styleSheet(*url)) {
              // The sheet takes the place of its link, which keeps the order of the page's style
              // rules and so which of them win.
              styleElement(element, *css);
            }
          } else if (hasToken(rel, "icon")) {
            if (std::optional<std::string> data = resources_.picture(*url)) {
              out_ += "<link rel=\"icon\" href=\"";
              appendHTMLText(out_, *data);
              out_ += "\">";
            }
          }
          return false;
        }
        if (name == "meta") {
          // Ours say how the file is read, and no page's may say otherwise.
          const char* metaName = GumboTree::attribute(element, "name");
          if (GumboTree::attribute(element, "http-equiv") != nullptr ||
              GumboTree::attribute(element, "charset") != nullptr ||
              (metaName != nullptr && lower(metaName) == "referrer")) {
            return false;
          }
          startTag(element, name);
          return false;
        }
        // HTML reads a style element's content as raw text, where escapes are not decoded, so it
        // cannot go through text(). In SVG it is ordinary text, and a style element there takes
        // the normal path below.
        if (name == "style" && element.tag_namespace == GUMBO_NAMESPACE_HTML) {
          styleElement(element, styleElementText(resources_.style(textOf(node), base_)));
          return false;
        }
        // text() escapes what it writes, but xmp and plaintext would show "&lt;" literally, and a
        // plaintext element can never be closed. A pre looks alike and decodes the escapes.
        const std::string written =
            (name == "xmp" || name == "plaintext" || name == "listing") ? "pre" : name;
        startTag(element, written);
        if (name == "head") out_ += kHeadStart;
        if (kVoid.contains(written)) return false;
        closing.back() = written;
        // An HTML parser drops one line break directly after these start tags. Text beginning with
        // a line break therefore gets an extra one, so that "\nabc" is written as "\n\nabc" and
        // reads back as "\nabc".
        if ((written == "pre" || written == "textarea") && element.children.length > 0) {
          const auto* first = static_cast<const GumboNode*>(element.children.data[0]);
          if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
              first->v.text.text[0] == '\n') {
            out_ += '\n';
          }
        }
        return true;
      },
      [&](const GumboNode*) {
        if (!closing.back().empty()) {
          out_ += "</";
          out_ += closing.back();
          out_ += '>';
        }
        closing.pop_back();
      });
  // Moving leaves out_ in an unspecified state, which is why write clears it first.
  return std::move(out_);
}

// Writes `css` unescaped, so the caller must pass text that cannot close the element. The media
// list is kept because a sheet meant for print would otherwise apply on screen too.
void ArchivedPageWriter::styleElement(const GumboElement& from, const std::string& css) {
  out_ += "<style";
  if (const char* media = GumboTree::attribute(from, "media")) {
    out_ += " media=\"";
    appendHTMLText(out_, media);
    out_ += '"';
  }
  out_ += '>';
  out_ += css;
  out_ += "</style>";
}

void ArchivedPageWriter::startTag(const GumboElement& element, const std::string& name) {
  out_ += '<';
  out_ += name;
  writeAttributes(element, name);
  out_ += '>';
}

// Works in two stages: src, poster and background are written first with data the archive
// supplied, then the remaining attributes are copied. Those three names are in kDroppedAttributes,
// so the loop never repeats them with the page's own addresses.
void ArchivedPageWriter::writeAttributes(const GumboElement& element, const std::string& name) {
  const auto put = [&](std::string_view attribute, std::string_view value) {
    out_ += ' ';
    out_ += attribute;
    out_ += "=\"";
    appendHTMLText(out_, value);
    out_ += '"';
  };
  const bool picture = name == "img" || (name == "input" &&
                                         hasToken(GumboTree::attribute(element, "type"), "image"));
  if (picture) {
    const std::optional<std::string> address =
        name == "img"
            ? pictureAddress(element)
            : std::optional<std::string>(GumboTree::attribute(element, "src")
                                             ? trimmed(GumboTree::attribute(element, "src"))
                                             : std::string());
    // Pictures already inline are kept as they are, without asking the archive. If there is no
    // usable address or the archive has no picture, the element is written without src and keeps
    // its other attributes, such as alt.
    if (address && lower(address->substr(0, 11)) == "data:image/") {
      put("src", *address);
    } else if (std::optional<std::string> url = absolute(address ? address->c_str() : nullptr)) {
      if (std::optional<std::string> data = resources_.picture(*url)) put("src", *data);
    }
  }
  if (name == "video") {
    if (std::optional<std::string> url = absolute(GumboTree::attribute(element, "poster"))) {
      if (std::optional<std::string> data = resources_.picture(*url)) put("poster", *data);
    }
  }
  if (const char* background = GumboTree::attribute(element, "background")) {
    if (std::optional<std::string> url = absolute(background)) {
      if (std::optional<std::string> data = resources_.picture(*url)) put("background", *data);
    }
  }
  for (unsigned int i = 0; i < element.attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    std::string attributeName = attribute->name;
    // The parser can hold the xlink prefix as a namespace apart from the name; putting it back
    // lets the href rule below recognise the attribute and keeps the output valid.
    if (attribute->attr_namespace == GUMBO_ATTR_NAMESPACE_XLINK &&
        !attributeName.starts_with("xlink:")) {
      attributeName.insert(0, "xlink:");
    }
    // Decisions use the lower-case key, while the output keeps the name as parsed, since SVG names
    // such as viewBox depend on their case.
    const std::string key = lower(attributeName);
    const std::string_view value = attribute->value;
    // The "on" prefix covers handlers without a list of them, and the script test applies to the
    // value of any attribute, not only to those known to hold addresses.
    if (!safeName(attributeName) || key.starts_with("on") || kDroppedAttributes.contains(key) ||
        runsCode(value)) {
      continue;
    }
    if (key == "style") {
      put(attributeName, resources_.style(std::string(value), base_));
      continue;
    }
    if (key == "href" || key == "xlink:href") {
      const std::string text = trimmed(value);
      // A fragment stays as written: resolved against base_, it would lead to the page on the web
      // instead of a place in this file.
      if (text.starts_with('#')) {
        put(attributeName, text);
      } else if ((name == "a" || name == "area") && !runsCode(text)) {
        // Resolved here and not by absolute, which would refuse mailto: links.
        std::optional<std::string> resolved = WebAddress::resolve(text, base_);
        if (resolved && (isWebAddress(*resolved) || lower(resolved->substr(0, 7)) == "mailto:")) {
          put(attributeName, *resolved);
        }
      }
      continue;
    }
    // An image map is looked up by fragment within the same document, so any other value is left
    // out.
    if (key == "usemap" && !trimmed(value).starts_with('#')) continue;
    put(attributeName, value);
  }
}

void ArchivedPageWriter::text(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      appendHTMLText(out_, node->v.text.text);
      break;
    default:
      break;  // comments go: old browsers' conditional comments are markup in disguise
  }
}

}  // namespace stowlet
