// The broken copy filter: one X photo may stand in an item several times with
// different size or format suffixes. Pure; any thread.
#pragma once

#include <vector>

#include "items/Attachment.h"

namespace stowlet {

// Drops copies of an X photo that have no file when another copy has one,
// and all but the first among copies without files; order is kept.
std::vector<Attachment> withoutBrokenCopies(const std::vector<Attachment>& attachments);

}  // namespace stowlet
