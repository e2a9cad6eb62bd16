/*
 * Encodes a picture as JPEG into a temporary file beside its destination, then renames that file
 * into place, so the final name never shows a half-written thumbnail. libvips passes the encoded
 * bytes to a signal handler, which writes them out and remembers a failure. The bitmap overload
 * wraps its pixels as a libvips image and goes the same way. An error at any step throws and
 * leaves the destination as it was.
 */
#include "media/JpegWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "media/VipsHandles.h"
#include "support/FileDescriptor.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kCannotCreate = "Could not create a thumbnail.";
constexpr const char* kCannotSave = "Could not save a thumbnail.";
constexpr int kQuality = 82;

using VipsTargetPtr = std::unique_ptr<VipsTargetCustom, GObjectUnref>;

// The file beside the thumbnail that the encoder writes into; removed
// unless it was renamed into place.
class AsideFile {
 public:
  explicit AsideFile(const fs::path& location) : location_(location) {
    std::string name = ".";
    name += location.filename().string();
    name += ".XXXXXX";
    // The same directory, because a rename cannot cross file systems. "a.jpg" is written as
    // ".a.jpg." plus six generated characters.
    path_ = (location.parent_path() / name).string();
    // mkostemp replaces the X's inside path_ itself, so path_ then holds the name to rename or
    // unlink.
    fd_.reset(::mkostemp(path_.data(), O_CLOEXEC));
    if (!fd_) throw StowletError(kCannotCreate);
  }
  ~AsideFile() {
    fd_.reset();
    if (!placed_) ::unlink(path_.c_str());
  }
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  bool failed() const { return failed_; }

  // Continues after short writes and interrupted calls. A failure sticks: later calls write
  // nothing and return false.
  bool write(const void* bytes, std::size_t size) {
    const auto* cursor = static_cast<const char*>(bytes);
    while (size > 0 && !failed_) {
      const ssize_t count = ::write(fd_.get(), cursor, size);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        failed_ = true;
        break;
      }
      cursor += count;
      size -= static_cast<std::size_t>(count);
    }
    return !failed_;
  }

  void place() {
    // Closed first, so that an error reported on closing prevents the rename.
    if (!fd_.close() || ::rename(path_.c_str(), location_.c_str()) != 0) {
      throw StowletError(kCannotSave);
    }
    placed_ = true;
  }

 private:
  fs::path location_;
  std::string path_;
  FileDescriptor fd_;
  bool failed_ = false;
  bool placed_ = false;
};

// GLib passes the emitting object first and the connected user data last; -1 tells libvips that
// the write failed.
gint64 writeAside(VipsTargetCustom*, const void* bytes, gint64 length, AsideFile* file) {
  return file->write(bytes, static_cast<std::size_t>(length)) ? length : -1;
}

}  // namespace

void writeJpeg(VipsImage* image, const fs::path& location, const char* pipelineFailure) {
  // JPEG has no alpha, so transparency is blended onto white. This owns the blended image until
  // encoding ends; the caller's image is only borrowed.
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
  AsideFile file(location);
  VipsTargetPtr target(vips_target_custom_new());
  if (!target) throw StowletError(kCannotCreate);
  g_signal_connect(target.get(), "write", G_CALLBACK(writeAside), &file);
  const int status =
      vips_jpegsave_target(image, VIPS_TARGET(target.get()), "Q", kQuality, "strip", TRUE, nullptr);
  // The handler holds a plain pointer to file, so the target goes first.
  target.reset();
  if (status != 0) {
    vips_error_clear();
    // libvips computes pixels on demand, so a failure that is not the file's may come from earlier
    // in the image's pipeline; the caller supplies the message for that.
    throw StowletError(file.failed() ? kCannotSave : pipelineFailure);
  }
  if (file.failed()) throw StowletError(kCannotSave);
  file.place();
}

void writeJpeg(const Bitmap& bitmap, const fs::path& location) {
  if (!startVips()) throw StowletError(kCannotCreate);
  // libvips does not copy this memory; the bitmap outlives the image because encoding finishes
  // before the return.
  VipsImagePtr image(vips_image_new_from_memory(bitmap.rgb.data(), bitmap.rgb.size(), bitmap.width,
                                                bitmap.height, 3, VIPS_FORMAT_UCHAR));
  if (!image) {
    vips_error_clear();
    throw StowletError(kCannotCreate);
  }
  writeJpeg(image.get(), location, kCannotSave);
}

}  // namespace stowlet
