// The shared POSIX file helpers: whole-file reads under a limit, writes that
// never show a half-written file, and complete writes through a pipe.
#include "files/PosixFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// The mask drops the file type bits but keeps set-id and sticky bits, so an unexpected one would
// show up in the comparison.
mode_t modeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Hidden names are counted as well, so a leftover temporary file is noticed whatever it is called.
std::size_t entriesIn(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

}  // namespace

TEST(PosixFileTest, WholeFileReadsUpToTheLimitOnly) {
  TempDir dir;
  const std::string text(200'000, 'x');
  writeFile(dir / "big.txt", text);
  writeFile(dir / "empty.txt", "");
  EXPECT_EQ(readWholeFile(dir / "big.txt"), text);
  // The limit is inclusive: 200,000 bytes pass a limit of 200,000, while 199,999 yields no value
  // at all rather than a shortened text.
  EXPECT_EQ(readWholeFile(dir / "big.txt", text.size()), text);
  EXPECT_EQ(readWholeFile(dir / "big.txt", text.size() - 1), std::nullopt);
  // An empty file gives an empty string, which is distinct from the missing value that means too
  // large.
  EXPECT_EQ(readWholeFile(dir / "empty.txt", 0), std::string());

  try {
    readWholeFile(dir / "absent.txt");
    FAIL() << "a missing file was read";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(error.path1(), dir / "absent.txt");
  }
  EXPECT_THROW(readWholeFile(dir.path()), fs::filesystem_error);  // a folder has no bytes
}

TEST(PosixFileTest, AtomicWriteReplacesTheFileAndLeavesNothingBeside) {
  TempDir dir;
  const fs::path target = dir / "out" / "manifest.json";
  fs::create_directories(target.parent_path());
  writeFileAtomically(target, "first");
  writeFileAtomically(target, std::string(1 << 20, 'b'), AtomicWrite{std::nullopt, false});
  EXPECT_EQ(readFile(target), std::string(1 << 20, 'b'));
  EXPECT_EQ(entriesIn(target.parent_path()), 1u);

  // The umask belongs to the whole process, so it is put back right after the write: 0666 without
  // the 077 bits is 0600.
  const mode_t previous = ::umask(077);
  writeFileAtomically(dir / "out" / "plain", "p");
  ::umask(previous);
  EXPECT_EQ(modeOf(dir / "out" / "plain"), 0600);  // 0666 less the umask

  const struct {
    mode_t mode;
    bool durable;
  } cases[] = {{0700, true}, {0600, false}, {0644, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The target already exists with the previous case's mode, so this also shows that the old
    // mode does not carry over to the new file.
    writeFileAtomically(target, "exact", AtomicWrite{c.mode, c.durable});
    EXPECT_EQ(modeOf(target), c.mode);  // exact, whatever the umask
    EXPECT_EQ(readFile(target), "exact");
  }
}

TEST(PosixFileTest, FailedAtomicWritesNameTheirStepAndKeepTheTarget) {
  TempDir dir;
  try {
    writeFileAtomically(dir / "missing" / "file", "x");
    FAIL() << "wrote into a missing folder";
  } catch (const AtomicWriteError& error) {
    // The step tells a caller how far the write got: here no file could be made, below the content
    // was written but could not take its place.
    EXPECT_EQ(error.step(), AtomicWriteError::Step::creating);
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }

  // A folder in the target's place refuses the rename; the folder stays as
  // it was and the written temporary file is gone.
  const fs::path target = dir / "taken";
  fs::create_directories(target / "inside");
  try {
    writeFileAtomically(target, "x");
    FAIL() << "renamed over a folder";
  } catch (const AtomicWriteError& error) {
    EXPECT_EQ(error.step(), AtomicWriteError::Step::renaming);
    EXPECT_EQ(error.path1(), target);
  }
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // The one entry is "taken", so the first attempt did not create the "missing" folder either.
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(PosixFileTest, WriteAllAndReadRetryingMoveEveryByteThroughAPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // More than a pipe holds at once, so the writer must wait for the reader.
  const std::string bytes(1 << 20, 'z');
  // Writing from the test's own thread would block forever once the pipe was full, since nobody
  // would be reading.
  std::thread writer([&] {
    EXPECT_EQ(writeAll(ends[1], bytes.data(), bytes.size()), 0);
    ::close(ends[1]);
  });
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t count = readRetrying(ends[0], buffer, sizeof buffer);
    ASSERT_GE(count, 0);
    // Zero means end of file, which comes only after the writer has closed its end; without that
    // close this loop would wait forever.
    if (count == 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  writer.join();
  ::close(ends[0]);
  EXPECT_EQ(received, bytes);

  // The error number is the return value itself, with 0 for success, so the caller need not look
  // at errno.
  EXPECT_EQ(writeAll(-1, "x", 1), EBADF);
}
