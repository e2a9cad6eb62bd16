// Control characters in text from outside (page titles, file names, posts):
// an escape sequence in a title would drive the terminal that prints it, and
// a line break in a file name would split a line of output. Plain
// functions over UTF-8; any thread.
#pragma once

#include <string>
#include <string_view>

namespace stowlet {

// True for U+0000 to U+001F, U+007F and the C1 controls U+0080 to U+009F.
bool isControlCharacter(char32_t c);

// `text` without the control characters that do something other than lay
// text out: line breaks and tabs stay, escape, bell, NUL, the C1 controls
// and the rest are dropped. Bytes that are not UTF-8 are kept as they are.
std::string withoutControlCharacters(std::string_view text);

// `text` with each control character shown instead of sent: "\x1B" for C0
// and DEL, "\u009B" for C1, so that what it holds can be seen and does nothing.
std::string escapedControlCharacters(std::string_view text);

}  // namespace stowlet
