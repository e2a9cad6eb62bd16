/*
 * Picks the library folder from three places in a fixed order: the environment variable, the
 * setting file, then a built-in default. current() stops at the first that yields a path,
 * recorded() validates the text that readSetting() loads, and the source kept beside the root lets
 * describeSource() explain the choice later. An absent setting file moves the search on, while an
 * unreadable or malformed one ends it with an exception.
 */
#include "files/LibraryLocation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "files/LibraryPaths.h"
#include "support/FileDescriptor.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// A setting is a path, never large; a bigger file is not ours.
constexpr std::size_t kMaxSetting = 1 << 16;

std::optional<std::string> readSetting(const fs::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw StowletError("Could not read the library setting in " + file.string() + ": " +
                       std::generic_category().message(errno) + ".");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw StowletError("Could not read the library setting in " + file.string() + ": " +
                         std::generic_category().message(errno) + ".");
    }
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    // Sixteen full reads reach 65536 bytes and are still accepted; one byte more leaves the loop
    // for the throw below.
    if (text.size() > kMaxSetting) break;
  }
  throw StowletError("The library setting in " + file.string() + " is not a folder path.");
}

}  // namespace

fs::path LibraryLocation::settingFile(const fs::path& dataHome) {
  return dataHome / "Stowlet" / "NativeHost" / "library-path";
}

std::optional<fs::path> LibraryLocation::recorded(const fs::path& dataHome) {
  const fs::path file = settingFile(dataHome);
  std::optional<std::string> text = readSetting(file);
  if (!text) return std::nullopt;
  // Drops a single line feed: "/srv/lib\n" gives "/srv/lib", while a file holding just a line feed
  // becomes empty and is refused below.
  if (!text->empty() && text->back() == '\n') text->pop_back();
  // Only absolute paths are written; anything else would depend on the
  // folder a browser happens to start the host in.
  if (text->empty() || text->front() != '/' || text->find('\0') != std::string::npos) {
    throw StowletError("The library setting in " + file.string() + " is not a folder path.");
  }
  return fs::path(*text);
}

LibraryLocation LibraryLocation::current() {
  // An empty variable counts as unset. A relative path is passed on as it stands.
  if (const char* path = std::getenv("STOWLET_LIBRARY_PATH"); path && *path) {
    return {fs::path(path), Source::environment};
  }
  const fs::path dataHome = LibraryPaths::dataHome();
  if (auto root = recorded(dataHome)) return {std::move(*root), Source::setting};
  return {dataHome / "Stowlet" / "Library.stowlet", Source::builtIn};
}

std::string LibraryLocation::describeSource() const {
  switch (source) {
    case Source::environment:
      return "environment (STOWLET_LIBRARY_PATH)";
    case Source::setting:
      // Worked out afresh, since the object does not keep the file's path.
      return "settings file (" + settingFile(LibraryPaths::dataHome()).string() + ")";
    case Source::builtIn:
      break;
  }
  return "default";
}

}  // namespace stowlet
