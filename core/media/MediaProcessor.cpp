#include "media/MediaProcessor.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "media/PdfFirstPage.h"
#include "media/VideoFile.h"
#include "media/VipsHandles.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kMissingOriginal =
    "The managed original is missing. Restore it from a backup.";
constexpr const char* kPreviewUnavailable = "Preview unavailable: ";
constexpr const char* kUndecodableFormat = "This image format could not be decoded.";
constexpr const char* kUndecodableData =
    "The image data could not be decoded. The original is retained.";
constexpr const char* kCannotCreate = "Could not create a thumbnail.";
constexpr const char* kCannotSave = "Could not save a thumbnail.";

constexpr int kThumbnailSide = 800;  // images, GIFs and video frames
constexpr int kPageWidth = 600;      // PDF pages fit 600 × 800
constexpr int kPageHeight = 800;
constexpr int kJpegQuality = 82;
// A truncated original fails instead of leaving a grey band in the
// thumbnail. Given to the loader directly: the thumbnail operation's own
// fail_on does not reach loaders that read from a source.
constexpr const char* kLoadOptions = "fail_on=truncated";

constexpr std::array<std::string_view, 11> kImageExtensions = {
    "png", "jpg", "jpeg", "heic", "heif", "webp", "avif", "tif", "tiff", "bmp", "icns"};
constexpr std::array<std::string_view, 6> kVideoExtensions = {"mov",  "mp4", "m4v",
                                                              "webm", "mkv", "avi"};

// The text after the last dot of the file name, lower-cased; empty without one.
std::string lowerExtension(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, const std::string& value) {
  return std::find(table.begin(), table.end(), value) != table.end();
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

// Writes the encoded thumbnail aside and renames it over `location`, so an
// earlier thumbnail stays whole until the new one is complete.
void replaceFile(const fs::path& location, const void* bytes, std::size_t size) {
  std::string name = ".";
  name += location.filename().string();
  name += ".XXXXXX";
  std::string temporary = (location.parent_path() / name).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw StowletError(kCannotCreate);
  const auto* cursor = static_cast<const char*>(bytes);
  std::size_t left = size;
  bool written = true;
  while (left > 0) {
    const ssize_t count = ::write(fd, cursor, left);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    cursor += count;
    left -= static_cast<std::size_t>(count);
  }
  if (::close(fd) != 0) written = false;
  if (!written || ::rename(temporary.c_str(), location.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw StowletError(kCannotSave);
  }
}

void writeJpeg(VipsImage* image, const fs::path& location) {
  VipsImagePtr flattened;
  if (vips_image_hasalpha(image)) {
    VipsImage* out = nullptr;
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    const int status = vips_flatten(image, &out, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (status != 0) {
      vips_error_clear();
      throw StowletError(kCannotSave);
    }
    flattened.reset(out);
    image = out;
  }
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(image, &buffer, &length, "Q", kJpegQuality, "strip", TRUE, nullptr) !=
      0) {
    vips_error_clear();
    throw StowletError(kCannotSave);
  }
  std::unique_ptr<void, GFreeDeleter> owner(buffer);
  replaceFile(location, buffer, length);
}

void writeJpeg(const Bitmap& bitmap, const fs::path& location) {
  if (!startVips()) throw StowletError(kCannotCreate);
  VipsImagePtr image(vips_image_new_from_memory(bitmap.rgb.data(), bitmap.rgb.size(), bitmap.width,
                                                bitmap.height, 3, VIPS_FORMAT_UCHAR));
  if (!image) {
    vips_error_clear();
    throw StowletError(kCannotCreate);
  }
  writeJpeg(image.get(), location);
}

// A loader that libvips trusts with untrusted input and that is not blocked.
bool trustedLoader(const char* nickname) {
  const VipsObjectClass* type = vips_class_find("VipsOperation", nickname);
  if (!type) return false;
  const auto* operation = reinterpret_cast<const VipsOperationClass*>(type);
  return !(operation->flags & (VIPS_OPERATION_UNTRUSTED | VIPS_OPERATION_BLOCKED));
}

void processImage(Attachment& attachment, const fs::path& original, const fs::path& location) {
  if (!startVips()) throw StowletError(kUndecodableFormat);
  // Sources rather than file names: libvips reads options from a file name
  // that ends in "[...]", and an original's name is not ours to trust.
  VipsSourcePtr probe(vips_source_new_from_file(original.c_str()));
  const char* loader = probe ? vips_foreign_find_load_source(probe.get()) : nullptr;
  if (!loader || !trustedLoader(loader)) {
    vips_error_clear();
    throw StowletError(kUndecodableFormat);
  }

  // Size and orientation come from the header; no pixel is decoded here.
  double width = 0, height = 0;
  VipsImagePtr header(
      vips_image_new_from_source(probe.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (header) {
    width = vips_image_get_width(header.get());
    height = vips_image_get_height(header.get());
    if (vips_image_get_orientation(header.get()) >= 5) std::swap(width, height);
  } else {
    vips_error_clear();
  }
  attachment.width = width;
  attachment.height = height;
  header.reset();
  probe.reset();

  // Shrink-on-load, upright, never enlarged; decoded at once so a broken
  // file fails here and not while the JPEG is written.
  VipsSourcePtr source(vips_source_new_from_file(original.c_str()));
  VipsImage* out = nullptr;
  if (!source ||
      vips_thumbnail_source(source.get(), &out, kThumbnailSide, "height", kThumbnailSide, "size",
                            VIPS_SIZE_DOWN, "option_string", kLoadOptions, nullptr) != 0) {
    vips_error_clear();
    throw StowletError(kUndecodableData);
  }
  VipsImagePtr thumbnail(out);
  VipsImagePtr decoded(vips_image_copy_memory(thumbnail.get()));
  if (!decoded) {
    vips_error_clear();
    throw StowletError(kUndecodableData);
  }
  thumbnail.reset();
  source.reset();
  writeJpeg(decoded.get(), location);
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

MediaKind MediaProcessor::kind(const fs::path& file) {
  const std::string extension = lowerExtension(file);
  if (extension == "gif") return MediaKind::gif;
  if (contains(kImageExtensions, extension)) return MediaKind::image;
  if (contains(kVideoExtensions, extension)) return MediaKind::video;
  if (extension.empty()) return MediaKind::file;
  return registeredKind(extension);
}

Attachment MediaProcessor::process(Attachment attachment, const std::string& itemID,
                                   const LibraryPaths& paths) const {
  fs::path original;
  try {
    if (!attachment.path) throw StowletError(kMissingOriginal);
    original = paths.resolve(*attachment.path);
    std::error_code ec;
    if (!fs::exists(original, ec)) throw StowletError(kMissingOriginal);
  } catch (const std::exception&) {
    attachment.error = kMissingOriginal;
    return attachment;
  }

  // Measurements land in `result` as they are taken and stay when a later
  // step fails; the thumbnail path changes only once a thumbnail is written.
  Attachment result = attachment;
  try {
    const std::string thumbnailPath = "thumbnails/" + itemID + "/" + attachment.id + ".jpg";
    const fs::path location = paths.resolve(thumbnailPath);
    fs::create_directories(location.parent_path());
    bool written = true;
    switch (attachment.kind) {
      case MediaKind::image:
      case MediaKind::gif:
        processImage(result, original, location);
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
    result.error = kPreviewUnavailable + error.code().message();
  } catch (const std::exception& error) {
    result.error = kPreviewUnavailable + std::string(error.what());
  } catch (...) {
    result.error = kPreviewUnavailable + std::string("An unexpected error occurred.");
  }
  return result;
}

}  // namespace stowlet
