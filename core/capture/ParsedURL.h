// The components of a URL reference (RFC 3986, parsed by uriparser), exactly
// as written. A plain value of views into the parsed text, which the caller
// keeps alive; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Text.h"

namespace stowlet {

struct ParsedURL {
  // nullopt when the reference does not parse. Absent components are
  // nullopt; present ones may be empty ("http://a.com/?" has an empty query).
  static std::optional<ParsedURL> parse(std::string_view text);

  std::string_view text;  // the whole reference that was parsed
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> userInfo;
  std::optional<std::string_view> host;  // without the brackets of an IP literal
  std::optional<std::string_view> port;
  std::string_view path;  // with its leading "/" where it has one
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;

  // True when a host is present and not empty.
  bool hasHost() const { return host && !host->empty(); }

  // The path split on "/" after its leading "/": "/a//b/" gives a, "", b, "".
  std::vector<std::string_view> pathSegments() const;

  // Where a component starts in `text`.
  std::size_t offsetOf(std::string_view component) const {
    return static_cast<std::size_t>(component.data() - text.data());
  }
};

// Percent-escapes decoded; "+" stays "+".
std::string percentDecoded(std::string_view text);

}  // namespace stowlet
