#include "transfer/TransferFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "files/PosixFile.h"
#include "support/FileDescriptor.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr std::size_t kCopyChunk = std::size_t{1} << 30;   // per copy_file_range call
constexpr std::size_t kBufferSize = std::size_t{1} << 20;  // read/write fallback

[[noreturn]] void failCopy(const fs::path& source, const fs::path& target, int error) {
  throw fs::filesystem_error("cannot copy file", source, target,
                             std::error_code(error, std::generic_category()));
}

// Plain reads and writes of the bytes [from, to), for file systems the
// kernel cannot copy between.
int copyByBuffer(int in, int out, off_t from, off_t to) {
  std::vector<char> buffer(kBufferSize);
  while (from < to) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<off_t>(to - from, static_cast<off_t>(buffer.size())));
    const ssize_t count = ::pread(in, buffer.data(), want, from);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return 0;  // the file shrank meanwhile
    for (ssize_t done = 0; done < count;) {
      const ssize_t written =
          ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(count - done), from + done);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      done += written;
    }
    from += count;
  }
  return 0;
}

// The bytes [from, to) move inside the kernel (or are shared, where the file
// system can), as cp does; `byKernel` turns false for good once the kernel
// cannot copy between these files. Returns an errno value, 0 on success.
int copyRange(int in, int out, off_t from, off_t to, bool& byKernel) {
  while (byKernel && from < to) {
    loff_t inAt = from, outAt = from;
    const std::size_t want =
        static_cast<std::size_t>(std::min<off_t>(to - from, static_cast<off_t>(kCopyChunk)));
    const ssize_t count = ::copy_file_range(in, &inAt, out, &outAt, want, 0);
    if (count < 0 && errno == EINTR) continue;
    // Unsupported between these file systems, or a file system that reports
    // nothing copied from a range that is not empty.
    if ((count < 0 &&
         (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) ||
        count == 0) {
      byKernel = false;
      break;
    }
    if (count < 0) return errno;
    from += count;
  }
  return from < to ? copyByBuffer(in, out, from, to) : 0;
}

// Copies the data of a file of `size` bytes piece by piece and leaves its
// holes as holes, so that a sparse file takes no more space as a copy.
// Returns an errno value, 0 on success.
int copyContents(int in, int out, off_t size) {
  bool byKernel = true;
  off_t at = 0;
  while (at < size) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole up to the end
    off_t hole = data < 0 ? size : ::lseek(in, data, SEEK_HOLE);
    if (data < 0) data = at;  // no hole support: all of it is data
    if (hole < 0 || hole > size) hole = size;
    if (const int error = copyRange(in, out, data, hole, byKernel)) return error;
    at = hole;
  }
  // The length, with any hole at the end.
  return ::ftruncate(out, size) == 0 ? 0 : errno;
}
}  // namespace

void copyRegularFile(const fs::path& source, const fs::path& target, SourceLinks links,
                     CopyAccess access) {
  // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (links == SourceLinks::refuse) flags |= O_NOFOLLOW;
  FileDescriptor in(::open(source.c_str(), flags));
  if (in.get() < 0) failCopy(source, target, errno);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) failCopy(source, target, errno);
  if (!S_ISREG(info.st_mode)) failCopy(source, target, EINVAL);

  const bool library = access == CopyAccess::library;
  FileDescriptor out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, library ? 0600 : 0666));
  if (out.get() < 0) failCopy(source, target, errno);
  if (library && ::fchmod(out.get(), 0600) != 0) {
    const int error = errno;
    ::unlink(target.c_str());
    failCopy(source, target, error);
  }
  int error = copyContents(in.get(), out.get(), info.st_size);
  if (!out.close() && error == 0) error = errno;
  if (error != 0) {
    ::unlink(target.c_str());
    failCopy(source, target, error);
  }
}

std::string pathExtension(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

}  // namespace stowlet
