// One parsed RFC 3986 address with its components kept exactly as written.
// A move-only value that owns its copy of the text; safe to use from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "capture/UriHandles.h"

namespace stowlet {

class WebAddress {
 public:
  // The parsed address, or nullopt when `text` is not a URI reference.
  static std::optional<WebAddress> parse(const std::string& text);

  // `reference` resolved against the absolute address `base` (RFC 3986 section
  // 5), as text; nullopt when either does not parse or `base` has no scheme.
  static std::optional<std::string> resolve(const std::string& reference, const std::string& base);

  WebAddress(WebAddress&&) noexcept;
  WebAddress& operator=(WebAddress&&) noexcept;
  WebAddress(const WebAddress&) = delete;
  WebAddress& operator=(const WebAddress&) = delete;
  ~WebAddress();

  const std::string& text() const { return *text_; }
  std::optional<std::string> scheme() const;
  // Host as written, without the square brackets of an IP literal.
  std::optional<std::string> host() const;
  // True when the address has a user-information part, even an empty one.
  bool hasUserInfo() const;
  // Port text as written; nullopt when absent or empty.
  std::optional<std::string> port() const;
  // Path with percent-escapes decoded ("" when the address has none).
  std::string decodedPath() const;

 private:
  WebAddress();

  // The parsed structure points into *text_, so the text lives on the heap
  // and moves along with it.
  std::unique_ptr<std::string> text_;
  UriPtr uri_;
};

}  // namespace stowlet
