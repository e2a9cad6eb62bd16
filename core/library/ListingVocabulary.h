// The names people type for a listing's order, kind of item and part of the
// library, the same for every front (the command's --sort and --kind, the
// board's sort, kind and filter parameters), with the older spellings they
// still accept. Plain values and constant tables; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "items/LibraryQuery.h"
#include "library/ItemKind.h"

namespace stowlet {

// Newest capture first, oldest first, newest publication first (items
// without a date after the others), by title, by source.
enum class ListingSort { newest, oldest, published, title, source };

// One kind of item, or a group of kinds: visual (photos and videos) and its
// complement, nonvisual (text posts, links and files), which together split
// the library; and post, what a person calls a post whatever it shows: every
// item saved from a service of posts (pictured or not) and every text post.
enum class KindFilter { photo, video, text, link, file, visual, nonvisual, post };

const char* nameOf(ListingSort sort);
const char* nameOf(KindFilter kind);
const char* nameOf(ItemKind kind);
const char* nameOf(LibraryFilter filter);

// The value a typed name stands for, older spellings included ("captured"
// for newest); nullopt for text that names none.
std::optional<ListingSort> listingSortNamed(std::string_view text);
std::optional<KindFilter> kindFilterNamed(std::string_view text);
std::optional<LibraryFilter> libraryFilterNamed(std::string_view text);
// The command line's --kind: the names above, except that "text" keeps the
// meaning it had there first, everything that is not visual, and "post",
// the board's, is not one of them.
std::optional<KindFilter> commandLineKindNamed(std::string_view text);

// The current names as a list to read: "newest, oldest, published, title or
// source".
std::string listingSortChoices();
std::string kindFilterChoices();
std::string libraryFilterChoices();
// The names commandLineKindNamed takes, "text" left out for its two
// meanings (and "post"): "photo, video, link, file, visual or nonvisual".
std::string commandLineKindChoices();

// True when an item of `kind` belongs to `filter`. For post, whose rule also
// asks where an item came from, only what the kind alone settles: a text
// post is one; admitsItem has the whole rule.
bool admits(KindFilter filter, ItemKind kind);
// True when `item` belongs to `filter`.
bool admitsItem(KindFilter filter, const LibraryItem& item);

}  // namespace stowlet
