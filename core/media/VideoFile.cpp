#include "media/VideoFile.h"

#include "media/FFmpegHandles.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <string>

#include "media/FrameBudget.h"
#include "media/FrameScaler.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

// Demuxers of real media containers. Everything else (hls, dash, concat,
// image sequences, ...) is refused: those formats open further files or
// addresses named inside the original.
constexpr const char* kContainerFormats = "mov,matroska,avi,mpegts,mpeg,ogg,flv,asf";

constexpr int64_t kMaxFramePixels = 8192 * 4320;
constexpr const char* kFramesTooLarge = "The video frames are too large to decode.";
// Packets read while looking for the poster. A tenth of a second takes a
// few dozen even at high frame rates; a stream whose timestamps never reach
// it ends here with the last frame decoded instead of being read to its end.
constexpr int kMaxPosterPackets = 600;

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ffmpeg().av_strerror(code, text, sizeof text);
  return text;
}

[[noreturn]] void fail(const std::string& sentenceStart, int code) {
  throw StowletError(sentenceStart + " (" + errorText(code) + ").");
}

// FFmpeg stops reading, and gives up finding what the streams hold, when
// this answers 1. Asked from the opening thread, which also decodes.
int timeIsUp(void* deadline) {
  return static_cast<DecodeDeadline*>(deadline)->passed() ? 1 : 0;
}

// A failure of FFmpeg's is reported as the deadline when that is what
// stopped it.
[[noreturn]] void failUnlessStopped(const DecodeDeadline& deadline, const std::string& sentence,
                                    int code) {
  if (deadline.reached()) throw StowletError(DecodeDeadline::kStopped);
  fail(sentence, code);
}

// The 2 × 2 part of the stream's display matrix; identity when it has none.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1;
  bool present = false;
  const int32_t* matrix = nullptr;
};

Transform displayTransform(const AVStream* stream) {
  Transform transform;
  size_t size = 0;
  const uint8_t* data = ffmpeg().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return transform;
  const auto* matrix = reinterpret_cast<const int32_t*>(data);
  constexpr double kFixed = 65536.0;  // 16.16 fixed point
  transform.a = matrix[0] / kFixed;
  transform.b = matrix[1] / kFixed;
  transform.c = matrix[3] / kFixed;
  transform.d = matrix[4] / kFixed;
  transform.present = true;
  transform.matrix = matrix;
  return transform;
}

// Clockwise quarter turns (0 to 3) that bring a decoded frame upright.
int quarterTurns(const Transform& transform) {
  if (!transform.present) return 0;
  const double counterClockwise = ffmpeg().av_display_rotation_get(transform.matrix);
  if (!std::isfinite(counterClockwise)) return 0;
  const long turns = std::lround(-counterClockwise / 90.0);
  return static_cast<int>(((turns % 4) + 4) % 4);
}

// Stored width with the pixel aspect ratio applied, and stored height.
void storedDisplaySize(const AVFormatContext* format, AVStream* stream, double& width,
                       double& height) {
  width = stream->codecpar->width;
  height = stream->codecpar->height;
  const AVRational aspect =
      ffmpeg().av_guess_sample_aspect_ratio(const_cast<AVFormatContext*>(format), stream, nullptr);
  if (aspect.num > 0 && aspect.den > 0) width = width * aspect.num / aspect.den;
}

Bitmap rotate(const Bitmap& source, int turns) {
  if (turns == 0) return source;
  Bitmap out;
  const bool quarter = turns % 2 == 1;
  out.width = quarter ? source.height : source.width;
  out.height = quarter ? source.width : source.height;
  out.rgb.resize(source.rgb.size());
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      int tx = x, ty = y;
      switch (turns) {
        case 1:
          tx = source.height - 1 - y;
          ty = x;
          break;
        case 2:
          tx = source.width - 1 - x;
          ty = source.height - 1 - y;
          break;
        case 3:
          tx = y;
          ty = source.width - 1 - x;
          break;
      }
      const std::size_t from = (static_cast<std::size_t>(y) * source.width + x) * 3;
      const std::size_t to = (static_cast<std::size_t>(ty) * out.width + tx) * 3;
      std::copy_n(&source.rgb[from], 3, &out.rgb[to]);
    }
  }
  return out;
}

