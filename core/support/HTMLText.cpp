/*
 * Escapes in a single pass, so an ampersand it has just written is not escaped again; text that
 * already holds "&amp;" becomes "&amp;amp;".
 */
#include "support/HTMLText.h"

namespace stowlet {

void appendHTMLText(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace stowlet
