/*
 * Makes sample pictures, videos, documents and archives for tests, and reads pictures back to
 * check their pixels. Ordinary pictures go from packed RGB through libvips, videos through FFmpeg,
 * and formats whose headers or sizes must be exact are put together byte by byte and handed to
 * writeFile. Many samples share one pattern, a marker colour in the upper left quarter, so a test
 * can see how a picture was turned or cropped. Failures reported by the libraries become
 * exceptions. decodeImage brings a file back to packed RGB, which DecodedImage::at and near then
 * compare.
 */
#include "support/SampleMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "media/VipsHandles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet::test {
namespace {

// libvips collects messages in one buffer for the whole process. The text is copied first and then
// cleared, or the next failure would report this one as well.
[[noreturn]] void vipsFailed(const std::string& what) {
  std::string detail = vips_error_buffer();
  vips_error_clear();
  throw std::runtime_error(what + ": " + detail);
}

// Every writer creates the folders on the way, like writeFile.
void makeParent(const fs::path& file) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
}

void requireVips() {
  if (!startVips()) vipsFailed("libvips did not start");
}

// The marker pattern as packed RGB.
std::vector<std::uint8_t> markedPicture(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Halves are rounded down: a 5 × 5 picture has a 2 × 2 marker.
      const Rgb& c = (x < width / 2 && y < height / 2) ? kMarkerColour : kBackgroundColour;
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
    }
  }
  return rgb;
}

// libvips takes its own copy of the samples, so the caller's vector may go away before the image
// does.
VipsImagePtr imageFromRgb(const std::vector<std::uint8_t>& rgb, int width, int height) {
  requireVips();
  VipsImagePtr image(
      vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR));
  if (!image) vipsFailed("vips_image_new_from_memory_copy");
  // Bare samples do not say what their bands mean; the savers are told here that they are sRGB.
  image->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

// The CRC that both PNG and ZIP use, worked out bit by bit. Empty input gives 0.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0 minus the low bit is all ones or all zeros, so the polynomial is mixed in only when a one
    // is shifted out.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Lowest byte first, as GIF, BMP, WebP and ZIP store numbers: 54 in four bytes is 36 00 00 00 in
