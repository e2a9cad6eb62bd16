// How an export or the import of an export reports its progress: called
// after each item with the items done and the items in all.
#pragma once

#include <cstddef>
#include <functional>

namespace stowlet {

using TransferProgress = std::function<void(std::size_t done, std::size_t total)>;

}  // namespace stowlet
