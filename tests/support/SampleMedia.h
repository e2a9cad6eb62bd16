// Real media files written into a test's folder: pictures, an animated GIF,
// short videos, PDFs, a zip archive and noise, plus a decoder to check
// thumbnails. Pictures and video frames carry a marker block so a test can
// tell which way they were turned. Writers create missing parent folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stowlet::test {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// The stored picture of writeJPEG and writePNG: blue, with a red block over
// the top-left quarter (x < width/2, y < height/2).
constexpr Rgb kMarkerColour{255, 0, 0};
constexpr Rgb kBackgroundColour{0, 0, 255};

// A baseline JPEG; `orientation` (1 to 8) is written as its EXIF orientation.
void writeJPEG(const std::filesystem::path& file, int width, int height, int orientation = 1);
void writePNG(const std::filesystem::path& file, int width, int height);
// A JPEG that looks like a calm picture: a vertical blend from `top` to
// `bottom` with a pale disc, for pages whose screenshots people look at.
void writeSceneJPEG(const std::filesystem::path& file, int width, int height, Rgb top, Rgb bottom);
// An animated GIF whose frame i is filled with frames[i].
void writeAnimatedGIF(const std::filesystem::path& file, int width, int height,
                      const std::vector<Rgb>& frames);

struct VideoOptions {
  int width = 320;
  int height = 240;
  int framesPerSecond = 25;
  int frames = 25;
  // One more frame at this time (seconds), making a long video of few frames.
  std::optional<double> lastFrameAt;
  // Display rotation, clockwise, written as the track's display matrix.
  int clockwiseRotation = 0;
  // "mp4" or "matroska".
  std::string container = "mp4";
  // False writes a live-stream Matroska file that states no duration.
  bool statesDuration = true;
};
// MPEG-4 video without sound. Frame n is grey at videoFrameLevel(n), with a
// red block over the stored top-left quarter.
void writeVideo(const std::filesystem::path& file, const VideoOptions& options);
int videoFrameLevel(int frame);

// A PDF whose pages have the given media box in points; each page is white
// with a blue block over its top-left quarter.
void writePDF(const std::filesystem::path& file, double widthPoints, double heightPoints,
              int pages = 1);
// A zip archive holding the named files, stored uncompressed.
void writeZip(const std::filesystem::path& file, const std::map<std::string, std::string>& entries);
// Bytes from a fixed pseudo-random sequence.
void writeRandomBytes(const std::filesystem::path& file, std::size_t count, std::uint32_t seed = 7);

// A picture decoded to 8-bit RGB (alpha dropped).
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::string loader;  // libvips loader, e.g. "jpegload"
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const;
  // Pixel at a fraction of the width and height (0.25, 0.75 for example).
  Rgb atFraction(double fx, double fy) const { return at(int(fx * width), int(fy * height)); }
};
DecodedImage decodeImage(const std::filesystem::path& file);

// True when each channel differs by at most `tolerance`.
bool near(const Rgb& a, const Rgb& b, int tolerance = 40);
std::string describe(const Rgb& colour);

}  // namespace stowlet::test