// hex.
void putLittle(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Highest byte first, as PNG, JPEG and ICNS store numbers.
void putBig(std::string& out, std::uint32_t value, int bytes = 4) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The length counts the data alone, while the checksum covers the type and the data.
void pngChunk(std::string& out, const char* type, const std::string& data) {
  putBig(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = type + data;
  out += typed;
  putBig(out, crc32(typed));
}

std::string pngHeader(std::uint32_t width, std::uint32_t height, int colourType, bool interlaced) {
  // The length is given so that the string holds just the eight signature bytes. The header built
  // below comes to 13 bytes, the fixed size of IHDR.
  std::string png("\x89PNG\r\n\x1a\n", 8), header;
  putBig(header, width);
  putBig(header, height);
  header += static_cast<char>(8);  // bit depth
  header += static_cast<char>(colourType);
  header += std::string(2, '\0');  // compression, filter
  header += static_cast<char>(interlaced ? 1 : 0);
  pngChunk(png, "IHDR", header);
  return png;
}

// A zlib stream of `count` zero bytes. Every full flush starts the next
// block afresh, so the deflated form of one slice serves for all of them.
std::string zlibZeros(std::uint64_t count) {
  constexpr std::uint64_t kSlice = 1 << 20;
  const std::string zeros(kSlice, '\0');
  auto deflateSlice = [&](std::uint64_t size, int flush) {
    z_stream stream{};
    // Negative window bits ask for a raw deflate stream. The zlib header and checksum must appear
    // once around the whole, not around every slice.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
    // deflateBound reckons with a single finishing call; the spare bytes leave room for the marker
    // that a full flush adds.
    std::string out(deflateBound(&stream, size) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, flush);
    // A finished stream must report its end, while a flushed one reports plain success. Any other
    // status means that the output is not whole.
    if (status != (flush == Z_FINISH ? Z_STREAM_END : Z_OK)) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  };
  // The zlib header. Its two bytes read as one number, 30938, must divide by 31, and do so 998
  // times.
  std::string stream("\x78\xda", 2);
  const std::uint64_t slices = count / kSlice;
  // A flushed slice ends on a byte boundary and is not marked as the last block, so copies can
  // simply follow one another. For 2.5 MiB that is two copies and a closing part of half a MiB.
  const std::string slice = slices > 0 ? deflateSlice(kSlice, Z_FULL_FLUSH) : std::string();
  stream.reserve(2 + slice.size() * slices + 4096);
  for (std::uint64_t i = 0; i < slices; ++i) stream += slice;
  // Needed even when nothing is left over, because only the finishing call writes the block marked
  // as last. A count of 0 gives a valid stream that holds nothing.
  stream += deflateSlice(count % kSlice, Z_FINISH);
  // Adler-32 of zeros: the low sum stays 1, the high sum grows by 1 a byte.
  putBig(stream, static_cast<std::uint32_t>(((count % 65521) << 16) | 1));
  return stream;
}

// Freeing a context does not close the file that avio_open put in `pb`, so it is closed first.
// This also holds when an exception leaves a writer halfway.
struct FormatFree {
  void operator()(AVFormatContext* context) const {
    if (context->pb) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
// FFmpeg's free functions take the address of a pointer and set it to null; here that is the
// deleter's own parameter.
struct CodecFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// FFmpeg reports errors as negative numbers; zero and above pass.
void check(int status, const char* what) {
  if (status < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

}  // namespace

void writeJPEG(const fs::path& file, int width, int height, int orientation) {
  makeParent(file);
  VipsImagePtr image = imageFromRgb(markedPicture(width, height), width, height);
  // Only the tag is set and the pixels are stored unturned, so a reader that ignores the tag sees
  // the marker in the upper left.
  vips_image_set_int(image.get(), VIPS_META_ORIENTATION, orientation);
  if (vips_jpegsave(image.get(), file.c_str(), "Q", 90, nullptr) != 0) vipsFailed("jpegsave");
}

// A vertical gradient with a bright disc right of the middle and above it. For 100 × 100 the disc
// is centred at (68, 34) with radius 16, and its rim fades out at distance 20.
void writeSceneJPEG(const fs::path& file, int width, int height, Rgb top, Rgb bottom) {
  makeParent(file);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  const double cx = width * 0.68, cy = height * 0.34, radius = std::min(width, height) * 0.16;
  for (int y = 0; y < height; ++y) {
    // Runs from 0 in the first row to 1 in the last; a single row would divide by zero.
    const double t = height > 1 ? static_cast<double>(y) / (height - 1) : 0;
    for (int x = 0; x < width; ++x) {
      const double distance = std::hypot(x - cx, y - cy);
      // Full strength inside the radius, then down to nothing over a further quarter of it.
      const double glow = std::clamp(1.0 - (distance - radius) / (radius * 0.25), 0.0, 1.0) * 0.75;
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      const int channels[3][2] = {{top.r, bottom.r}, {top.g, bottom.g}, {top.b, bottom.b}};
      for (int c = 0; c < 3; ++c) {
        const double base = channels[c][0] + (channels[c][1] - channels[c][0]) * t;
        // Moves the colour up to three quarters of the way to 250: a base of 100 becomes 212.5,
        // stored as 213.
        p[c] = static_cast<std::uint8_t>(std::lround(base + (250 - base) * glow));
      }
    }
  }
  VipsImagePtr image = imageFromRgb(rgb, width, height);
  if (vips_jpegsave(image.get(), file.c_str(), "Q", 88, nullptr) != 0) vipsFailed("jpegsave");
}

void writePNG(const fs::path& file, int width, int height) {
  makeParent(file);
  VipsImagePtr image = imageFromRgb(markedPicture(width, height), width, height);
  if (vips_pngsave(image.get(), file.c_str(), nullptr) != 0) vipsFailed("pngsave");
}

void writeAVIF(const fs::path& file, int width, int height) {
  makeParent(file);
  VipsImagePtr image = imageFromRgb(markedPicture(width, height), width, height);
  // AV1 is named outright, so the coding does not hang on the file's suffix.
  if (vips_heifsave(image.get(), file.c_str(), "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1,
                    "Q", 90, nullptr) != 0) {
    vipsFailed("heifsave");
  }
}

void writeAnimatedGIF(const fs::path& file, int width, int height, const std::vector<Rgb>& frames) {
  makeParent(file);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3 * frames.size());
  for (const Rgb& colour : frames) {
    for (int i = 0; i < width * height; ++i) {
      rgb.push_back(static_cast<std::uint8_t>(colour.r));
      rgb.push_back(static_cast<std::uint8_t>(colour.g));
      rgb.push_back(static_cast<std::uint8_t>(colour.b));
    }
  }
  // libvips keeps the frames of an animation stacked top to bottom.
  const int count = static_cast<int>(frames.size());
  VipsImagePtr image = imageFromRgb(rgb, width, height * count);
  // Tells the saver where one frame ends: three frames of 20 × 10 arrive as a picture of 20 × 30.
  // Without it they would be saved as one tall still.
  vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, height);
  // One delay a frame, in milliseconds. A loop count of 0 below means repeating for ever.
  std::vector<int> delays(frames.size(), 100);
  vips_image_set_array_int(image.get(), "delay", delays.data(), count);
  vips_image_set_int(image.get(), "loop", 0);
  if (vips_gifsave(image.get(), file.c_str(), nullptr) != 0) vipsFailed("gifsave");
}

// The grey level that tells a frame's number: 16, 28, 40 and so on up to 220 at frame 17. Frame 18
// starts again at 16, so levels are unique only within 18 frames. They stay within the limited
// range of video luma.
int videoFrameLevel(int frame) {
  return 16 + (12 * frame) % 216;
}

// The steps depend on their order: open the encoder, copy its settings to the stream, write the
// header, send the frames, flush, write the trailer.
void writeVideo(const fs::path& file, const VideoOptions& options) {
  makeParent(file);
  AVFormatContext* rawFormat = nullptr;
  check(
      avformat_alloc_output_context2(&rawFormat, nullptr, options.container.c_str(), file.c_str()),
      "output context");
  std::unique_ptr<AVFormatContext, FormatFree> format(rawFormat);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) throw std::runtime_error("no MPEG-4 encoder");
  AVStream* stream = avformat_new_stream(format.get(), nullptr);
  std::unique_ptr<AVCodecContext, CodecFree> encoder(avcodec_alloc_context3(codec));
  encoder->width = options.width;
  encoder->height = options.height;
  // Colour is stored at half the width and height. The loops below fill those planes fully when
  // both sides are even.
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame, so frame numbers serve as timestamps.
  encoder->time_base = AVRational{1, options.framesPerSecond};
  encoder->framerate = AVRational{options.framesPerSecond, 1};
  // A key frame comes at least every 12 frames. Without B-frames, packets leave the encoder in the
  // order in which they are shown.
  encoder->gop_size = 12;
  encoder->max_b_frames = 0;
  // Holds the quantiser steady at 2 instead of aiming at a bit rate, which keeps the grey levels
  // close to what was drawn.
  encoder->flags |= AV_CODEC_FLAG_QSCALE;
  encoder->global_quality = FF_QP2LAMBDA * 2;
  // Some containers keep the codec's headers in the stream's description and not in the packets.
  // The encoder must know this before it is opened.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(encoder.get(), codec, nullptr), "open encoder");
  // Copied after opening, since opening fills in the codec headers.
  check(avcodec_parameters_from_context(stream->codecpar, encoder.get()), "stream parameters");
  // Only a wish: the muxer may choose another time base when it writes the header, which is why
  // drain converts the timestamps.
  stream->time_base = encoder->time_base;
  // Must be in place before the header is written. The matrix is 3 × 3 numbers of 32 bits.
  if (options.clockwiseRotation != 0) {
    auto* matrix = reinterpret_cast<int32_t*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    if (!matrix) throw std::bad_alloc();
    // FFmpeg's setter takes the clockwise angle (its getter answers counterclockwise).
    av_display_rotation_set(matrix, options.clockwiseRotation);
  }
  check(avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE), "open output");
  AVDictionary* muxerOptions = nullptr;
  if (!options.statesDuration) av_dict_set(&muxerOptions, "live", "1", 0);
  const int headerStatus = avformat_write_header(format.get(), &muxerOptions);
  // Frees the entries that the muxer did not take. It comes before the check, so that a throw does
  // not leak them.
  av_dict_free(&muxerOptions);
  check(headerStatus, "write header");

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  // One frame sent may yield no packet or several. The encoder answers EAGAIN when it wants
  // another frame, and end of file once it has been flushed.
  auto drain = [&] {
    for (;;) {
      const int status = avcodec_receive_packet(encoder.get(), packet.get());
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      check(status, "encode");
      // Each frame lasts one tick, so the container states the full length.
      if (packet->duration == 0) packet->duration = 1;
      // From frame ticks to the stream's own: at 25 frames a second and a stream counting
      // milliseconds, tick 3 becomes 120.
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Takes over the packet's data and leaves it blank, so the same packet can be filled again.
      check(av_interleaved_write_frame(format.get(), packet.get()), "write frame");
    }
  };
  std::vector<int64_t> times;
  for (int n = 0; n < options.frames; ++n) times.push_back(n);
  // An extra frame after a gap, given in seconds: 10.0 at 25 frames a second is tick 250. It must
  // lie after the regular frames, as timestamps have to rise.
  if (options.lastFrameAt)
    times.push_back(std::llround(*options.lastFrameAt * options.framesPerSecond));
  for (std::size_t n = 0; n < times.size(); ++n) {
    // A new frame each time, since the encoder may still hold a reference to the one before.
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = options.width;
    frame->height = options.height;
    check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
    // Goes by position in the list and not by time: after five regular frames the late one has
    // level 76, that of number 5.
    const int level = videoFrameLevel(static_cast<int>(n));
    // Red in limited-range BT.601: Y 81, Cb 90, Cr 240.
    for (int y = 0; y < options.height; ++y) {
      for (int x = 0; x < options.width; ++x) {
        const bool marker = x < options.width / 2 && y < options.height / 2;
        // Rows are `linesize` bytes apart, which can be more than the width.
        frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(marker ? 81 : level);
      }
    }
    for (int y = 0; y < options.height / 2; ++y) {
      for (int x = 0; x < options.width / 2; ++x) {
        // A quarter of the full size is half of the colour plane, so the marker covers the same
        // area as in the luma plane. Elsewhere 128 means no colour, which leaves grey.
        const bool marker = x < options.width / 4 && y < options.height / 4;
        frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(marker ? 90 : 128);
        frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(marker ? 240 : 128);
      }
    }
    frame->pts = times[n];
    check(avcodec_send_frame(encoder.get(), frame.get()), "send frame");
    drain();
  }
  // A null frame tells the encoder that no more will come; the packets it still holds must be
  // written before the trailer.
  check(avcodec_send_frame(encoder.get(), nullptr), "flush");
  drain();
  check(av_write_trailer(format.get()), "write trailer");
}

// Encodes a single picture and stores its packet again for every frame of every track, so a long
// file costs one encoding. This works because the first packet of a stream depends on no other.
void writeStillVideo(const fs::path& file, const std::string& encoderName,
                     const std::string& pixelFormat, int width, int height, int frames,
                     int tracks) {
  makeParent(file);
  AVFormatContext* rawFormat = nullptr;
  check(avformat_alloc_output_context2(&rawFormat, nullptr, "mov", file.c_str()), "output context");
  std::unique_ptr<AVFormatContext, FormatFree> format(rawFormat);
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName.c_str());
  if (!codec) throw std::runtime_error("no encoder " + encoderName);
  std::unique_ptr<AVCodecContext, CodecFree> encoder(avcodec_alloc_context3(codec));
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = av_get_pix_fmt(pixelFormat.c_str());
  encoder->time_base = AVRational{1, 25};
  encoder->framerate = AVRational{25, 1};
  if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(encoder.get(), codec, nullptr), "open encoder");
  std::vector<AVStream*> streams;
  for (int track = 0; track < tracks; ++track) {
    // The tracks share one encoder; each gets its own copy of the parameters.
    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    check(avcodec_parameters_from_context(stream->codecpar, encoder.get()), "stream parameters");
    stream->time_base = encoder->time_base;
    streams.push_back(stream);
  }
  check(avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE), "open output");
  check(avformat_write_header(format.get(), nullptr), "write header");

  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  frame->format = encoder->pix_fmt;
  frame->width = width;
  frame->height = height;
  check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane) {
    // Every byte 2: within range at any depth (514 at 10 bits, where the
    // ProRes encoder misjudges its buffer for samples of 0).
    std::memset(frame->buf[plane]->data, 2, frame->buf[plane]->size);
  }
  frame->pts = 0;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  check(avcodec_send_frame(encoder.get(), frame.get()), "send frame");
  // Flushed before the packet is fetched, so that an encoder which holds frames back gives it up.
  check(avcodec_send_frame(encoder.get(), nullptr), "flush");
  check(avcodec_receive_packet(encoder.get(), packet.get()), "encode");
  for (int n = 0; n < frames; ++n) {
    for (AVStream* stream : streams) {
      // Writing takes over a packet's reference, so each write gets a clone; the clones share the
      // encoded bytes.
      std::unique_ptr<AVPacket, PacketFree> copy(av_packet_clone(packet.get()));
      if (!copy) throw std::bad_alloc();
      // Decoding and showing order are the same. With ticks of 1/25 second, 100 frames last 4
      // seconds.
      copy->pts = copy->dts = n;
      copy->duration = 1;
      av_packet_rescale_ts(copy.get(), encoder->time_base, stream->time_base);
      copy->stream_index = stream->index;
      check(av_interleaved_write_frame(format.get(), copy.get()), "write frame");
    }
  }
  check(av_write_trailer(format.get()), "write trailer");
}

