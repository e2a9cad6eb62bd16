#include "files/StagingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "files/LibraryPaths.h"
#include "support/FileDescriptor.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int lockWaitingOutSignals(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

StagingFile::StagingFile(const LibraryPaths& paths) {
  // A sweep may lock and remove a file in the moment between its creation and
  // the writer's lock; the writer then finds its path gone and starts anew.
  for (;;) {
    path_ = paths.resolve("staging/" + makeUUID());
    FileDescriptor fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) fail("cannot create staging file", path_, errno);
    if (const int error = lockWaitingOutSignals(fd.get(), LOCK_EX)) {
      ::unlink(path_.c_str());
      fd.reset();
      fail("cannot lock staging file", path_, error);
    }
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        sameFile(held, named)) {
      fd_ = std::move(fd);
      return;
    }
  }
}

StagingFile::~StagingFile() {
  ::unlink(path_.c_str());  // nothing there after a successful move
  // The lock goes with the descriptor, after the unlink.
}

StagingSweep sweepStaging(const LibraryPaths& paths) {
  StagingSweep sweep;
  std::error_code ec;
  const fs::path folder = paths.root() / "staging";
  fs::directory_iterator entry(folder, ec), end;
  for (; !ec && entry != end; entry.increment(ec)) {
    const fs::path& path = entry->path();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is alive
    // Only the file that was locked, never one put in its place since.
    if (::lstat(path.c_str(), &named) != 0 || !sameFile(held, named)) continue;
    if (::unlink(path.c_str()) != 0) continue;
    ++sweep.files;
    sweep.bytes += static_cast<std::int64_t>(held.st_blocks) * 512;
  }
  return sweep;
}

}  // namespace stowlet
