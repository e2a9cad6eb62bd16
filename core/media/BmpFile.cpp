/*
 * Reads the size from a bitmap's header and decodes the picture into packed RGB, scaled down to
 * fit a box. fromHeader() is the only way to get a BmpFile, so decode() always has a nonzero size
 * to hold the decoder to. The file is read whole into one packet, decoded to one frame and handed
 * to the scaler. Failures in decode() surface as a StowletError with the caller's text.
 */
#include "media/BmpFile.h"

#include "media/FFmpegHandles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include "media/FrameScaler.h"
#include "support/FileDescriptor.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

// Reads `count` bytes, at most 4, lowest byte first: 0x36 0x01 gives 0x0136, or 310. The caller
// makes sure that at + count lies within the bytes.
std::uint32_t little(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

// The whole file as one packet, as the decoder takes it.
bool readPacket(const std::filesystem::path& file, AVPacket& packet) {
  const FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  // The packet size is an int and FFmpeg adds its padding to it, so larger files are refused
  // before the cast could overflow.
  if (!in || ::fstat(in.get(), &status) != 0 || status.st_size <= 0 ||
      status.st_size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) {
    return false;
  }
  if (ffmpeg().av_new_packet(&packet, static_cast<int>(status.st_size)) != 0) return false;
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(packet.size)) {
    const ssize_t count = ::read(in.get(), packet.data + done, packet.size - done);
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 means the file ended before the size fstat gave, so a file cut short meanwhile
    // is a failure.
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

std::optional<BmpFile> BmpFile::fromHeader(std::span<const std::uint8_t> start) {
  // File header (14 bytes), then the size of the information header.
  if (start.size() < 26 || start[0] != 'B' || start[1] != 'M') return std::nullopt;
  const std::uint32_t infoSize = little(start, 14, 4);
  if (infoSize == 12) {  // OS/2 core header: unsigned 16-bit sizes
    const std::uint32_t width = little(start, 18, 2), height = little(start, 20, 2);
    if (width == 0 || height == 0) return std::nullopt;
    return BmpFile(width, height);
  }
  if (infoSize < 40 || start.size() < 30) return std::nullopt;
  const auto width = static_cast<std::int32_t>(little(start, 18, 4));
  const auto height = static_cast<std::int32_t>(little(start, 22, 4));  // negative: top-down
  // INT32_MIN has no positive counterpart, so negating it below would overflow; a height of -600
  // becomes 600.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  return BmpFile(static_cast<std::uint32_t>(width),
                 static_cast<std::uint32_t>(height < 0 ? -height : height));
}

Bitmap BmpFile::decode(const std::filesystem::path& file, int maxWidth, int maxHeight,
                       const char* failure) const {
  const AVCodec* codec = ffmpeg().avcodec_find_decoder(AV_CODEC_ID_BMP);
  CodecContextPtr decoder(codec ? ffmpeg().avcodec_alloc_context3(codec) : nullptr);
  PacketPtr packet(ffmpeg().av_packet_alloc());
  FramePtr frame(ffmpeg().av_frame_alloc());
  if (!decoder || !packet || !frame) throw StowletError(failure);
  // The decoder refuses a picture larger than its header said before it
  // allocates for it. Its buffers are checked with rows padded for SIMD.
  constexpr int64_t kRowPadding = 128;
  // A header of 1000 × 500 allows (1000 + 128) * 500 = 564000 pixels. The cast makes the product
  // 64-bit, which holds even the largest sizes fromHeader() accepts.
  decoder->max_pixels = (static_cast<int64_t>(width_) + kRowPadding) * height_;
  decoder->thread_count = 1;
  if (ffmpeg().avcodec_open2(decoder.get(), codec, nullptr) != 0 || !readPacket(file, *packet) ||
      ffmpeg().avcodec_send_packet(decoder.get(), packet.get()) != 0 ||
      ffmpeg().avcodec_receive_frame(decoder.get(), frame.get()) != 0) {
    throw StowletError(failure);
  }
  // The frame holds its own data by now, so the file's bytes are released before scaling allocates
  // more.
  packet.reset();
  // The smallest factor wins: 4000 × 1000 into 512 × 512 scales by 0.128 to 512 × 128. The floor
  // of 1 below matters for thin pictures: 10000 × 5 would round to a height of 0.
  const double scale = std::min({1.0, static_cast<double>(maxWidth) / frame->width,
                                 static_cast<double>(maxHeight) / frame->height});
  auto bitmap = scaleFrame(*frame, std::max(1, static_cast<int>(std::lround(frame->width * scale))),
                           std::max(1, static_cast<int>(std::lround(frame->height * scale))));
  if (!bitmap) throw StowletError(failure);
  return std::move(*bitmap);
}

}  // namespace stowlet
