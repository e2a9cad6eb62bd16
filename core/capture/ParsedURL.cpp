#include "capture/ParsedURL.h"

#include "capture/UriHandles.h"

namespace stowlet {
namespace {

std::optional<std::string_view> range(const UriTextRangeA& range) {
  if (range.first == nullptr) return std::nullopt;
  return std::string_view(range.first, static_cast<std::size_t>(range.afterLast - range.first));
}

}  // namespace

std::optional<ParsedURL> ParsedURL::parse(std::string_view text) {
  UriUriA uri;
  const char* errorPosition = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  // The text ranges point into `text`; only the segment list and the parsed
  // IP addresses are allocated, and they are freed here.
  const UriMembersOwner owner(&uri);

  ParsedURL url;
  url.text = text;
  url.scheme = range(uri.scheme);
  url.userInfo = range(uri.userInfo);
  url.host = range(uri.hostText);
  url.port = range(uri.portText);
  url.query = range(uri.query);
  url.fragment = range(uri.fragment);

  // The path is everything between the authority (or the scheme) and the
  // query or fragment; taken from the text so it stays exactly as written.
  const char* const end = text.data() + text.size();
  const char* pathStart = text.data();
  if (uri.hostText.first != nullptr) {
    pathStart = uri.portText.first != nullptr ? uri.portText.afterLast : uri.hostText.afterLast;
    if (pathStart < end && *pathStart == ']') ++pathStart;
  } else if (uri.scheme.first != nullptr) {
    pathStart = uri.scheme.afterLast + 1;
  }
  const char* pathEnd = end;
  if (uri.query.first != nullptr) {
    pathEnd = uri.query.first - 1;
  } else if (uri.fragment.first != nullptr) {
    pathEnd = uri.fragment.first - 1;
  }
  if (pathStart > pathEnd) pathStart = pathEnd;
  url.path = std::string_view(pathStart, static_cast<std::size_t>(pathEnd - pathStart));
  return url;
}

std::vector<std::string_view> ParsedURL::pathSegments() const {
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty() && !path.starts_with('/')) return segments;
  for (;;) {
    const std::size_t slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return segments;
}

std::string percentDecoded(std::string_view text) {
  std::string decoded(text);
  if (decoded.find('%') == std::string::npos) return decoded;
  const char* afterLast = uriUnescapeInPlaceExA(decoded.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  decoded.resize(static_cast<std::size_t>(afterLast - decoded.data()));
  return decoded;
}

}  // namespace stowlet
