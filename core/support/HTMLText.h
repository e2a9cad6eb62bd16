// Text made safe to stand in HTML, between tags or inside a quoted
// attribute value: the five characters that could start markup, end a value
// or begin a reference are written as references. Plain functions; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace stowlet {

void appendHTMLText(std::string& out, std::string_view text);

inline std::string htmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendHTMLText(out, text);
  return out;
}

}  // namespace stowlet
