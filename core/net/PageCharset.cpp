/*
 * Finds a page's encoding and converts its bytes to UTF-8 through ICU. A byte order mark decides
 * first, then the name found by declared, which is mapped the way browsers read it before convert
 * runs. Bytes taken for UTF-8 are passed on unchecked, so invalid sequences remain for the parser.
 */
#include "net/PageCharset.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace stowlet {
namespace {

// How much of the page a browser reads for its meta charset.
constexpr std::size_t kPrescan = 4096;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string convert(std::string_view bytes, const char* from) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU counts in int32_t and the UTF-8 text can be several times as long as the input, so the
  // input is cut at a quarter of that range.
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX / 4));
  // Called without a buffer to learn the length; the overflow error is then the expected answer,
  // and only another failure gives an empty result.
  const int32_t needed = ucnv_convert("UTF-8", from, nullptr, 0, bytes.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  // ICU functions do nothing when handed a failed status, so the overflow must be cleared before
  // the real conversion.
  status = U_ZERO_ERROR;
  ucnv_convert("UTF-8", from, out.data(), needed, bytes.data(), length, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

bool known(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (converter != nullptr) ucnv_close(converter);
  return U_SUCCESS(status);
}

}  // namespace

std::string PageCharset::declared(std::string_view bytes) {
  const std::string head = lower(bytes.substr(0, kPrescan));
  std::size_t at = 0;
  while ((at = head.find("<meta", at)) != std::string::npos) {
    const std::size_t end = head.find('>', at);
    const std::string_view tag =
        std::string_view(head).substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Searching the whole tag finds both forms: charset="koi8-r" and content="text/html;
    // charset=koi8-r" each give koi8-r.
    const std::size_t charset = tag.find("charset");
    if (charset != std::string_view::npos) {
      std::size_t i = charset + 7;
      while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) != 0)) ++i;
      if (i < tag.size() && tag[i] == '=') {
        ++i;
        while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) != 0 ||
                                  tag[i] == '"' || tag[i] == '\'')) {
          ++i;
        }
        std::size_t j = i;
        while (j < tag.size() &&
               (std::isalnum(static_cast<unsigned char>(tag[j])) != 0 || tag[j] == '-' ||
                tag[j] == '_' || tag[j] == ':' || tag[j] == '.')) {
          ++j;
        }
        // An empty name does not count, and the search goes on with the next meta tag.
        if (j > i) return std::string(tag.substr(i, j - i));
      }
    }
    at += 5;
  }
  return "utf-8";
}

std::string PageCharset::toUTF8(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return convert(bytes.substr(2), "UTF-16LE");
  if (bytes.starts_with("\xFE\xFF")) return convert(bytes.substr(2), "UTF-16BE");
  std::string name = declared(bytes);
  // A page cannot declare itself UTF-16 in a meta tag it could be read by;
  // browsers take such a declaration for UTF-8, and so do we.
  if (name == "utf-8" || name == "utf8" || name.starts_with("utf-16") || name == "unicode") {
    return std::string(bytes);
  }
  // Browsers read these labels as windows-1252, a superset.
  if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii") {
    name = "windows-1252";
  }
  // The name comes from the page and may be anything, so it is tried before convert, which would
  // return an empty page for it.
  if (!known(name)) name = "windows-1252";
  return convert(bytes, name.c_str());
}

}  // namespace stowlet