// Objects are numbered as they are written: 1 the catalogue, 2 the page tree, then for page p,
// counted from 0, the page at 3 + 2p and its content at 4 + 2p. The references are worked out from
// this, so the order of the calls must not change. Two pages give the kids "3 0 R 5 0 R".
void writePDF(const fs::path& file, double widthPoints, double heightPoints, int pages) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    // The offset is noted before the object is added, as the table points to its first byte.
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  auto number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return std::string(text);
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int page = 0; page < pages; ++page) kids += std::to_string(3 + 2 * page) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  // A blue rectangle. PDF counts upwards from the bottom, so starting at half the height puts it
  // in the upper left quarter.
  const std::string content = "0 0 1 rg 0 " + number(heightPoints / 2) + " " +
                              number(widthPoints / 2) + " " + number(heightPoints / 2) + " re f\n";
  for (int page = 0; page < pages; ++page) {
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(widthPoints) + " " +
           number(heightPoints) + "] /Resources << >> /Contents " + std::to_string(4 + 2 * page) +
           " 0 R >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "endstream");
  }
  const std::size_t xref = pdf.size();
  // Entry 0 heads the list of free objects and is no real one, hence one more than the offsets.
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    // The format wants entries of exactly 20 bytes, the space before the line break included.
    // writeCroppedPDF looks for this same ending.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  writeFile(file, pdf);
}

