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

// A page's snapshot travels through the host in numbered chunks, each at
// most this many bytes before base64url, so that a chunk's message (about
// 4/3 of it, with its keys) stays within the host's 1,000,000 bytes.
constexpr std::size_t kSnapshotChunkBytes = 700'000;
// The largest snapshot kept: the page with its pictures and styles inlined.
constexpr std::size_t kSnapshotBytes = 64u << 20;
// The largest readable text that travels with it.
constexpr std::size_t kSnapshotTextBytes = 4u << 20;

}  // namespace stowlet::limits
