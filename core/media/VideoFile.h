// One video original opened for measuring and for one poster frame. Owns its
// FFmpeg handles; one thread at a time per object, any number of objects.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "media/Bitmap.h"
#include "media/DecodeDeadline.h"

struct AVFormatContext;

namespace stowlet {

class VideoFile {
 public:
  // Opens a local file with only the file protocol and real container
  // formats allowed, so playlists and concatenation scripts are refused.
  // Opening, measuring and the poster together may take `cpuSeconds` of
  // CPU. Throws StowletError when it cannot be read or the time is up.
  explicit VideoFile(const std::filesystem::path& file,
                     double cpuSeconds = DecodeDeadline::kSeconds);
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // Running time in seconds when the container states it.
  std::optional<double> duration() const;

  struct Size {
    double width;
    double height;
  };
  // The first video track's displayed size after its display transform;
  // absent without a video track.
  std::optional<Size> displaySize() const;

  // The first video track's frame shown at `seconds` from the start, turned
  // upright and scaled down to fit maxWidth × maxHeight. Decodes from the
  // first frame on, so it is meant for times near the start. Throws
  // StowletError when no frame can be had, when the frames would take more
  // memory than a job has, or when the time is up.
  Bitmap frameAt(double seconds, int maxWidth, int maxHeight);

 private:
  struct FormatCloser {
    void operator()(AVFormatContext* context) const;
  };
  // Before the format: FFmpeg's interrupt callback asks it until the end.
  DecodeDeadline deadline_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  int videoStream_ = -1;
};

}  // namespace stowlet
