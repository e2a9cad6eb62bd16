// A fetched page's bytes as UTF-8, whatever encoding it was written in: a
// byte order mark, else the charset its own meta tag declares in its first
// kilobytes, else UTF-8 (where an invalid byte becomes U+FFFD when parsed).
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace stowlet {

class PageCharset {
 public:
  PageCharset() = delete;

  // The encoding's name as the page declares it, lower case; "utf-8" when it
  // declares none.
  static std::string declared(std::string_view bytes);

  // The page as UTF-8 (an encoding the converter does not know is read as
  // windows-1252, as browsers fall back).
  static std::string toUTF8(std::string_view bytes);
};

}  // namespace stowlet
