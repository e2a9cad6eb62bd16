// Background work that must not slow what a person waits for (capture,
// browsing): the calling thread's processor share and disk turn lowered to
// the least. Linux applies both per thread. Nothing fails if they cannot be
// set: the work then only runs at the usual priority.
#pragma once

namespace stowlet {

void lowerThisThreadsPriority();

}  // namespace stowlet
