#include "support/SampleMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "media/VipsHandles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet::test {
namespace {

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
      const Rgb& c = (x < width / 2 && y < height / 2) ? kMarkerColour : kBackgroundColour;
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
    }
  }
  return rgb;
}

VipsImagePtr imageFromRgb(const std::vector<std::uint8_t>& rgb, int width, int height) {
  requireVips();
  VipsImagePtr image(
      vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR));
  if (!image) vipsFailed("vips_image_new_from_memory_copy");
  image->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putLittle(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct FormatFree {
  void operator()(AVFormatContext* context) const {
    if (context->pb) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
struct CodecFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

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
  vips_image_set_int(image.get(), VIPS_META_ORIENTATION, orientation);
  if (vips_jpegsave(image.get(), file.c_str(), "Q", 90, nullptr) != 0) vipsFailed("jpegsave");
}

void writeSceneJPEG(const fs::path& file, int width, int height, Rgb top, Rgb bottom) {
  makeParent(file);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  const double cx = width * 0.68, cy = height * 0.34, radius = std::min(width, height) * 0.16;
  for (int y = 0; y < height; ++y) {
    const double t = height > 1 ? static_cast<double>(y) / (height - 1) : 0;
    for (int x = 0; x < width; ++x) {
      const double distance = std::hypot(x - cx, y - cy);
      const double glow = std::clamp(1.0 - (distance - radius) / (radius * 0.25), 0.0, 1.0) * 0.75;
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      const int channels[3][2] = {{top.r, bottom.r}, {top.g, bottom.g}, {top.b, bottom.b}};
      for (int c = 0; c < 3; ++c) {
        const double base = channels[c][0] + (channels[c][1] - channels[c][0]) * t;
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
  vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, height);
  std::vector<int> delays(frames.size(), 100);
  vips_image_set_array_int(image.get(), "delay", delays.data(), count);
  vips_image_set_int(image.get(), "loop", 0);
  if (vips_gifsave(image.get(), file.c_str(), nullptr) != 0) vipsFailed("gifsave");
}

int videoFrameLevel(int frame) {
  return 16 + (12 * frame) % 216;
}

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
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = AVRational{1, options.framesPerSecond};
  encoder->framerate = AVRational{options.framesPerSecond, 1};
  encoder->gop_size = 12;
  encoder->max_b_frames = 0;
  encoder->flags |= AV_CODEC_FLAG_QSCALE;
  encoder->global_quality = FF_QP2LAMBDA * 2;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(encoder.get(), codec, nullptr), "open encoder");
  check(avcodec_parameters_from_context(stream->codecpar, encoder.get()), "stream parameters");
  stream->time_base = encoder->time_base;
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
  av_dict_free(&muxerOptions);
  check(headerStatus, "write header");

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  auto drain = [&] {
    for (;;) {
      const int status = avcodec_receive_packet(encoder.get(), packet.get());
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      check(status, "encode");
      // Each frame lasts one tick, so the container states the full length.
      if (packet->duration == 0) packet->duration = 1;
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      check(av_interleaved_write_frame(format.get(), packet.get()), "write frame");
    }
  };
  std::vector<int64_t> times;
  for (int n = 0; n < options.frames; ++n) times.push_back(n);
  if (options.lastFrameAt)
    times.push_back(std::llround(*options.lastFrameAt * options.framesPerSecond));
  for (std::size_t n = 0; n < times.size(); ++n) {
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = options.width;
    frame->height = options.height;
    check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
    const int level = videoFrameLevel(static_cast<int>(n));
    // Red in limited-range BT.601: Y 81, Cb 90, Cr 240.
    for (int y = 0; y < options.height; ++y) {
      for (int x = 0; x < options.width; ++x) {
        const bool marker = x < options.width / 2 && y < options.height / 2;
        frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(marker ? 81 : level);
      }
    }
    for (int y = 0; y < options.height / 2; ++y) {
      for (int x = 0; x < options.width / 2; ++x) {
        const bool marker = x < options.width / 4 && y < options.height / 4;
        frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(marker ? 90 : 128);
        frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(marker ? 240 : 128);
      }
    }
    frame->pts = times[n];
    check(avcodec_send_frame(encoder.get(), frame.get()), "send frame");
    drain();
  }
  check(avcodec_send_frame(encoder.get(), nullptr), "flush");
  drain();
  check(av_write_trailer(format.get()), "write trailer");
}

void writePDF(const fs::path& file, double widthPoints, double heightPoints, int pages) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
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
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  writeFile(file, pdf);
}

void writeZip(const fs::path& file, const std::map<std::string, std::string>& entries) {
  std::string zip, directory;
  for (const auto& [name, content] : entries) {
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
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  writeFile(file, bytes);
}

Rgb DecodedImage::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) throw std::out_of_range("pixel outside image");
  const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  return Rgb{p[0], p[1], p[2]};
}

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
  image.reset(out);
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
