#include "transfer/TransferFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "support/Uuid.h"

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
    const ssize_t count = ::read(in, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return 0;
    for (ssize_t done = 0; done < count;) {
      const ssize_t written =
          ::write(out, buffer.data() + done, static_cast<std::size_t>(count - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      done += written;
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

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
  // Appended piece by piece: GCC 12 misreads `"." + string` (-Wrestrict).
  std::string name = ".";
  name += target.filename().string();
  name += '.';
  name += makeUUID();
  name += ".new";
  const fs::path temporary = target.parent_path() / name;
  const auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    throw fs::filesystem_error("cannot write file", target,
                               std::error_code(error, std::generic_category()));
  };

  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    throw fs::filesystem_error("cannot write file", temporary,
                               std::error_code(errno, std::generic_category()));
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail(errno);
    done += static_cast<std::size_t>(written);
  }
  // The rename must never show a file whose bytes are not yet on disk.
  if (::fsync(fd.get()) != 0 || !fd.close()) fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail(errno);
  // The new name itself is durable once its folder is flushed.
  FileDescriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

std::string pathExtension(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

}  // namespace stowlet
