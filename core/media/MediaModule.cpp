#include "media/MediaModule.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "media/BmpFile.h"
#include "media/DecodeDeadline.h"
#include "media/FFmpeg.h"
#include "media/IcnsFile.h"
#include "media/ImageBudget.h"
#include "media/JpegScanCounter.h"
#include "media/JpegWriter.h"
#include "media/PdfFirstPage.h"
#include "media/TextRecognition.h"
#include "media/ThumbnailFingerprint.h"
#include "media/TimedSource.h"
#include "media/VideoFile.h"
#include "media/VipsHandles.h"
#include "support/ErrorSentence.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kPreviewUnavailable = "Preview unavailable: ";
constexpr const char* kUndecodableFormat = "This image format could not be decoded.";
constexpr const char* kUndecodableData =
    "The image data could not be decoded. The original is retained.";

constexpr int kThumbnailSide = 800;  // images, GIFs and video frames
constexpr int kPageWidth = 600;      // PDF pages fit 600 × 800
constexpr int kPageHeight = 800;
// Enough of a file's start to tell BMP, icon and WebP files apart and read
// what they hold.
constexpr gint64 kSniffBytes = 4096;
// Icon files hold a few megabytes at most; larger ones are not read.
constexpr std::uint64_t kMaxIconFileBytes = 32ull << 20;
// A truncated original fails instead of leaving a grey band in the
// thumbnail. Given to the loader directly: the thumbnail operation's own
// fail_on does not reach loaders that read from a source.
constexpr const char* kLoadOptions = "fail_on=truncated";

// The text after the last dot of the file name, lower-cased; empty without one.
std::string lowerExtension(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return asciiLowercased(std::string_view(name).substr(dot + 1));
}

