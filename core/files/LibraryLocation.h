// Which library a command or the host opens when none is named: the folder in
// $STOWLET_LIBRARY_PATH, else the one recorded when the capture helper was
// installed, else the default folder. Read anew on every call, so that a
// running process sees the choice as it is now; any thread may ask.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace stowlet {

struct LibraryLocation {
  enum class Source { environment, setting, builtIn };

  std::filesystem::path root;
  Source source = Source::builtIn;

  // The library in use now. Throws StowletError when the setting file exists
  // but cannot be read or does not hold an absolute path.
  static LibraryLocation current();

  // The file that records a library for every client, beside the installed
  // capture helper: <data home>/Stowlet/NativeHost/library-path. It holds the
  // absolute path followed by one line feed.
  static std::filesystem::path settingFile(const std::filesystem::path& dataHome);

  // The library recorded in settingFile(dataHome), absent when there is none.
  static std::optional<std::filesystem::path> recorded(const std::filesystem::path& dataHome);

  // Where the choice came from, for people: "environment (STOWLET_LIBRARY_PATH)",
  // "settings file (<file>)" or "default".
  std::string describeSource() const;
};

}  // namespace stowlet
