// The reading of a fetched page for its link preview: a shallow read of its
// meta tags and title element. Pure; needs no network.
#include "net/PagePreview.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "net/MediaDownloader.h"
#include "net/PagePreviewMarkup.h"
#include "net/WebAddress.h"
#include "support/ControlCharacters.h"
#include "support/Graphemes.h"

namespace stowlet {
namespace {

constexpr std::size_t kTitleLimit = 4'000;
constexpr std::size_t kDescriptionLimit = 200'000;

// The six entities, each occurrence replaced in one pass. No entity can
// overlap another (each runs from "&" to the first ";"), and "&amp;" gives an
// "&" that is not read again, so "&amp;lt;" stays "&lt;".
icu::UnicodeString decodeEntities(std::u16string_view text) {
  static constexpr std::pair<std::u16string_view, char16_t> kEntities[] = {
      {u"&quot;", u'"'}, {u"&#39;", u'\''}, {u"&lt;", u'<'},
      {u"&gt;", u'>'},   {u"&nbsp;", u' '}, {u"&amp;", u'&'},
  };
  icu::UnicodeString decoded;
  // Everything before this index is already in decoded. For "a&lt;b" the match at 1 appends "a"
  // and "<" and moves it to 5; the tail "b" is appended after the loop.
  std::size_t copied = 0;
  for (std::size_t at = text.find(u'&'); at != std::u16string_view::npos;
       at = text.find(u'&', at)) {
    const std::u16string_view rest = text.substr(at);
    const auto* entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                      [&](const auto& e) { return rest.starts_with(e.first); });
    if (entity == std::end(kEntities)) {
      // A bare "&" stays in the text: it is copied later with the stretch around it.
      ++at;
      continue;
    }
    decoded.append(text.data() + copied, static_cast<int32_t>(at - copied));
    decoded.append(entity->second);
    at += entity->first.size();
    copied = at;
  }
  decoded.append(text.data() + copied, static_cast<int32_t>(text.size() - copied));
  return decoded;
}

// Steps by code point, so a surrogate pair is never split. Text of nothing but white space gives
// an empty string.
icu::UnicodeString trimmed(const icu::UnicodeString& text) {
  int32_t start = 0, end = text.length();
  while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    int32_t previous = text.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(text.char32At(previous))) break;
    end = previous;
  }
  return icu::UnicodeString(text, start, end - start);
}

std::string utf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

// The root locale keeps keys independent of the user's language; Turkish rules would turn the "I"
// of "TITLE" into a dotless letter and the lookup would miss.
std::string lowercasedUTF8(icu::UnicodeString text) {
  return utf8(text.toLower(icu::Locale::getRoot()));
}

// Ranges count UTF-16 units, with the end excluded, and hold only for the text they were found in:
// an attribute's range fits its tag, not the page.
std::u16string_view slice(std::u16string_view text, TextRange range) {
  return text.substr(static_cast<std::size_t>(range.start),
                     static_cast<std::size_t>(range.end - range.start));
}

// Maps each property or name, in lower case, to its content. Attributes may come in any order; of
// a repeated attribute or a repeated key the last one wins.
std::map<std::string, std::string> metaValues(std::u16string_view page) {
  std::map<std::string, std::string> metas;
  const auto tags = PagePreviewMarkup::metaTags(page);
  // The matcher gave up at its work limit; the page is then read as having no meta tags.
  if (!tags) return metas;
  for (const TextRange& range : *tags) {
    const std::u16string_view tag = slice(page, range);
    std::map<std::string, std::string> values;
    for (const auto& attribute : PagePreviewMarkup::attributes(tag)) {
      const std::u16string_view name = slice(tag, attribute.name);
      // Decoded before trimming, so that an "&nbsp;" at either end, by then a plain space, goes
      // too.
      values[lowercasedUTF8(icu::UnicodeString(name.data(), static_cast<int32_t>(name.size())))] =
          utf8(trimmed(decodeEntities(slice(tag, attribute.value))));
    }
    auto key = values.find("property");
    // Only a tag without a property attribute is keyed by its name.
    if (key == values.end()) key = values.find("name");
    if (key == values.end()) continue;
    auto content = values.find("content");
    if (content == values.end()) continue;
    metas[lowercasedUTF8(icu::UnicodeString::fromUTF8(key->second))] = content->second;
  }
  return metas;
}

std::optional<std::string> titleElement(std::u16string_view page) {
  const auto range = PagePreviewMarkup::titleText(page);
  if (!range) return std::nullopt;
  return utf8(trimmed(decodeEntities(slice(page, *range))));
}

// The order of the keys is their rank. A key present with empty content counts as found and ends
// the search.
std::optional<std::string> firstOf(const std::map<std::string, std::string>& metas,
                                   std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto found = metas.find(key); found != metas.end()) return found->second;
  }
  return std::nullopt;
}

std::optional<std::string> absoluteImageAddress(const std::string& reference,
                                                const std::string& base) {
  auto parsed = WebAddress::parse(reference);
  // An empty reference would resolve to the page's own address, which is no image.
  if (reference.empty() || !parsed) return std::nullopt;
  if (parsed->scheme()) return reference;
  return WebAddress::resolve(reference, base);
}

}  // namespace

PagePreview MediaDownloader::parsePreview(const std::string& html, const std::string& baseURL) {
  // Invalid UTF-8 sequences become the replacement character here.
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(html);
  // A view into the buffer of text, which must stay alive and unchanged while the page is read.
  const std::u16string_view page(text.getBuffer(), static_cast<std::size_t>(text.length()));
  // Only the page's own markup counts, not what its comments, scripts and
  // text fields hold.
  const std::map<std::string, std::string> metas =
      metaValues(PagePreviewMarkup::markup(page, false));

  PagePreview preview;
  preview.title = firstOf(metas, {"og:title", "twitter:title"});
  // The meta tags were read with the title's text blanked, so this needs a second copy that keeps
  // it. The copy lives until the end of the statement, long enough because titleElement returns
  // its own string.
  if (!preview.title) preview.title = titleElement(PagePreviewMarkup::markup(page, true));
  if (preview.title) {
    // Control characters go first, so that they do not use up the limit.
    preview.title = graphemePrefix(withoutControlCharacters(*preview.title), kTitleLimit);
  }

  if (auto image = firstOf(metas, {"og:image:secure_url", "og:image", "twitter:image"})) {
    // An address that cannot be resolved leaves the preview without an image; the lower-ranked
    // keys are not tried.
    preview.imageURL = absoluteImageAddress(*image, baseURL);
  }

  preview.description = firstOf(metas, {"og:description", "description"});
  // Only shortened, unlike the title, so a description keeps its line breaks.
  if (preview.description)
    preview.description = graphemePrefix(*preview.description, kDescriptionLimit);
  return preview;
}

}  // namespace stowlet
