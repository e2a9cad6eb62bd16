/*
 * Checks that a FileDescriptor closes what it owns exactly once, whichever way ownership ends.
 * Each test keeps the raw number and, after the object has changed, asks the kernel about it
 * through isOpen. Such a check means something only while nothing else opens a descriptor in
 * between, since the kernel reuses free numbers.
 */
#include "support/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

using namespace stowlet;

namespace {

// Asked of the kernel, not of the object.
bool isOpen(int fd) {
  // F_GETFD changes nothing; on a number that is not open it fails and leaves EBADF in errno.
  return ::fcntl(fd, F_GETFD) != -1;
}

int openNull() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) ADD_FAILURE() << "cannot open /dev/null";
  return fd;
}

TEST(FileDescriptorTest, ClosesOnDestructionAndOwnsNothingWhenTheOpenFailed) {
  int raw = -1;
  {
    const FileDescriptor fd(openNull());
    raw = fd.get();
    EXPECT_TRUE(fd);
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));
  // Reads the errno that isOpen has just left, so no other system call may come between the two
  // lines.
  EXPECT_EQ(errno, EBADF);

  const FileDescriptor failed(::open("/nonexistent/x", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.get(), -1);
  const FileDescriptor empty;
  EXPECT_FALSE(empty);
}

TEST(FileDescriptorTest, MovingPassesOwnershipAndAssignmentClosesWhatWasHeld) {
  FileDescriptor first(openNull());
  const int a = first.get();
  FileDescriptor second(std::move(first));
  EXPECT_EQ(first.get(), -1);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(second.get(), a);

  FileDescriptor third(openNull());
  const int b = third.get();
  third = std::move(second);
  EXPECT_EQ(third.get(), a);
  EXPECT_TRUE(isOpen(a));
  EXPECT_FALSE(isOpen(b)) << "the descriptor held before the assignment leaked";

  // Moving an object onto itself must keep the descriptor: an assignment that closed the held one
  // first would lose it here.
  auto& self = third;
  third = std::move(self);
  EXPECT_EQ(third.get(), a);
  EXPECT_TRUE(isOpen(a));

  { const FileDescriptor last(std::move(third)); }
  EXPECT_FALSE(isOpen(a)) << "moved ownership must close exactly once, at the last owner";
}

TEST(FileDescriptorTest, ReleaseHandsTheDescriptorOverAndResetClosesTheOldOne) {
  int released = -1;
  {
    FileDescriptor fd(openNull());
    const int raw = fd.get();
    released = fd.release();
    EXPECT_EQ(released, raw);
    EXPECT_FALSE(fd);
  }
  EXPECT_TRUE(isOpen(released));

  // Takes the released number back into ownership, so that the reset below has an old descriptor
  // to close.
  FileDescriptor holder(released);
  const int next = openNull();
  holder.reset(next);
  EXPECT_FALSE(isOpen(released));
  EXPECT_TRUE(isOpen(next));
  holder.reset(next);  // the same descriptor again: kept, not closed
  EXPECT_TRUE(isOpen(next));
  holder.reset();
  EXPECT_FALSE(isOpen(next));
  EXPECT_FALSE(holder);
}

TEST(FileDescriptorTest, CloseReportsTheOutcomeAndLeavesNothingToCloseTwice) {
  FileDescriptor fd(openNull());
  const int raw = fd.get();
  EXPECT_TRUE(fd.close());
  EXPECT_FALSE(isOpen(raw));
  EXPECT_FALSE(fd);
  // A descriptor opened since may reuse the number; the object must not touch it.
  const FileDescriptor reused(openNull());
  // The isOpen check above has already set EBADF; clearing it makes sure the value read below
  // comes from the second close.
  errno = 0;
  EXPECT_FALSE(fd.close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(isOpen(reused.get()));
}

}  // namespace
