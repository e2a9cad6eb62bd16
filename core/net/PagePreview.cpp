// The link preview operations of MediaDownloader: one page fetch under a small
// byte budget, and a shallow read of its meta tags and title element.
#include "net/PagePreview.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

#include "net/MediaDownloader.h"
#include "net/PublicURL.h"
#include "net/StreamingTransfer.h"
#include "net/WebAddress.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr std::int64_t kPageLimit = 2'000'000;
constexpr std::size_t kTitleLimit = 4'000;
constexpr std::size_t kDescriptionLimit = 200'000;

// Compiled once; a pattern that does not compile stays null and its step is
// skipped. Patterns are immutable and shared by all threads' matchers.
struct PreviewPatterns {
  std::unique_ptr<icu::RegexPattern> meta = compile(u"<meta\\b[^>]*>", UREGEX_CASE_INSENSITIVE);
  std::unique_ptr<icu::RegexPattern> attribute =
      compile(u"([\\w:-]+)\\s*=\\s*([\"'])(.*?)\\2", UREGEX_DOTALL);
  std::unique_ptr<icu::RegexPattern> title =
      compile(u"<title[^>]*>(.*?)</title>", UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL);

  static std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, error, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
  }
};

const PreviewPatterns& patterns() {
  static const PreviewPatterns compiled;
  return compiled;
}

icu::UnicodeString decodeEntities(icu::UnicodeString text) {
  text.findAndReplace(u"&quot;", u"\"");
  text.findAndReplace(u"&#39;", u"'");
  text.findAndReplace(u"&lt;", u"<");
  text.findAndReplace(u"&gt;", u">");
  text.findAndReplace(u"&nbsp;", u" ");
  // Last, so an encoded entity comes out as that entity's text.
  text.findAndReplace(u"&amp;", u"&");
  return text;
}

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

icu::UnicodeString lowercased(icu::UnicodeString text) {
  return text.toLower(icu::Locale::getRoot());
}

std::map<std::string, std::string> metaValues(const icu::UnicodeString& page) {
  std::map<std::string, std::string> metas;
  const PreviewPatterns& compiled = patterns();
  if (!compiled.meta || !compiled.attribute) return metas;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> tags(compiled.meta->matcher(page, status));
  if (U_FAILURE(status)) return metas;
  while (tags->find(status) && U_SUCCESS(status)) {
    icu::UnicodeString tag = tags->group(status);
    std::unique_ptr<icu::RegexMatcher> attributes(compiled.attribute->matcher(tag, status));
    if (U_FAILURE(status)) return metas;
    std::map<std::string, std::string> values;
    while (attributes->find(status) && U_SUCCESS(status)) {
      std::string name = utf8(lowercased(attributes->group(1, status)));
      values[name] = utf8(trimmed(decodeEntities(attributes->group(3, status))));
    }
    if (U_FAILURE(status)) return metas;
    auto key = values.find("property");
    if (key == values.end()) key = values.find("name");
    if (key == values.end()) continue;
    auto content = values.find("content");
    if (content == values.end()) continue;
    metas[utf8(lowercased(icu::UnicodeString::fromUTF8(key->second)))] = content->second;
  }
  return metas;
}

std::optional<std::string> titleElement(const icu::UnicodeString& page) {
  if (!patterns().title) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(patterns().title->matcher(page, status));
  if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text = matcher->group(1, status);
  if (U_FAILURE(status)) return std::nullopt;
  return utf8(trimmed(decodeEntities(text)));
}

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
  if (reference.empty() || !parsed) return std::nullopt;
  if (parsed->scheme()) return reference;
  return WebAddress::resolve(reference, base);
}

}  // namespace

PagePreview MediaDownloader::parsePreview(const std::string& html, const std::string& baseURL) {
  // Invalid UTF-8 sequences become the replacement character here.
  const icu::UnicodeString page = icu::UnicodeString::fromUTF8(html);
  const std::map<std::string, std::string> metas = metaValues(page);

  PagePreview preview;
  preview.title = firstOf(metas, {"og:title", "twitter:title"});
  if (!preview.title) preview.title = titleElement(page);
  if (preview.title) preview.title = graphemePrefix(*preview.title, kTitleLimit);

  if (auto image = firstOf(metas, {"og:image:secure_url", "og:image", "twitter:image"})) {
    preview.imageURL = absoluteImageAddress(*image, baseURL);
  }

  preview.description = firstOf(metas, {"og:description", "description"});
  if (preview.description)
    preview.description = graphemePrefix(*preview.description, kDescriptionLimit);
  return preview;
}

PagePreview MediaDownloader::preview(const std::string& text, std::stop_token stop) const {
  const std::string url = PublicURL::validate(text, true, session_->addressPolicy());
  auto check = [](const HTTPResponse& response) {
    if (response.status < 200 || response.status > 299 ||
        response.mimeType.find("html") == std::string::npos) {
      throw StowletError("The website did not return a readable page.");
    }
  };
  StreamingTransfer::Result result =
      StreamingTransfer::run(*session_, HTTPRequest{url}, kPageLimit,
                             StreamingTransfer::Overflow::truncate(), std::nullopt, check, stop);
  const std::string& base = result.response.url.empty() ? url : result.response.url;
  return parsePreview(result.data, base);
}

}  // namespace stowlet
