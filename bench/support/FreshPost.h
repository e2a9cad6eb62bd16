// Captures for benchmarks that queue work for `stowlet process`.
#pragma once

#include <cstdint>
#include <string>

#include "capture/CapturePayload.h"

namespace stowlet::bench {

// A text-only X post that no library has saved before: its id is `idBase`
// plus this process's id and a count, so that benchmarks with bases of their
// own never meet each other's posts. `text` is the post's text before its id.
CapturePayload freshXPost(std::uint64_t idBase, const std::string& text);

}  // namespace stowlet::bench
