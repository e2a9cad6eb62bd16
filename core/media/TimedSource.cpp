/*
 * Feeds libvips from a file descriptor or from bytes in memory through one Reader, which refuses
 * to read once the decode's deadline has passed. customSource ties the Reader to a libvips source,
 * whose read and seek signals call back into it. The source owns the Reader, and the Reader shares
 * the deadline, so both last as long as libvips keeps the source.
 */
#include "media/TimedSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace stowlet {
namespace {

// What a source reads from, kept alive with the source itself: libvips may
// hold the source in a pipeline for as long as it likes.
class Reader {
 public:
  // Takes over `fd` and closes it at the end. A negative one means the data is in `bytes`.
  Reader(int fd, std::string bytes, std::shared_ptr<DecodeDeadline> deadline)
      : fd_(fd), bytes_(std::move(bytes)), deadline_(std::move(deadline)) {}
  ~Reader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Returns the bytes read, 0 at the end and -1 on failure; fewer than asked for is normal.
  gint64 read(void* buffer, gint64 length) {
    if (deadline_->passed() || length < 0) return -1;
    if (fd_ < 0) {
      const auto size = static_cast<gint64>(bytes_.size());
      // With 10 bytes held, offset 8 and length 4 give 2. Offset 12 would give -2, which the clamp
      // turns into 0.
      const gint64 count = std::clamp<gint64>(size - offset_, 0, length);
      if (count == 0) return 0;  // at or past the end, where a seek may leave it
      std::memcpy(buffer, bytes_.data() + offset_, static_cast<std::size_t>(count));
      offset_ += count;
      return count;
    }
    for (;;) {
      const ssize_t count = ::read(fd_, buffer, static_cast<std::size_t>(length));
      // A signal may interrupt the read before any data arrives; that is no failure of the file,
      // so it is tried again.
      if (count < 0 && errno == EINTR) continue;
      return count;
    }
  }

  // Seeks are not timed, as the next read is. From the end of 100 bytes, offset -4 leads to 96. An
  // unknown `whence` gives base -1 and fails, as does a target before the start, with the position
  // unchanged.
  gint64 seek(gint64 offset, int whence) {
    if (fd_ >= 0) return ::lseek(fd_, offset, whence);
    const gint64 base = whence == SEEK_SET   ? 0
                        : whence == SEEK_CUR ? offset_
                        : whence == SEEK_END ? static_cast<gint64>(bytes_.size())
                                             : -1;
    if (base < 0 || base + offset < 0) return -1;
    offset_ = base + offset;
    return offset_;
  }

 private:
  int fd_;
  std::string bytes_;
  gint64 offset_ = 0;  // in bytes_
  std::shared_ptr<DecodeDeadline> deadline_;
};

gint64 readSource(VipsSourceCustom*, void* buffer, gint64 length, Reader* reader) {
  return reader->read(buffer, length);
}

gint64 seekSource(VipsSourceCustom*, gint64 offset, int whence, Reader* reader) {
  return reader->seek(offset, whence);
}

VipsSourcePtr customSource(std::unique_ptr<Reader> reader) {
  VipsSourceCustom* custom = vips_source_custom_new();
  if (!custom) return nullptr;
  Reader* owned = reader.release();
  // The source deletes the Reader when it is itself destroyed. Releasing it only after the source
  // exists lets the unique_ptr free it on the early return. The two handlers borrow the raw
  // pointer.
  g_object_set_data_full(G_OBJECT(custom), "stowlet-reader", owned,
                         [](gpointer data) { delete static_cast<Reader*>(data); });
  g_signal_connect(custom, "read", G_CALLBACK(readSource), owned);
  g_signal_connect(custom, "seek", G_CALLBACK(seekSource), owned);
  return VipsSourcePtr(VIPS_SOURCE(custom));
}

}  // namespace

VipsSourcePtr timedFileSource(const std::filesystem::path& file,
                              std::shared_ptr<DecodeDeadline> deadline) {
  // O_CLOEXEC keeps the descriptor from leaking into programs started while a decode runs.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return customSource(std::make_unique<Reader>(fd, std::string(), std::move(deadline)));
}

VipsSourcePtr timedMemorySource(std::string bytes, std::shared_ptr<DecodeDeadline> deadline) {
  return customSource(std::make_unique<Reader>(-1, std::move(bytes), std::move(deadline)));
}

}  // namespace stowlet