// The shared MIME registry's opinion of an extension. On Linux a content
// type is a MIME type, so its top-level type tells images and videos apart.
MediaKind registeredKind(const std::string& extension) {
  const std::string name = "file." + extension;
  gboolean uncertain = FALSE;
  std::unique_ptr<char, GFreeDeleter> type(
      g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
  if (!type || g_content_type_is_unknown(type.get())) return MediaKind::file;
  std::unique_ptr<char, GFreeDeleter> mime(g_content_type_get_mime_type(type.get()));
  const std::string_view text = mime ? std::string_view(mime.get()) : std::string_view();
  if (text.starts_with("image/")) return MediaKind::image;
  if (text.starts_with("video/")) return MediaKind::video;
  return MediaKind::file;
}

// The first bytes of the source, copied: some formats are told apart and
// sized from them.
std::vector<std::uint8_t> firstBytes(VipsSource* source) {
  unsigned char* data = nullptr;
  const gint64 count = vips_source_sniff_at_most(source, &data, kSniffBytes);
  if (count <= 0 || !data) {
    vips_error_clear();
    return {};
  }
  return std::vector<std::uint8_t>(data, data + count);
}

// The scans of the JPEG file in `source`, counted from the start up to one
// past the most the budget takes; one past it too when the file cannot be
// read again from the start.
std::uint64_t countScans(VipsSource* source) {
  JpegScanCounter counter(ImageBudget::kMaxScans);
  if (vips_source_rewind(source) != 0) {
    vips_error_clear();
    return ImageBudget::kMaxScans + 1;
  }
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (!counter.done()) {
    const gint64 count = vips_source_read(source, buffer.data(), buffer.size());
    if (count <= 0) {
      vips_error_clear();
      break;
    }
    counter.feed(std::span(buffer.data(), static_cast<std::size_t>(count)));
  }
  return counter.scans();
}

// Measures and thumbnails an original that libvips's `loader` reads from
// `source`, the source opened once for both and timed by `deadline`.
void thumbnailWithVips(Attachment& attachment, VipsSource* source, const char* loader,
                       std::span<const std::uint8_t> start, const fs::path& location,
                       const DecodeDeadline& deadline) {
  // Size and orientation come from the header; no pixel is decoded here.
  VipsImagePtr header(
      vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!header) {
    // Without a size there is no telling what decoding would cost.
    vips_error_clear();
    attachment.width = 0;
    attachment.height = 0;
    throw StowletError(kUndecodableData);
  }
  ImageHeader size;
  size.width = static_cast<std::uint64_t>(vips_image_get_width(header.get()));
  size.height = static_cast<std::uint64_t>(vips_image_get_height(header.get()));
  size.bands = static_cast<std::uint64_t>(vips_image_get_bands(header.get()));
  size.bytesPerSample = vips_format_sizeof(vips_image_get_format(header.get()));
  int multiscan = 0;
  size.multiscan = vips_image_get_typeof(header.get(), "jpeg-multiscan") != 0 &&
                   vips_image_get_int(header.get(), "jpeg-multiscan", &multiscan) == 0 &&
                   multiscan != 0;
  const bool turned = vips_image_get_orientation(header.get()) >= 5;
  header.reset();
  attachment.width = static_cast<double>(turned ? size.height : size.width);
  attachment.height = static_cast<double>(turned ? size.width : size.height);
  // The scans are counted only where they cost: each pass of a file of
  // several holds the whole picture.
  if (size.multiscan && std::string_view(loader) == "jpegload_source") {
    size.scans = countScans(source);
  }
  if (deadline.reached()) throw StowletError(DecodeDeadline::kStopped);
  if (!ImageBudget::allows(loader, size, start)) throw StowletError(kUndecodableData);

  // Shrink-on-load, upright, never enlarged, run straight into the JPEG
  // encoder: a decoding failure surfaces while the thumbnail is written.
  VipsImage* out = nullptr;
  if (vips_source_rewind(source) != 0 ||
      vips_thumbnail_source(source, &out, kThumbnailSide, "height", kThumbnailSide, "size",
                            VIPS_SIZE_DOWN, "option_string", kLoadOptions, nullptr) != 0) {
    vips_error_clear();
    throw StowletError(deadline.reached() ? DecodeDeadline::kStopped : kUndecodableData);
  }
  VipsImagePtr thumbnail(out);
  try {
    writeJpeg(thumbnail.get(), location, kUndecodableData);
  } catch (const StowletError&) {
    // A read refused for want of time shows as a file that ends early.
    if (deadline.reached()) throw StowletError(DecodeDeadline::kStopped);
    throw;
  }
}

// A BMP through FFmpeg's decoder, its size checked before decoding.
void thumbnailBmp(Attachment& attachment, const BmpFile& bmp, const fs::path& original,
                  const fs::path& location) {
  attachment.width = bmp.width();
  attachment.height = bmp.height();
  std::error_code error;
  const std::uintmax_t fileBytes = fs::file_size(original, error);
  // The decoder holds the file and the picture (at most 4 bytes a pixel).
  if (error || !ImageBudget::allowsWhole(bmp.width(), bmp.height(), 4, fileBytes)) {
    throw StowletError(kUndecodableData);
  }
  writeJpeg(bmp.decode(original, kThumbnailSide, kThumbnailSide, kUndecodableData), location);
}

void processImage(Attachment& attachment, const fs::path& original, const fs::path& location) {
  if (!startVips()) throw StowletError(kUndecodableFormat);
  // Sources rather than file names: libvips reads options from a file name
  // that ends in "[...]", and an original's name is not ours to trust.
  const auto deadline = std::make_shared<DecodeDeadline>();
  VipsSourcePtr source = timedFileSource(original, deadline);
  if (!source) {
    vips_error_clear();
    throw StowletError(kUndecodableFormat);
  }
  const std::vector<std::uint8_t> start = firstBytes(source.get());
  if (const char* loader = trustedLoader(source.get())) {
    thumbnailWithVips(attachment, source.get(), loader, start, location, *deadline);
    return;
  }
  vips_error_clear();
  source.reset();
  // Formats whose only libvips loaders are untrusted go to other decoders
  // that are fuzzed upstream, or nowhere.
  if (const auto bmp = BmpFile::fromHeader(start)) {
    thumbnailBmp(attachment, *bmp, original, location);
    return;
  }
  if (IcnsFile::matches(start)) {
    std::string png = IcnsFile::largestPng(original, kMaxIconFileBytes);
    VipsSourcePtr icon(png.empty() ? nullptr : timedMemorySource(std::move(png), deadline));
    const char* pngLoader = icon ? trustedLoader(icon.get()) : nullptr;
    if (pngLoader && std::string_view(pngLoader) == "pngload_source") {
      const std::vector<std::uint8_t> pngStart = firstBytes(icon.get());
      thumbnailWithVips(attachment, icon.get(), pngLoader, pngStart, location, *deadline);
      return;
    }
    vips_error_clear();
  }
  throw StowletError(kUndecodableFormat);
}

void processVideo(Attachment& attachment, const fs::path& original, const fs::path& location) {
  VideoFile video(original);
  if (const auto seconds = video.duration()) attachment.duration = *seconds;
  if (const auto size = video.displaySize()) {
    attachment.width = size->width;
    attachment.height = size->height;
  }
  // Near the start, so the cost does not grow with the length.
  const double poster = attachment.duration ? std::min(*attachment.duration * 0.5, 0.1) : 0.1;
  writeJpeg(video.frameAt(poster, kThumbnailSide, kThumbnailSide), location);
}

// True when a thumbnail was written.
bool processFile(Attachment& attachment, const fs::path& original, const fs::path& location) {
  if (lowerExtension(original) != "pdf") return false;
  const auto page = PdfFirstPage::open(original);
  if (!page) return false;
  attachment.width = page->width();
  attachment.height = page->height();
  const auto bitmap = page->render(kPageWidth, kPageHeight);
  if (!bitmap) return false;
  writeJpeg(*bitmap, location);
  return true;
}

}  // namespace

