// The order people expect of names with numbers in them: "Collection 2"
// before "Collection 10", letters compared without their case.
#pragma once

#include <string_view>

namespace stowlet {

// Whether `left` comes before `right`: runs of digits compare by their value
// (then by length, so "02" follows "2"), everything else byte by byte with
// ASCII letters folded; equal names fall back to their plain bytes so that
// the order is total.
bool naturallyBefore(std::string_view left, std::string_view right);

}  // namespace stowlet
