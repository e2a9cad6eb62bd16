// TEMPORARY until the capture model lands: the kinds of media, with the
// capture model's names. Replace this include with the capture model's header.
#pragma once

namespace stowlet {

enum class MediaKind { image, video, gif, file };

}  // namespace stowlet
