/*
 * Settles where a library lives on disk, keeps its folder tree private to the owner, and turns
 * stored relative paths into locations inside it. The lookups form a chain: the data folder falls
 * back to the home folder, and that to the account database. A LibraryPaths object does its disk
 * work in the constructor, creating what is missing before tightening what was already there;
 * afterwards its public methods only read the root and notes. The digests need no library object.
 */
#include "files/LibraryPaths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "files/LibraryLocation.h"
#include "files/PosixFile.h"
#include "support/Cancellation.h"
#include "support/FileDescriptor.h"
#include "support/SHA256Digest.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kInvalidPath = "Invalid managed file path.";
constexpr std::size_t kDigestChunk = 1 << 20;

// Lexically normal, absolute, and without a trailing separator.
fs::path standardized(const fs::path& path) {
  // Works on the path's text, so the root need not exist yet and links in it stay as spelled. A
  // relative root is tied to the working folder of this moment. "/data/./lib/" becomes
  // "/data/lib/" here and "/data/lib" after the loop; a bare "/" is kept by the size check.
  fs::path normal = fs::absolute(path).lexically_normal();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

}  // namespace

// Climbs to the nearest existing folder, then creates downwards as the calls return. The parent
// test ends the climb at "/", which is its own parent.
void createPrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  // Parents made on the way get the same private mode as the folder itself.
  if (folder.has_parent_path() && folder.parent_path() != folder)
    createPrivateFolder(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have narrowed the mode; the owner needs all of it.
    ::chmod(folder.c_str(), 0700);
  } else if (errno != EEXIST) {
    throw fs::filesystem_error("Could not create the folder", folder,
                               std::error_code(errno, std::generic_category()));
  }
  // EEXIST is accepted above because another process may have made the folder meanwhile, but the
  // name could also belong to a plain file, which is refused here.
  if (!fs::is_directory(folder, ec)) {
    throw fs::filesystem_error("Could not create the folder", folder,
                               std::make_error_code(std::errc::not_a_directory));
  }
}

std::optional<fs::path> LibraryPaths::folderFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return fs::path(value);
}

fs::path LibraryPaths::homeFolder() {
  if (auto home = folderFromEnvironment("HOME")) return *home;
  // Started without HOME (by a service manager, `env -i`, cron): the account's
  // entry says where its home is.
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int status = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit, so the buffer doubles and the lookup repeats. Once the
    // buffer has reached 1 MiB the loop gives up and "/" is the answer, as for an account without
    // an entry.
    if (status == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status == 0 && found && found->pw_dir && *found->pw_dir) return fs::path(found->pw_dir);
    return fs::path("/");
  }
}

fs::path LibraryPaths::dataHome() {
  if (auto xdg = folderFromEnvironment("XDG_DATA_HOME")) return *xdg;
  return homeFolder() / ".local" / "share";
}

fs::path LibraryPaths::defaultRoot() {
  return LibraryLocation::current().root;
}

LibraryPaths::LibraryPaths(const fs::path& root) : root_(standardized(root)) {
  createPrivateFolder(root_);
  for (const char* folder : kItemFolders) createPrivateFolder(root_ / folder);
  createPrivateFolder(root_ / "staging");
  // Folders and a database made by hand, by another program or under a
  // loose umask: what the library holds is its owner's alone.
  makePrivate(root_, 0700);
  for (const char* folder : kItemFolders) makePrivate(root_ / folder, 0700);
  makePrivate(root_ / "staging", 0700);
  for (const char* file : {"library.sqlite", "library.sqlite-wal", "library.sqlite-shm"}) {
    makePrivate(root_ / file, 0600);
  }
}

void LibraryPaths::makePrivate(const fs::path& path, unsigned mode) {
  struct stat info {};
  // A missing file, such as a database not created yet, is simply passed over. Links are too,
  // since chmod would change the file they point to.
  if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
  // The mask 077 picks the group and other bits: 0755 leaves 055 and is tightened, 0700 leaves 0
  // and gets no note.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return;
  const unsigned before = info.st_mode & 07777;
  if (::chmod(path.c_str(), mode) != 0) return;
  char modes[96];
  std::snprintf(modes, sizeof modes,
                " was open to other users (mode %04o); now only its owner may use it (%04o).",
                before, mode);
  modeNotes_.push_back(path.string() + modes);
}

fs::path LibraryPaths::resolve(const std::string& relative) const {
  if (relative.empty() || relative.front() == '/') throw StowletError(kInvalidPath);
  std::size_t start = 0;
  // Compares whole components, so "a/../b" is refused while "a..b" passes. The last component ends
  // at the string's size, which moves start past it and ends the loop.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (relative.compare(start, end - start, "..") == 0 && end - start == 2) {
      throw StowletError(kInvalidPath);
    }
    start = end + 1;
  }
  // System calls stop at a NUL, so the path opened would be shorter than the one checked.
  if (relative.find('\0') != std::string::npos) throw StowletError(kInvalidPath);

  fs::path candidate = (root_ / relative).lexically_normal();
  // weakly_canonical follows the links of the existing part of the path and
  // appends a tail that does not exist yet unchanged.
  const std::string prefix = fs::weakly_canonical(root_).string() + "/";
  const std::string target = fs::weakly_canonical(candidate).string();
  // The prefix ends in a slash so that a root "/data/lib" does not accept "/data/lib2/x".
  if (!startsWith(target, prefix)) {
    throw StowletError("A managed file points outside the library.");
  }
  return candidate;
}

std::string LibraryPaths::digest(const fs::path& file, std::stop_token stop) {
  FileDescriptor handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (handle.get() < 0) {
    throw fs::filesystem_error("Could not open the file", file,
                               std::error_code(errno, std::generic_category()));
  }
  SHA256Digest sha256;
  std::vector<unsigned char> buffer(kDigestChunk);
  for (;;) {
    const ssize_t count = readRetrying(handle.get(), buffer.data(), buffer.size());
    if (count < 0) {
      throw fs::filesystem_error("Could not read the file", file,
                                 std::error_code(errno, std::generic_category()));
    }
    if (count == 0) break;
    // Checked once per chunk, so a stop request waits for at most the read in progress.
    throwIfCancelled(stop);
    sha256.add(buffer.data(), static_cast<std::size_t>(count));
  }
  return sha256.hex();
}

std::string LibraryPaths::digestText(const std::string& text) {
  SHA256Digest sha256;
  sha256.add(text.data(), text.size());
  return sha256.hex();
}

std::optional<std::uint64_t> LibraryPaths::diskCapacity() const {
  struct statvfs volume {};
  if (::statvfs(root_.c_str(), &volume) != 0 || volume.f_blocks == 0) return std::nullopt;
  // f_blocks counts units of f_frsize; widening before the product keeps it from overflowing a
  // narrower type.
  return static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
}

}  // namespace stowlet
