// POSIX file input and output shared by the library's file code: reads and
// writes that survive interrupted system calls, whole-file reads under a
// limit, and writes that never show a half-written file. Stateless; any
// thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace stowlet {

// read(2), repeated when a signal interrupts it: the bytes read, 0 at the
// end, -1 with errno set on failure.
ssize_t readRetrying(int fd, void* buffer, std::size_t size);

// Writes every byte, repeating short and interrupted writes; 0 on success,
// else the errno value of the failed write.
int writeAll(int fd, const void* bytes, std::size_t size);

// The whole file; nullopt when it holds more than `limit` bytes, even if it
// grew after it was opened. `spare` bytes of capacity are reserved beyond the
// file's size. Throws std::filesystem::filesystem_error.
std::optional<std::string> readWholeFile(
    const std::filesystem::path& file, std::size_t limit = std::numeric_limits<std::size_t>::max(),
    std::size_t spare = 0);

// How writeFileAtomically treats the new file.
struct AtomicWrite {
  // Exact permissions; without them the file is created 0666 less the umask.
  std::optional<mode_t> permissions;
  // Flushes the bytes and then the folder's entry to disk, so the file
  // survives a power loss as a whole; caches that can be made again skip it.
  bool durable = true;
};

// A failed atomic write; the temporary file is gone, the target untouched.
class AtomicWriteError : public std::filesystem::filesystem_error {
 public:
  enum class Step { creating, writing, renaming };

  AtomicWriteError(Step step, const std::filesystem::path& path, int error);
  Step step() const { return step_; }

 private:
  Step step_;
};

// Writes `bytes` beside `target` under a fresh name and renames the file into
// place, so readers see the old file or the whole new one. Throws
// AtomicWriteError.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         const AtomicWrite& options = {});

// Puts everything written to the file system that holds `folder` on disk
// (syncfs): one call for many files written without a flush each. Throws
// std::filesystem::filesystem_error.
void flushVolume(const std::filesystem::path& folder);

// Calls `visit` with every regular file under `root` and its lstat. Symbolic
// links are never followed, so nothing outside `root` is reached; entries
// that cannot be read are skipped.
void forEachRegularFile(
    const std::filesystem::path& root,
    const std::function<void(const std::filesystem::path&, const struct stat&)>& visit);

}  // namespace stowlet
