// Whether a video's poster can be decoded within one media job's memory,
// decided from the stream's parameters before the decoder is opened. What
// a decoder holds is frames, and a frame's bytes depend on its pixel
// format as much as on its size: 12-bit 4:4:4 with alpha takes 8 bytes a
// pixel where ordinary 8-bit 4:2:0 takes 1.5.
#pragma once

#include <cstdint>
#include <optional>

struct AVCodecParameters;
struct AVFrame;

namespace stowlet {

class FrameBudget {
 public:
  // Frames the decoder and the poster search may hold together. At this
  // limit an 8K 8-bit 4:2:0 stream of predicted frames just fits; with the
  // libraries and the rest of the process a job stays under 512 MiB.
  static constexpr std::uint64_t kHeldBytes = 320ull << 20;

  // Frames held at once by one single-threaded decoder: the poster search
  // keeps the frame shown and the one being decoded, and a decoder of
  // predicted frames keeps the frames it predicts from besides.
  static constexpr std::uint64_t kSearchFrames = 2;
  static constexpr std::uint64_t kReferenceFrames = 4;

  // The bytes of one frame as `parameters` describe it; absent when they
  // name no pixel format (FFmpeg could not decode a frame while reading
  // the streams).
  static std::optional<std::uint64_t> frameBytes(const AVCodecParameters& parameters);

  // True when decoding a poster of the stream stays within kHeldBytes, or
  // when that is unknown until the first frame.
  static bool allows(const AVCodecParameters& parameters);

  // The same for the stream of `parameters` decoding frames like `frame`:
  // the decoder may change size or format mid-stream.
  static bool allows(const AVCodecParameters& parameters, const AVFrame& frame);
};

}  // namespace stowlet
