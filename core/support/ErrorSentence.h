// Any failure as the one sentence a person reads: what the command line
// prints, what the native host answers the extension with, what a capture
// or an import notes. The core's own sentences pass as they are; platform
// failures are rewritten in the same style.
#pragma once

#include <exception>
#include <string>

namespace stowlet {

// A StowletError's text unchanged; "Permission denied: /x/y." for a
// file-system failure; "Out of memory." for a failed allocation; the text of
// anything else (a system error's context with its reason) as asSentence
// makes it.
std::string errorSentence(const std::exception& error);

// `text` on one line, starting with a capital letter and ending with a full
// stop (or the question or exclamation mark it already ends with);
// "Something went wrong." when nothing is left.
std::string asSentence(std::string text);

}  // namespace stowlet