void writeCroppedPDF(const fs::path& file, double widthPoints, double heightPoints,
                     const PdfBox& cropBox) {
  writePDF(file, widthPoints, heightPoints);
  // The page is object 3 and sits alone on its line; a crop box is added to
  // its dictionary and every later offset shifts by the same amount.
  std::string pdf = readFile(file);
  char box[128];
  std::snprintf(box, sizeof box, " /CropBox [%.2f %.2f %.2f %.2f]", cropBox.x1, cropBox.y1,
                cropBox.x2, cropBox.y2);
  // The space at the end keeps the search from stopping at "/Type /Pages" in the page tree.
  const std::size_t page = pdf.find("/Type /Page ");
  const std::size_t at = pdf.find(" /Resources", page);
  pdf.insert(at, box);
  const std::size_t shift = std::strlen(box);
  const std::size_t xref = pdf.find("xref\n");
  for (std::size_t line = pdf.find(" 00000 n \n", xref); line != std::string::npos;
       line = pdf.find(" 00000 n \n", line + 1)) {
    // The ten digits stand right before the text that was found. They are replaced by ten others,
    // so `line` and what follows stay in place.
    const std::size_t offset = std::stoul(pdf.substr(line - 10, 10));
    // Object 3 itself starts before the insertion and keeps its offset; the objects after it move.
    if (offset > at) {
      char entry[16];
      std::snprintf(entry, sizeof entry, "%010zu", offset + shift);
      pdf.replace(line - 10, 10, entry);
    }
  }
  // Skips the ten characters of the keyword and its line break. The table has moved as well, so
  // its stated position grows by the same shift.
  const std::size_t start = pdf.find("startxref\n") + 10;
  const std::size_t end = pdf.find('\n', start);
  pdf.replace(start, end - start,
              std::to_string(std::stoul(pdf.substr(start, end - start)) + shift));
  writeFile(file, pdf);
}