Attachment processOriginal(Attachment attachment, const std::string& itemID,
                           const LibraryPaths& paths) {
  fs::path original;
  try {
    if (!attachment.path) throw StowletError(std::string(kMissingOriginalError));
    original = paths.resolve(*attachment.path);
    std::error_code ec;
    if (!fs::exists(original, ec)) throw StowletError(std::string(kMissingOriginalError));
  } catch (const std::exception&) {
    attachment.error = std::string(kMissingOriginalError);
    return attachment;
  }

  // Measurements land in `result` as they are taken and stay when a later
  // step fails; the thumbnail path changes only once a thumbnail is written.
  Attachment result = attachment;
  try {
    const std::string thumbnailPath = "thumbnails/" + itemID + "/" + attachment.id + ".jpg";
    const fs::path location = paths.resolve(thumbnailPath);
    createPrivateFolder(location.parent_path());
    bool written = true;
    switch (attachment.kind) {
      case MediaKind::image:
        processImage(result, original, location);
        break;
      case MediaKind::gif:
        // A GIF kept as an MP4 loop is read as the video it is.
        if (const std::string dotted = original.extension().string();
            dotted.size() > 1 &&
            registeredKind(asciiLowercased(dotted.substr(1))) == MediaKind::video) {
          processVideo(result, original, location);
        } else {
          processImage(result, original, location);
        }
        break;
      case MediaKind::video:
        processVideo(result, original, location);
        break;
      case MediaKind::file:
        written = processFile(result, original, location);
        break;
    }
    if (written) result.thumbnailPath = thumbnailPath;
    result.error.reset();
  } catch (const std::system_error& error) {
    result.error = kPreviewUnavailable + errorSentence(error);
  } catch (const StowletError& error) {
    result.error = kPreviewUnavailable + errorSentence(error);
  } catch (...) {
    result.error = kPreviewUnavailable + std::string("An unexpected error occurred.");
  }
  return result;
}

}  // namespace stowlet

namespace stowlet {
namespace {

// Starts the libraries a kind's thumbnail needs; whatever fails here fails
// again, and is reported, when the original is processed.
void prepareFor(MediaKind kind) {
  try {
    startVips();
    if (kind == MediaKind::video || kind == MediaKind::gif) ffmpeg();
  } catch (...) {
  }
}

}  // namespace
}  // namespace stowlet

extern "C" STOWLET_MODULE_ENTRY const stowlet::MediaModule* stowlet_media_module() {
  static const stowlet::MediaModule module{
      &stowlet::registeredKind,       &stowlet::processOriginal,  &stowlet::prepareFor,
      &stowlet::fingerprintThumbnail, &stowlet::recognisePicture, &stowlet::recognisePdf};
  return &module;
}
