#include "media/FFmpeg.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "support/StowletError.h"

namespace stowlet {
namespace {

// The shared objects of the major versions these headers describe.
struct Libraries {
  void* avutil = nullptr;
  void* avcodec = nullptr;
  void* avformat = nullptr;
  void* swscale = nullptr;
};

void* open(const char* name, int major) {
  const std::string file = std::string("lib") + name + ".so." + std::to_string(major);
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Null when a library or one of its functions is missing. The libraries
// stay loaded for the life of the process.
const FFmpeg* load() {
  Libraries libraries;
  libraries.avutil = open("avutil", LIBAVUTIL_VERSION_MAJOR);
  libraries.avcodec = open("avcodec", LIBAVCODEC_VERSION_MAJOR);
  libraries.avformat = open("avformat", LIBAVFORMAT_VERSION_MAJOR);
  libraries.swscale = open("swscale", LIBSWSCALE_VERSION_MAJOR);
  if (!libraries.avutil || !libraries.avcodec || !libraries.avformat || !libraries.swscale) {
    return nullptr;
  }
  static FFmpeg functions;
  bool complete = true;
#define STOWLET_FFMPEG_LOOKUP(library, name)                                             \
  functions.name = reinterpret_cast<decltype(&::name)>(dlsym(libraries.library, #name)); \
  complete = complete && functions.name != nullptr;
  STOWLET_FFMPEG_FUNCTIONS(STOWLET_FFMPEG_LOOKUP)
#undef STOWLET_FFMPEG_LOOKUP
  if (!complete) return nullptr;
  // The core prints nothing; failures reach callers as exceptions.
  functions.av_log_set_level(AV_LOG_QUIET);
  return &functions;
}

}  // namespace

const FFmpeg& ffmpeg() {
  static std::once_flag once;
  static const FFmpeg* loaded = nullptr;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded) throw StowletError("The media libraries could not be loaded.");
  return *loaded;
}

}  // namespace stowlet
