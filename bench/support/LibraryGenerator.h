// Large libraries for benchmarks, made fast: realistic items (1–4
// attachments, about 3 KB of JSON, varied text, some in collections, some
// favourites, hidden from the board or trashed) with their search rows and
// memberships and a done inbox row each, written through the store's own
// statements in one transaction. A library is made once per folder and
// reused while its "complete" marker says it has the wanted size.
#pragma once

#include <cstddef>
#include <filesystem>

namespace stowlet::bench {

// Words of the generated text: each broad word is in about 97% of items, so
// both together match about 94%; the selective word is in about 3%.
inline constexpr const char* kBroadSearch = "photo light";
inline constexpr const char* kSelectiveSearch = "harbour";

// The library root under `folder` holding `count` generated items; built when
// missing or of another size.
std::filesystem::path generatedLibrary(const std::filesystem::path& folder, std::size_t count);

}  // namespace stowlet::bench