// Only the compressed form is ever held, so the picture may be far larger than the memory used. In
// RGBA the zeros make it fully transparent.
void writeBlackPNG(const fs::path& file, std::uint32_t width, std::uint32_t height, bool interlaced,
                   bool rgba) {
  const std::uint64_t channels = rgba ? 4 : 1;
  // Each row is a filter byte (0: none) and its samples, all zero.
  std::uint64_t raw = 0;
  if (!interlaced) {
    // Counted in 64 bits, as the product can pass 32. A grey picture of 4 × 2 takes 2 × (1 + 4) =
    // 10 bytes.
    raw = height * (1 + width * channels);
  } else {
    // The seven passes of Adam7: first column, first row, column step, row step.
    constexpr int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& pass : kPass) {
      // Rounded up. The step is larger than the start in each pass, so the unsigned difference
      // does not wrap.
      const std::uint64_t columns = (width + pass[2] - 1 - pass[0]) / pass[2];
      const std::uint64_t rows = (height + pass[3] - 1 - pass[1]) / pass[3];
      // A pass without columns or rows holds nothing, not even filter bytes. An 8 × 8 grey picture
      // comes to 79 bytes: 64 samples and 15 rows.
      if (width > static_cast<std::uint32_t>(pass[0]) &&
          height > static_cast<std::uint32_t>(pass[1])) {
        raw += rows * (1 + columns * channels);
      }
    }
  }
  std::string png = pngHeader(width, height, rgba ? 6 : 0, interlaced);
  const std::string data = zlibZeros(raw);
  constexpr std::size_t kChunk = 1 << 20;
  // PNG readers join neighbouring IDAT chunks into one stream, so the cuts may fall anywhere.
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    pngChunk(png, "IDAT", data.substr(at, kChunk));
  }
  pngChunk(png, "IEND", "");
  writeFile(file, png);
}

// The header promises a size, but the stream behind it unpacks to no rows: the dimensions can be
// read, the pixels cannot.
void writePNGHeaderOnly(const fs::path& file, std::uint32_t width, std::uint32_t height) {
  std::string png = pngHeader(width, height, 0, false);
  pngChunk(png, "IDAT", zlibZeros(0));
  pngChunk(png, "IEND", "");
  writeFile(file, png);
}

void writeGIFScreen(const fs::path& file, std::uint16_t screenWidth, std::uint16_t screenHeight) {
  std::string gif = "GIF89a";
  putLittle(gif, screenWidth, 2);
  putLittle(gif, screenHeight, 2);
  // The lengths are stated because a plain literal would end at its first zero byte.
  gif += std::string("\x80\x00\x00", 3);  // a two-colour global table follows
  gif += std::string("\x00\x00\x00\xff\xff\xff", 6);
  // One frame as large as the screen, of which only the first pixel is stored.
  gif += std::string("\x2c\x00\x00\x00\x00", 5);
  putLittle(gif, screenWidth, 2);
  putLittle(gif, screenHeight, 2);
  gif += '\0';
  // Codes of 3 bits, lowest bit first: 44 01 in hex reads as 4 (clear), 0 (the pixel) and 5 (end).
  gif += std::string("\x02\x02\x44\x01\x00", 5);  // LZW: clear, 0, end
  gif += ';';
  writeFile(file, gif);
}