// The index of the first video track, -1 without one. Cover art is stored
// as a one-picture video stream; it is not a track.
int firstVideoStream(const AVFormatContext* context) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

void VideoFile::FormatCloser::operator()(AVFormatContext* context) const {
  ffmpeg().avformat_close_input(&context);
}

VideoFile::VideoFile(const std::filesystem::path& file, double cpuSeconds) : deadline_(cpuSeconds) {
  DictionaryOwner options;
  ffmpeg().av_dict_set(&options.dictionary, "protocol_whitelist", "file", 0);
  ffmpeg().av_dict_set(&options.dictionary, "format_whitelist", kContainerFormats, 0);
  // Allocated here to carry the callback; FFmpeg frees it when opening fails.
  AVFormatContext* context = ffmpeg().avformat_alloc_context();
  if (!context) throw std::bad_alloc();
  context->interrupt_callback.callback = timeIsUp;
  context->interrupt_callback.opaque = &deadline_;
  const std::string url = "file:" + file.string();
  int status = ffmpeg().avformat_open_input(&context, url.c_str(), nullptr, &options.dictionary);
  if (status < 0) failUnlessStopped(deadline_, "The video could not be opened", status);
  format_.reset(context);
  // Finding what the streams hold decodes a frame or more of each, on this
  // thread, with every decoder open until the end: a file of several deep
  // 8K tracks would hold a frame of each at once. Containers that name
  // their tracks in the header let all but the one of the poster be left
  // unread.
  videoStream_ = firstVideoStream(context);
  if (videoStream_ >= 0) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      if (static_cast<int>(i) != videoStream_) context->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  status = ffmpeg().avformat_find_stream_info(context, nullptr);
  if (status < 0 || deadline_.reached()) {
    failUnlessStopped(deadline_, "The video could not be read", status);
  }
  videoStream_ = firstVideoStream(context);
}

VideoFile::~VideoFile() = default;

