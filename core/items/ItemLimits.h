// Whether an item from outside (an export being imported) stays within what a
// capture or an edit of this library could have made of it, so that no field
// can cost more to store, index or show than one captured here. Any thread.
#pragma once

namespace stowlet {

struct LibraryItem;

// Throws StowletError naming the first field beyond its limit. Stops reading
// a long text as soon as it is known to be too long.
void requireWithinLimits(const LibraryItem& item);

}  // namespace stowlet
