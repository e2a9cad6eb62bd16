/*
 * Wraps the POSIX calls for reading, writing, walking and flushing files, so that callers get
 * complete results or an error. The two descriptor loops at the bottom report errors as values,
 * while the functions that take paths throw filesystem_error or, for atomic writes, a subclass
 * that tells which step failed. Atomic writing fills a temporary file, flushes it if asked, and
 * only then renames it over the target. No state is kept between calls.
 */
#include "files/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "support/FileDescriptor.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 16;

[[noreturn]] void failRead(const fs::path& file, int error) {
  throw fs::filesystem_error("Could not read the file", file,
                             std::error_code(error, std::generic_category()));
}

}  // namespace

ssize_t readRetrying(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count < 0 && errno == EINTR) continue;
    return count;
  }
}

int writeAll(int fd, const void* bytes, std::size_t size) {
  const auto* cursor = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = ::write(fd, cursor, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A write of nothing without an error would make this loop spin forever, so it counts as a
    // failure.
    if (written == 0) return EIO;
    cursor += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

std::optional<std::string> readWholeFile(const fs::path& file, std::size_t limit,
                                         std::size_t spare) {
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) failRead(file, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) failRead(file, errno);
  // The size at opening serves as an early refusal and a capacity hint; the loop below still reads
  // to the real end, so a file that grows or reports size 0 is read in full.
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > limit) return std::nullopt;
  std::string text;
  text.reserve(size + spare);
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t count = readRetrying(fd.get(), buffer, sizeof buffer);
    if (count < 0) failRead(file, errno);
    if (count == 0) return text;
    // The text never exceeds the limit, so the subtraction cannot wrap. With a limit of 4096 and
    // 4000 bytes held, 96 more fit and a read of 97 gives nullopt.
    if (static_cast<std::size_t>(count) > limit - text.size()) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

AtomicWriteError::AtomicWriteError(Step step, const fs::path& path, int error)
    : fs::filesystem_error(
          step == Step::renaming ? "Could not rename the file" : "Could not write the file", path,
          std::error_code(error, std::generic_category())),
      step_(step) {}

void writeFileAtomically(const fs::path& target, std::string_view bytes,
                         const AtomicWrite& options) {
  // Appended piece by piece: GCC 12 misreads `"." + string` (-Wrestrict).
  std::string name = ".";
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // The UUID keeps concurrent writers of one target apart: "page" becomes ".page.<UUID>.new".
  name += target.filename().string();
  name += '.';
  name += makeUUID();
  name += ".new";
  const fs::path temporary = target.parent_path() / name;
  // The error arrives by value, so the unlink cannot overwrite the errno being reported. A failed
  // rename names the target, earlier steps the temporary file.
  const auto fail = [&](AtomicWriteError::Step step, int error) {
    ::unlink(temporary.c_str());
    throw AtomicWriteError(step, step == AtomicWriteError::Step::renaming ? target : temporary,
                           error);
  };

  {
    // When exact permissions are wanted, the file stays the owner's alone until fchmod sets them,
    // which unlike open ignores the umask.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             options.permissions ? 0600 : 0666));
    if (fd.get() < 0) {
      // Nothing is unlinked here: with O_EXCL a failed open created no file, and one of that name
      // would be someone else's.
      throw AtomicWriteError(AtomicWriteError::Step::creating, temporary, errno);
    }
    if (const int error = writeAll(fd.get(), bytes.data(), bytes.size()); error != 0) {
      fail(AtomicWriteError::Step::writing, error);
    }
    if (options.permissions && ::fchmod(fd.get(), *options.permissions) != 0) {
      fail(AtomicWriteError::Step::writing, errno);
    }
    // The rename must never show a file whose bytes are not yet on disk.
    if (options.durable && ::fsync(fd.get()) != 0) fail(AtomicWriteError::Step::writing, errno);
    if (!fd.close()) fail(AtomicWriteError::Step::writing, errno);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    fail(AtomicWriteError::Step::renaming, errno);
  }
  if (!options.durable) return;
  // The new name itself is durable once its folder is flushed.
  const FileDescriptor folder(
      ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure is ignored because the new file is already in place and can no longer be taken back.
  if (folder.get() >= 0) ::fsync(folder.get());
}

void forEachRegularFile(const fs::path& root,
                        const std::function<void(const fs::path&, const struct stat&)>& visit) {
  // A list of pending folders replaces recursion, so deep trees cost no call stack. The last
  // folder found is walked first, and an error ends the walk of that folder alone.
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator entry(folder, ec), end;
    for (; !ec && entry != end; entry.increment(ec)) {
      const fs::path& path = entry->path();
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(path);
      } else if (S_ISREG(info.st_mode)) {
        visit(path, info);
      }
    }
  }
}

void flushVolume(const std::filesystem::path& folder) {
  const FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() < 0 || ::syncfs(handle.get()) != 0) {
    // Saved before the exception is built, since its allocations may change errno. If the open
    // failed, syncfs was not called and this is the open's error.
    const int error = errno;
    throw std::filesystem::filesystem_error("Could not flush the files to disk", folder,
                                            std::error_code(error, std::generic_category()));
  }
}

}  // namespace stowlet
