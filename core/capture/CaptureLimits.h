// The largest values a capture or an edit can put into an item, in
// user-perceived characters or counts. Validation, tag normalisation and the
// edits cut or refuse by them; an imported item must stay within them too.
#pragma once

#include <cstddef>

namespace stowlet::limits {

constexpr std::size_t kMessageBytes = 750'000;  // a capture's whole JSON form
constexpr std::size_t kRequestIDLength = 128;
constexpr std::size_t kURLLength = 16'384;
constexpr std::size_t kTitleLength = 4'000;  // captured titles and page titles
constexpr std::size_t kEditedTitleLength = 2'000;
constexpr std::size_t kTextLength = 200'000;
constexpr std::size_t kNotesLength = 200'000;
constexpr std::size_t kMediaCount = 32;
constexpr std::size_t kThreadCount = 100;
constexpr std::size_t kTagLength = 80;
constexpr std::size_t kTagsPerItem = 100;
constexpr std::size_t kCollectionNameLength = 160;

}  // namespace stowlet::limits
