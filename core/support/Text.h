// Small text helpers shared by the library's edits and by the network and
// address code: Unicode-aware trimming and case folding for user text, and
// their ASCII forms for protocol text (schemes, hosts, headers, MIME types).
#pragma once

#include <string>
#include <string_view>

namespace stowlet {

// `text` without Unicode white space and line breaks at both ends.
std::string trimmed(std::string_view text);

// Unicode lower-case form (root locale), for case-insensitive comparisons.
std::string lowercased(std::string_view text);

// `text` without ASCII spaces, tabs, carriage returns and line feeds at both ends.
std::string_view asciiTrimmed(std::string_view text);

// ASCII letters lower-cased; everything else kept byte for byte.
std::string asciiLowercased(std::string_view text);

// True when `text` is well-formed UTF-8 (no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view text);

// `text` with each ill-formed UTF-8 sequence (each maximal subpart) replaced
// by U+FFFD; well-formed text comes back unchanged.
std::string validUTF8(std::string_view text);

// True when `text` begins with `prefix`, ASCII letters compared without case.
bool startsWith(std::string_view text, std::string_view prefix, bool ignoringCase = false);

}  // namespace stowlet
