// Owns one POSIX file descriptor and closes it on every way out; ownership
// moves, and release() hands it to code that closes it itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace stowlet {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes `fd`, which may be -1 (an open that failed) to own nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // The descriptor, no longer owned: the caller closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (a failure to close goes unseen) and takes `fd`.
  void reset(int fd = -1) {
    if (const int old = std::exchange(fd_, fd); old >= 0 && old != fd) ::close(old);
  }
  // Closes now so that a failing close is seen; false with errno set on failure.
  bool close() { return ::close(release()) == 0; }

 private:
  int fd_ = -1;
};

}  // namespace stowlet
