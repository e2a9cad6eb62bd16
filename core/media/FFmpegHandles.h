// std::unique_ptr owners of FFmpeg's objects, freed through the libraries
// opened on first use (media/FFmpeg.h); shared by the video and BMP readers
// and the frame scaler.
#pragma once

#include <memory>

#include "media/FFmpeg.h"

namespace stowlet {

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { ffmpeg().avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { ffmpeg().av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { ffmpeg().av_packet_free(&packet); }
};
struct ScalerFree {
  void operator()(SwsContext* scaler) const { ffmpeg().sws_freeContext(scaler); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

// Options for an FFmpeg call, which fills and empties the dictionary
// through its address; freed with whatever the call left in it.
struct DictionaryOwner {
  AVDictionary* dictionary = nullptr;
  DictionaryOwner() = default;
  ~DictionaryOwner() { ffmpeg().av_dict_free(&dictionary); }
  DictionaryOwner(const DictionaryOwner&) = delete;
  DictionaryOwner& operator=(const DictionaryOwner&) = delete;
};

}  // namespace stowlet
