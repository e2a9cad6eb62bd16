#include "media/FrameBudget.h"

#include "media/FFmpeg.h"

namespace stowlet {
namespace {

constexpr std::uint64_t kWidestPixel = 16;  // four 32-bit float channels

}  // namespace

std::uint64_t FrameBudget::frameBytes(const AVCodecParameters& parameters) {
  const auto width = static_cast<std::uint64_t>(parameters.width > 0 ? parameters.width : 0);
  const auto height = static_cast<std::uint64_t>(parameters.height > 0 ? parameters.height : 0);
  const int sized = ffmpeg().av_image_get_buffer_size(static_cast<AVPixelFormat>(parameters.format),
                                                      parameters.width, parameters.height, 1);
  if (sized > 0) return static_cast<std::uint64_t>(sized);
  return width * height * kWidestPixel;
}

bool FrameBudget::allows(const AVCodecParameters& parameters) {
  const AVCodecDescriptor* codec = ffmpeg().avcodec_descriptor_get(parameters.codec_id);
  const bool intraOnly = codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY);
  const std::uint64_t frames = kSearchFrames + (intraOnly ? 0 : kReferenceFrames);
  // Frames beyond 8K are refused elsewhere, so this cannot overflow.
  return frameBytes(parameters) * frames <= kHeldBytes;
}

}  // namespace stowlet
