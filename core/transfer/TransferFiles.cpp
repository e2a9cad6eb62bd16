#include "transfer/TransferFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Plain reads and writes, for file systems the kernel cannot copy between.
int copyByBuffer(int in, int out) {
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t count = readRetrying(in, buffer.data(), buffer.size());
    if (count < 0) return errno;
    if (count == 0) return 0;
    if (const int error = writeAll(out, buffer.data(), static_cast<std::size_t>(count))) {
      return error;
    }
  }
}

// The bytes move inside the kernel (or are shared, where the file system can),
// as cp does; returns an errno value, 0 on success.
int copyContents(int in, int out, off_t size) {
  bool copied = false;
  for (;;) {
    const ssize_t count = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (count < 0 && errno == EINTR) continue;
    if (!copied) {
      // Unsupported between these file systems, or a file system that reports
      // nothing copied from a file that is not empty.
      const bool unsupported =
          count < 0 ? errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL
                    : count == 0 && size > 0;
      if (unsupported) return copyByBuffer(in, out);
    }
    if (count < 0) return errno;
    if (count == 0) return 0;
    copied = true;
  }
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
