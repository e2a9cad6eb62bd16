/*
 * Converts and resizes a frame in a single libswscale pass that writes straight into the bitmap's
 * own buffer.
 */
#include "media/FrameScaler.h"

#include "media/FFmpegHandles.h"

#include <memory>

namespace stowlet {
std::optional<Bitmap> scaleFrame(const AVFrame& frame, int width, int height) {
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  // Rows are packed without padding, which the stride of width * 3 below must match.
  bitmap.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  ScalerPtr scaler(ffmpeg().sws_getContext(
      frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width, height,
      AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler) return std::nullopt;
  const int colorspace =
      frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
  // The output is full-range RGB. Brightness 0 leaves the picture unchanged, as do contrast and
  // saturation of 1 << 16, which is 1.0 in 16.16 fixed point.
  ffmpeg().sws_setColorspaceDetails(
      scaler.get(), ffmpeg().sws_getCoefficients(colorspace), frame.color_range == AVCOL_RANGE_JPEG,
      ffmpeg().sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  uint8_t* planes[4] = {bitmap.rgb.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width * 3, 0, 0, 0};
  if (ffmpeg().sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes,
                         strides) <= 0) {
    return std::nullopt;
  }
  return bitmap;
}

}  // namespace stowlet
