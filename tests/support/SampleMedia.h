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
#include <utility>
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
// The same picture as AVIF (HEIF with AV1), lossless enough to keep colours.
void writeAVIF(const std::filesystem::path& file, int width, int height);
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
// A MOV file of `frames` copies of one dark frame from FFmpeg's encoder
// `encoder` (an intra-only one such as "prores_aw" or "png") in
// `pixelFormat` ("yuva444p10le", "rgba64be"), on each of `tracks` video
// tracks, encoded once: a large frame is quick to write however many times
// it is shown.
void writeStillVideo(const std::filesystem::path& file, const std::string& encoder,
                     const std::string& pixelFormat, int width, int height, int frames,
                     int tracks = 1);

// A PDF whose pages have the given media box in points; each page is white
// with a blue block over its top-left quarter.
void writePDF(const std::filesystem::path& file, double widthPoints, double heightPoints,
              int pages = 1);

// A page box in points: lower-left and upper-right corners.
struct PdfBox {
  double x1, y1, x2, y2;
};
// A one-page PDF like writePDF's with a crop box narrower than its media box.
void writeCroppedPDF(const std::filesystem::path& file, double widthPoints, double heightPoints,
                     const PdfBox& cropBox);

// Hostile pictures: small files whose headers promise pictures far larger
// than any decoder should be allowed to hold.
//
// A valid PNG of black pixels (grey, or RGBA when `rgba`), made without
// compressing the rows one by one: a 40000 × 40000 picture takes 1.5 MB and
// milliseconds. `interlaced` stores it in the seven Adam7 passes.
void writeBlackPNG(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                   bool interlaced, bool rgba = false);
// A PNG with a valid header and an empty image data chunk.
void writePNGHeaderOnly(const std::filesystem::path& file, std::uint32_t width,
                        std::uint32_t height);
// A GIF whose logical screen and one frame are `screenWidth` ×
// `screenHeight`, with the data of a single pixel.
void writeGIFScreen(const std::filesystem::path& file, std::uint16_t screenWidth,
                    std::uint16_t screenHeight);
// A one-channel JPEG of flat mid-grey blocks (every coefficient zero),
// written block by block (6 bits each), so a
// 20000 × 20000 baseline picture takes 4.7 MB. `progressive` writes only
// the first scan of a progressive file, which still makes the decoder hold
// every coefficient.
void writeGreyJPEG(const std::filesystem::path& file, std::uint16_t width, std::uint16_t height,
                   bool progressive);
// writeGreyJPEG's progressive picture followed by `scans` more scans of
// the whole band of AC coefficients, each only end-of-block runs (some 100
// bytes), so the decoder passes over every block once per scan.
void writeRepeatedScanJPEG(const std::filesystem::path& file, std::uint16_t width,
                           std::uint16_t height, int scans);
// A lossless WebP header stating the size, followed by a few bytes of data.
void writeLosslessWebPHeader(const std::filesystem::path& file, std::uint16_t width,
                             std::uint16_t height);
// A 24-bit BMP of the marker picture (see writeJPEG); `pixels` false writes
// the headers alone.
void writeBMP(const std::filesystem::path& file, std::int32_t width, std::int32_t height,
              bool pixels = true);
// An Apple icon file holding the given elements (type and data), in order.
void writeIcns(const std::filesystem::path& file,
               const std::vector<std::pair<std::string, std::string>>& elements);
// A PNG of the marker picture, as bytes.
std::string markedPNG(int width, int height);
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