// An even grey picture built from its segments. Every coefficient is zero, so all blocks have the
// same bits and the size can be large without any encoding.
void writeGreyJPEG(const fs::path& file, std::uint16_t width, std::uint16_t height,
                   bool progressive) {
  auto segment = [](int marker, const std::string& data) {
    std::string out{'\xff', static_cast<char>(marker)};
    // A segment's length counts its own two bytes but not the marker.
    putBig(out, static_cast<std::uint32_t>(data.size() + 2), 2);
    return out + data;
  };
  std::string jpeg("\xff\xd8", 2);
  // Quantisation table 0, with all 64 steps at 1.
  jpeg += segment(0xdb, std::string(1, '\0') + std::string(64, '\1'));
  std::string frame(1, '\x08');
  putBig(frame, height, 2);
  putBig(frame, width, 2);
  frame += std::string("\x01\x01\x11\x00", 4);  // one component, 1 × 1, table 0
  jpeg += segment(progressive ? 0xc2 : 0xc0, frame);
  // The usual luminance tables: DC category 0 is "00", end of block "1010".
  const unsigned char dcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  std::string dc(1, '\x00');
  dc.append(reinterpret_cast<const char*>(dcBits), 16);
  for (int v = 0; v < 12; ++v) dc += static_cast<char>(v);
  jpeg += segment(0xc4, dc);
  const unsigned char acBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
  const unsigned char acValues[162] = {
      0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
      0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
      0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
      0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
      0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
      0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
      0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
      0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
      0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
      0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
      0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
  // The upper half of this byte marks an AC table, the lower half is its number. The counts above
  // add up to the 162 values.
  std::string ac(1, '\x10');
  ac.append(reinterpret_cast<const char*>(acBits), 16);
  ac.append(reinterpret_cast<const char*>(acValues), sizeof acValues);
  jpeg += segment(0xc4, ac);
  // Baseline: all 64 coefficients per block. Progressive: the DC scan alone.
  jpeg += segment(0xda, progressive ? std::string("\x01\x01\x00\x00\x00\x00", 6)
                                    : std::string("\x01\x01\x00\x00\x3f\x00", 6));
  // Blocks of 8 × 8, with partial ones counted whole: 17 × 8 needs 3.
  const std::uint64_t blocks =
      static_cast<std::uint64_t>((width + 7) / 8) * static_cast<std::uint64_t>((height + 7) / 8);
  if (progressive) {
    jpeg.append((blocks + 3) / 4, '\0');  // "00" per block
  } else {
    // "001010" per block: four blocks fill three bytes.
    const std::string four("\x28\xa2\x8a", 3);
    jpeg.reserve(jpeg.size() + blocks / 4 * 3 + 8);
    for (std::uint64_t i = 0; i < blocks / 4; ++i) jpeg += four;
    std::uint32_t bits = 0;
    int count = 0;
    // The last one to three blocks. Three make 18 bits: the bytes 28 and A2, then "10" filled up
    // with ones to BF. None of the bytes written here is FF, so no zero byte has to be put after
    // one.
    for (std::uint64_t i = 0; i < blocks % 4; ++i) {
      bits = (bits << 6) | 0x0a;
      count += 6;
      if (count >= 8) {
        jpeg += static_cast<char>((bits >> (count - 8)) & 0xff);
        count -= 8;
      }
    }
    // The last byte is padded with ones, as the format asks.
    if (count > 0)
      jpeg += static_cast<char>(((bits << (8 - count)) | ((1u << (8 - count)) - 1)) & 0xff);
  }
  jpeg += std::string("\xff\xd9", 2);
  writeFile(file, jpeg);
}

// Each extra scan is a few bytes long, yet covers every block of the picture, so decoding work
// grows with `scans` while the file stays small.
void writeRepeatedScanJPEG(const fs::path& file, std::uint16_t width, std::uint16_t height,
                           int scans) {
  writeGreyJPEG(file, width, height, true);
  std::string jpeg = readFile(file);
  jpeg.resize(jpeg.size() - 2);  // the end-of-image marker goes after the new scans
  // AC table 1 holds one symbol, "0": a run of 2^14 plus 14 more bits of
  // end-of-blocks, 32767 blocks when those bits are all ones.
  std::string table("\x11", 1);
  // One code of length 1 and none longer; the symbol E0 follows.
  table += std::string("\x01", 1) + std::string(15, '\0');
  table += '\xe0';
  // The length, 14 in hex or 20, is made up of its own 2 bytes, the table number, 16 counts and
  // one symbol.
  jpeg += std::string("\xff\xc4\x00\x14", 4) + table;
  const std::uint64_t blocks =
      static_cast<std::uint64_t>((width + 7) / 8) * static_cast<std::uint64_t>((height + 7) / 8);
  std::string data;
  std::uint32_t bits = 0;
  int count = 0;
  // Packs bits from the top. Fewer than 8 are left after each call, so at most 21 are waiting and
  // 32 are enough.
  auto put = [&](std::uint32_t value, int width) {
    bits = (bits << width) | value;
    count += width;
    while (count >= 8) {
      const auto byte = static_cast<char>((bits >> (count - 8)) & 0xff);
      data += byte;
      if (byte == '\xff') data += '\0';  // a data byte of 0xFF is followed by 0x00
      count -= 8;
    }
  };
  // For 40,000 blocks two runs are written, 30 bits in all. With two ones as padding they are 7F
  // FE FF FF, stored as 7F FE FF 00 FF 00.
  for (std::uint64_t run = 0; run < blocks; run += 32767) {
    put(0, 1);
    put(0x3fff, 14);
  }
  if (count > 0) put((1u << (8 - count)) - 1, 8 - count);
  // Component 1 with DC table 0 and AC table 1, coefficients 1 to 63, first pass.
  const std::string scan = std::string("\xff\xda\x00\x08\x01\x01\x01\x01\x3f\x00", 10) + data;
  jpeg.reserve(jpeg.size() + scan.size() * static_cast<std::size_t>(scans) + 2);
  for (int i = 0; i < scans; ++i) jpeg += scan;
  jpeg += std::string("\xff\xd9", 2);
  writeFile(file, jpeg);
}

void writeLosslessWebPHeader(const fs::path& file, std::uint16_t width, std::uint16_t height) {
  std::string data(1, '\x2f');                               // lossless signature
  // Both sides are stored less one in 14 bits each, so they must lie between 1 and 16384. For 100
  // × 50 the number is 99 + 49 × 16384 = 802915.
  putLittle(data, (width - 1u) | ((height - 1u) << 14), 4);  // no alpha, version 0
  data += std::string(17, '\0');                             // chunks are padded to an even size
  std::string webp = "RIFF";
  // Counts what follows this field: the name WEBP, the chunk's 8-byte header and 22 bytes of data,
  // 34 together.
  putLittle(webp, static_cast<std::uint32_t>(4 + 8 + data.size()), 4);
  webp += "WEBPVP8L";
  putLittle(webp, static_cast<std::uint32_t>(data.size()), 4);
  writeFile(file, webp + data);
}

void writeBMP(const fs::path& file, std::int32_t width, std::int32_t height, bool pixels) {
  // Rows are padded to a multiple of four bytes: 5 pixels take 15, stored as 16.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
  // Without pixels the header still states the full width and height, but the file ends after its
  // 54 bytes.
  const std::uint32_t imageBytes = pixels ? rowBytes * rows : 0;
  std::string bmp = "BM";
  putLittle(bmp, 54 + imageBytes, 4);
  putLittle(bmp, 0, 4);
  putLittle(bmp, 54, 4);  // pixel data offset
  putLittle(bmp, 40, 4);  // information header size
  putLittle(bmp, static_cast<std::uint32_t>(width), 4);
  putLittle(bmp, static_cast<std::uint32_t>(height), 4);
  putLittle(bmp, 1, 2);   // planes
  putLittle(bmp, 24, 2);  // bits a pixel
  putLittle(bmp, 0, 4);   // uncompressed
  putLittle(bmp, imageBytes, 4);
  putLittle(bmp, 2835, 4);
  putLittle(bmp, 2835, 4);
  putLittle(bmp, 0, 4);
  putLittle(bmp, 0, 4);
  if (pixels) {
    const std::vector<std::uint8_t> rgb = markedPicture(width, static_cast<int>(rows));
    // Rows are stored bottom-up unless the height is negative; samples as BGR.
    for (std::uint32_t stored = 0; stored < rows; ++stored) {
      // With three rows stored bottom-up, the first one stored is row 2.
      const std::uint32_t y = height < 0 ? stored : rows - 1 - stored;
      std::string row;
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        row += static_cast<char>(p[2]);
        row += static_cast<char>(p[1]);
        row += static_cast<char>(p[0]);
      }
      row.resize(rowBytes, '\0');
      bmp += row;
    }
  }
  writeFile(file, bmp);
}

