/*
 * Wraps the uriparser library: parse() keeps a structure of pointers into an owned copy of the
 * text, and the accessors copy components out of it. resolve() works apart from that state, on
 * local structures, and returns plain text.
 */
#include "net/WebAddress.h"

#include <vector>

namespace stowlet {
namespace {

// A null start means the component is absent, while an empty range means it is present without
// characters; the two stay distinct as nullopt and "".
std::optional<std::string> rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr) return std::nullopt;
  return std::string(range.first, range.afterLast);
}

bool parseInto(const std::string& text, UriUriA& uri) {
  const char* error = nullptr;
  return uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error) == URI_SUCCESS;
}

}  // namespace

WebAddress::WebAddress() = default;
WebAddress::WebAddress(WebAddress&&) noexcept = default;
WebAddress& WebAddress::operator=(WebAddress&&) noexcept = default;

WebAddress::~WebAddress() = default;

std::optional<WebAddress> WebAddress::parse(const std::string& text) {
  WebAddress address;
  // The copy is made before parsing because the ranges will point into it. A string held directly
  // could keep short text inside itself, and a move would then leave those pointers dangling.
  address.text_ = std::make_unique<std::string>(text);
  UriPtr uri(new UriUriA{});
  if (!parseInto(*address.text_, *uri)) return std::nullopt;
  address.uri_ = std::move(uri);
  return address;
}

std::optional<std::string> WebAddress::resolve(const std::string& reference,
                                               const std::string& base) {
  UriUriA baseURI{}, referenceURI{}, resolved{};
  if (!parseInto(base, baseURI)) return std::nullopt;
  // Each owner is created only once its structure has been filled, and frees its members on every
  // return below.
  const UriMembersOwner baseOwner(&baseURI);
  // A relative base parses too, but cannot make the result absolute.
  if (baseURI.scheme.first == nullptr) return std::nullopt;
  if (!parseInto(reference, referenceURI)) return std::nullopt;
  const UriMembersOwner referenceOwner(&referenceURI);
  if (uriAddBaseUriExA(&resolved, &referenceURI, &baseURI, URI_RESOLVE_STRICTLY) != URI_SUCCESS) {
    return std::nullopt;
  }
  const UriMembersOwner resolvedOwner(&resolved);
  int required = 0;
  if (uriToStringCharsRequiredA(&resolved, &required) != URI_SUCCESS) return std::nullopt;
  // The required count leaves out the terminating zero, hence the extra character here and in the
  // call below.
  std::vector<char> buffer(static_cast<std::size_t>(required) + 1);
  if (uriToStringA(buffer.data(), &resolved, required + 1, nullptr) != URI_SUCCESS)
    return std::nullopt;
  return std::string(buffer.data());
}

std::optional<std::string> WebAddress::scheme() const {
  return rangeText(uri_->scheme);
}

std::optional<std::string> WebAddress::host() const {
  return rangeText(uri_->hostText);
}

bool WebAddress::hasUserInfo() const {
  return uri_->userInfo.first != nullptr;
}

std::optional<std::string> WebAddress::port() const {
  auto text = rangeText(uri_->portText);
  if (text && text->empty()) return std::nullopt;
  return text;
}

// Joins the segments first and decodes afterwards, so "/a%20b/c" gives "/a b/c" and an encoded
// slash can no longer be told from a separator. A relative "a/b" gets no leading slash.
std::string WebAddress::decodedPath() const {
  std::string path;
  bool first = true;
  for (const UriPathSegmentA* segment = uri_->pathHead; segment != nullptr;
       segment = segment->next) {
    // Segments of an address with a host always follow a "/".
    if (!first || uri_->absolutePath || uri_->hostText.first != nullptr) path.push_back('/');
    first = false;
    path.append(segment->text.first, segment->text.afterLast);
  }
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  // Decoding shortens the text in place, which needs a writable, zero-terminated buffer. URI_FALSE
  // leaves "+" as it is, and encoded line breaks are decoded without conversion.
  uriUnescapeInPlaceExA(buffer.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  return std::string(buffer.data());
}

}  // namespace stowlet
