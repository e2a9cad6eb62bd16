/*
 * Estimates a decoder's memory as one frame's bytes times the frames held at once. A size still
 * unknown before decoding is let through, while a decoded frame whose size cannot be computed is
 * refused.
 */
#include "media/FrameBudget.h"

#include "media/FFmpeg.h"

namespace stowlet {
namespace {

std::optional<std::uint64_t> bytesOf(int format, int width, int height) {
  // Alignment 1 means rows without padding.
  const int sized =
      ffmpeg().av_image_get_buffer_size(static_cast<AVPixelFormat>(format), width, height, 1);
  if (sized <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(sized);
}

bool fits(const AVCodecParameters& parameters, std::uint64_t frameBytes) {
  const AVCodecDescriptor* codec = ffmpeg().avcodec_descriptor_get(parameters.codec_id);
  const bool intraOnly = codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY);
  // An unknown codec counts as predicted, the costlier case. 7680 x 4320 at 1.5 bytes a pixel is
  // 49,766,400 bytes; six such frames take 298,598,400 of the 335,544,320 allowed.
  const std::uint64_t frames =
      FrameBudget::kSearchFrames + (intraOnly ? 0 : FrameBudget::kReferenceFrames);
  // Frames beyond 8K are refused elsewhere, so this cannot overflow.
  return frameBytes * frames <= FrameBudget::kHeldBytes;
}

}  // namespace

std::optional<std::uint64_t> FrameBudget::frameBytes(const AVCodecParameters& parameters) {
  return bytesOf(parameters.format, parameters.width, parameters.height);
}

bool FrameBudget::allows(const AVCodecParameters& parameters) {
  const auto bytes = frameBytes(parameters);
  return !bytes || fits(parameters, *bytes);
}

bool FrameBudget::allows(const AVCodecParameters& parameters, const AVFrame& frame) {
  const auto bytes = bytesOf(frame.format, frame.width, frame.height);
  return bytes && fits(parameters, *bytes);
}

}  // namespace stowlet
