// FFmpeg's functions, from libraries opened on first use instead of at
// start-up: together with the codec libraries they pull in they cost tens
// of megabytes of memory and some CPU in every process, and most runs never
// see a video or a BMP.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace stowlet {

// Each entry: the library that exports it, and its name.
#define STOWLET_FFMPEG_FUNCTIONS(X)         \
  X(avutil, av_dict_free)                   \
  X(avutil, av_dict_set)                    \
  X(avutil, av_display_rotation_get)        \
  X(avutil, av_frame_alloc)                 \
  X(avutil, av_frame_free)                  \
  X(avutil, av_frame_move_ref)              \
  X(avutil, av_frame_unref)                 \
  X(avutil, av_image_get_buffer_size)       \
  X(avutil, av_log_set_level)               \
  X(avutil, av_rescale_q)                   \
  X(avutil, av_strerror)                    \
  X(avcodec, av_new_packet)                 \
  X(avcodec, av_packet_alloc)               \
  X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_unref)               \
  X(avcodec, avcodec_alloc_context3)        \
  X(avcodec, avcodec_descriptor_get)        \
  X(avcodec, avcodec_find_decoder)          \
  X(avcodec, avcodec_free_context)          \
  X(avcodec, avcodec_open2)                 \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_receive_frame)         \
  X(avcodec, avcodec_send_packet)           \
  X(avformat, av_guess_sample_aspect_ratio) \
  X(avformat, av_read_frame)                \
  X(avformat, av_stream_get_side_data)      \
  X(avformat, avformat_alloc_context)       \
  X(avformat, avformat_close_input)         \
  X(avformat, avformat_find_stream_info)    \
  X(avformat, avformat_open_input)          \
  X(swscale, sws_freeContext)               \
  X(swscale, sws_getCoefficients)           \
  X(swscale, sws_getContext)                \
  X(swscale, sws_scale)                     \
  X(swscale, sws_setColorspaceDetails)

struct FFmpeg {
// A declaration needs the bare name: no parentheses around it.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define STOWLET_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
  STOWLET_FFMPEG_FUNCTIONS(STOWLET_FFMPEG_POINTER)
#undef STOWLET_FFMPEG_POINTER
};

// The libraries, opened once per process with FFmpeg's logging silenced.
// Throws StowletError when they cannot be opened.
const FFmpeg& ffmpeg();

}  // namespace stowlet