std::optional<double> VideoFile::duration() const {
  const AVFormatContext* context = format_.get();
  // A length guessed from the bit rate is not a measurement.
  if (context->duration == AV_NOPTS_VALUE ||
      context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
    return std::nullopt;
  }
  const double seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

std::optional<VideoFile::Size> VideoFile::displaySize() const {
  if (videoStream_ < 0) return std::nullopt;
  AVStream* stream = format_->streams[videoStream_];
  double width = 0, height = 0;
  storedDisplaySize(format_.get(), stream, width, height);
  // Bounding box of the stored rectangle under the display transform.
  const Transform t = displayTransform(stream);
  return Size{std::abs(t.a * width) + std::abs(t.c * height),
              std::abs(t.b * width) + std::abs(t.d * height)};
}

namespace {

// A decoder for `stream`, bounded in what a hostile stream can make it hold.
CodecContextPtr openDecoder(const AVStream* stream) {
  const AVCodec* codec = ffmpeg().avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) throw StowletError("The video's encoding is not supported.");
  if (!FrameBudget::allows(*stream->codecpar)) throw StowletError(kFramesTooLarge);
  CodecContextPtr decoder(ffmpeg().avcodec_alloc_context3(codec));
  if (!decoder) throw std::bad_alloc();
  int status = ffmpeg().avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (status < 0) fail("The video could not be decoded", status);
  // Frames beyond 8K are refused before any buffer is allocated for them.
  // One thread: each decoding thread holds frames of its own, and on the
  // calling thread alone the deadline sees all the work.
  decoder->max_pixels = kMaxFramePixels;
  decoder->thread_count = 1;
  status = ffmpeg().avcodec_open2(decoder.get(), codec, nullptr);
  if (status < 0) fail("The video could not be decoded", status);
  return decoder;
}

// Reads the packets of stream `index` from the start and decodes until the
// frame on screen at `target` (in the stream's time base) is settled: the
// last one that starts at or before it.
FramePtr decodeShownFrame(AVFormatContext* context, int index, AVCodecContext* decoder,
                          int64_t target, DecodeDeadline& deadline) {
  const AVCodecParameters& parameters = *context->streams[index]->codecpar;
  PacketPtr packet(ffmpeg().av_packet_alloc());
  FramePtr frame(ffmpeg().av_frame_alloc());
  FramePtr shown(ffmpeg().av_frame_alloc());
  if (!packet || !frame || !shown) throw std::bad_alloc();
  bool haveShown = false, done = false;
  int lastError = 0;
  // Takes the decoder's pending frames until it wants input or the shown
  // frame is settled.
  auto receive = [&] {
    while (!done) {
      const int received = ffmpeg().avcodec_receive_frame(decoder, frame.get());
      if (received == AVERROR(EAGAIN)) return;
      if (received < 0) {
        if (received != AVERROR_EOF) lastError = received;
        done = true;
        return;
      }
      if (!FrameBudget::allows(parameters, *frame)) throw StowletError(kFramesTooLarge);
      const int64_t pts = frame->best_effort_timestamp;
      if (haveShown && pts != AV_NOPTS_VALUE && pts > target) {
        done = true;
        return;
      }
      ffmpeg().av_frame_unref(shown.get());
      ffmpeg().av_frame_move_ref(shown.get(), frame.get());
      haveShown = true;
      // Without timestamps there is no telling the time: the first frame it is.
      if (pts == AV_NOPTS_VALUE || pts >= target) done = true;
    }
  };
  for (int packets = 0; !done; ++packets) {
    // Between packets too: a packet is decoded without asking the callback.
    if (deadline.passed()) throw StowletError(DecodeDeadline::kStopped);
    const int status =
        packets < kMaxPosterPackets ? ffmpeg().av_read_frame(context, packet.get()) : AVERROR_EOF;
    if (status < 0) {
      if (deadline.reached()) throw StowletError(DecodeDeadline::kStopped);
      // The end, or a damaged tail: what was decoded so far still counts.
      if (status != AVERROR_EOF) lastError = status;
      ffmpeg().avcodec_send_packet(decoder, nullptr);
      receive();
      break;
    }
    if (packet->stream_index == index) {
      for (;;) {
        const int sent = ffmpeg().avcodec_send_packet(decoder, packet.get());
        if (sent == AVERROR(EAGAIN)) {
          receive();
          if (done) break;
          continue;
        }
        // A damaged packet does not end the search; the next may decode.
        if (sent < 0) lastError = sent;
        break;
      }
      receive();
    }
    ffmpeg().av_packet_unref(packet.get());
  }
  if (!haveShown) {
    if (lastError < 0) fail("The video frame could not be decoded", lastError);
    throw StowletError("The video has no frame to show.");
  }
  return shown;
}

}  // namespace

Bitmap VideoFile::frameAt(double seconds, int maxWidth, int maxHeight) {
  if (videoStream_ < 0) throw StowletError("The video has no video track.");
  AVFormatContext* context = format_.get();
  AVStream* stream = context->streams[videoStream_];
  const CodecContextPtr decoder = openDecoder(stream);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (static_cast<int>(i) != videoStream_) context->streams[i]->discard = AVDISCARD_ALL;
  }

  // The poster lies within the first fraction of a second, so the frames are
  // decoded from the start.
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const int64_t target = start + ffmpeg().av_rescale_q(std::llround(std::max(seconds, 0.0) * 600),
                                                       AVRational{1, 600}, stream->time_base);
  const FramePtr shown = decodeShownFrame(context, videoStream_, decoder.get(), target, deadline_);

  // Fit the displayed (upright) size into the box, never enlarging.
  double width = 0, height = 0;
  storedDisplaySize(context, stream, width, height);
  if (width <= 0 || height <= 0) {
    width = shown->width;
    height = shown->height;
  }
  const int turns = quarterTurns(displayTransform(stream));
  const double boxWidth = turns % 2 ? maxHeight : maxWidth;
  const double boxHeight = turns % 2 ? maxWidth : maxHeight;
  const double scale = std::min({1.0, boxWidth / width, boxHeight / height});
  const auto bitmap = scaleFrame(*shown, std::max(1, static_cast<int>(std::lround(width * scale))),
                                 std::max(1, static_cast<int>(std::lround(height * scale))));
  if (!bitmap) throw StowletError("The video frame could not be converted.");
  return rotate(*bitmap, turns);
}

}  // namespace stowlet