void writeIcns(const fs::path& file,
               const std::vector<std::pair<std::string, std::string>>& elements) {
  std::string body;
  for (const auto& [type, data] : elements) {
    // Types are cut to four characters and must have at least that many, or the fields after them
    // would shift. The length includes the 8 bytes of type and length.
    body += type.substr(0, 4);
    putBig(body, static_cast<std::uint32_t>(8 + data.size()));
    body += data;
  }
  std::string icns = "icns";
  putBig(icns, static_cast<std::uint32_t>(8 + body.size()));
  writeFile(file, icns + body);
}

std::string markedPNG(int width, int height) {
  VipsImagePtr image = imageFromRgb(markedPicture(width, height), width, height);
  void* buffer = nullptr;
  std::size_t size = 0;
  if (vips_pngsave_buffer(image.get(), &buffer, &size, nullptr) != 0) vipsFailed("pngsave");
  std::string bytes(static_cast<const char*>(buffer), size);
  // The buffer belongs to the caller and comes from GLib, so it is freed with g_free after the
  // copy.
  g_free(buffer);
  return bytes;
}

// Entries are stored uncompressed and in the order of their names, as the map gives them. Local
// headers and the central directory grow side by side, and the directory is appended at the end.
// Only the classic fields are written, so sizes and offsets must fit in 32 bits and the number of
// entries in 16.
void writeZip(const fs::path& file, const std::map<std::string, std::string>& entries) {
  std::string zip, directory;
  for (const auto& [name, content] : entries) {
    // Taken before the local header is added, since the directory entry must point to its start.
    const std::uint32_t offset = static_cast<std::uint32_t>(zip.size());
    const std::uint32_t crc = crc32(content);
    const auto size = static_cast<std::uint32_t>(content.size());
    const auto nameLength = static_cast<std::uint32_t>(name.size());
    putLittle(zip, 0x04034b50, 4);  // local file header
    putLittle(zip, 20, 2);          // version needed
    putLittle(zip, 0, 2);           // flags
    putLittle(zip, 0, 2);           // stored
    putLittle(zip, 0, 4);           // time and date
    putLittle(zip, crc, 4);
    // The compressed and the plain size, equal because nothing is compressed.
    putLittle(zip, size, 4);
    putLittle(zip, size, 4);
    putLittle(zip, nameLength, 2);
    putLittle(zip, 0, 2);
    zip += name + content;
    putLittle(directory, 0x02014b50, 4);  // central directory entry
    putLittle(directory, 20, 2);
    putLittle(directory, 20, 2);
    putLittle(directory, 0, 2);
    putLittle(directory, 0, 2);
    putLittle(directory, 0, 4);
    putLittle(directory, crc, 4);
    putLittle(directory, size, 4);
    putLittle(directory, size, 4);
    putLittle(directory, nameLength, 2);
    putLittle(directory, 0, 2);  // extra
    putLittle(directory, 0, 2);  // comment
    putLittle(directory, 0, 2);  // disk
    putLittle(directory, 0, 2);  // internal attributes
    putLittle(directory, 0, 4);  // external attributes
    putLittle(directory, offset, 4);
    directory += name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
  zip += directory;
  putLittle(zip, 0x06054b50, 4);  // end of central directory
  putLittle(zip, 0, 2);
  putLittle(zip, 0, 2);
  putLittle(zip, static_cast<std::uint32_t>(entries.size()), 2);
  putLittle(zip, static_cast<std::uint32_t>(entries.size()), 2);
  putLittle(zip, static_cast<std::uint32_t>(directory.size()), 4);
  putLittle(zip, directoryOffset, 4);
  putLittle(zip, 0, 2);
  writeFile(file, zip);
}

void writeRandomBytes(const fs::path& file, std::size_t count, std::uint32_t seed) {
  // The standard fixes what this generator yields, so a seed gives the same bytes on every
  // platform.
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  writeFile(file, bytes);
}

Rgb DecodedImage::at(int x, int y) const {
  // Checked here because a column past the edge would otherwise quietly read a pixel of the next
  // row.
  if (x < 0 || y < 0 || x >= width || y >= height) throw std::out_of_range("pixel outside image");
  const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  return Rgb{p[0], p[1], p[2]};
}

// Brings any picture that libvips can read to three 8-bit sRGB bands without row padding, the
// layout that DecodedImage::at counts on. No orientation tag is applied in these steps.
DecodedImage decodeImage(const fs::path& file) {
  requireVips();
  DecodedImage decoded;
  if (const char* loader = vips_foreign_find_load(file.c_str())) decoded.loader = loader;
  VipsImagePtr image(vips_image_new_from_file(file.c_str(), nullptr));
  if (!image) vipsFailed("cannot decode " + file.string());
  VipsImage* out = nullptr;
  if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    vipsFailed("colourspace");
  }
  // Lets go of the previous image; libvips operations keep their own references to their inputs.
  image.reset(out);
  // Keeps the three colour bands and drops an alpha band if there is one.
  if (vips_extract_band(image.get(), &out, 0, "n", 3, nullptr) != 0) vipsFailed("extract_band");
  image.reset(out);
  if (vips_cast_uchar(image.get(), &out, nullptr) != 0) vipsFailed("cast");
  image.reset(out);
  std::size_t size = 0;
  std::unique_ptr<void, GFreeDeleter> memory(vips_image_write_to_memory(image.get(), &size));
  if (!memory) vipsFailed("write_to_memory");
  decoded.width = vips_image_get_width(image.get());
  decoded.height = vips_image_get_height(image.get());
  const auto* bytes = static_cast<const std::uint8_t*>(memory.get());
  decoded.rgb.assign(bytes, bytes + size);
  return decoded;
}

// Compares channel by channel and includes the limit: 250 and 255 are near at a tolerance of 5.
// One channel beyond it is enough to fail.
bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string describe(const Rgb& colour) {
  std::ostringstream text;
  text << "rgb(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
  return text.str();
}

}  // namespace stowlet::test
