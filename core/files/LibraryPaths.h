// The library folder: its location, its fixed sub-folders, and the only way to
// turn a stored relative path into a file location. An immutable value, cheap
// to copy and safe to use from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace stowlet {

// Every folder and file the library makes is its owner's alone: folders 0700
// and files 0600, whatever the umask. A folder that already exists keeps the
// mode it has.
//
// Creates `folder` and its missing parents with mode 0700. Throws the
// platform's filesystem_error when a folder cannot be created.
void createPrivateFolder(const std::filesystem::path& folder);

class LibraryPaths {
 public:
  // The folders that hold one sub-folder of files per item, named by its id:
  // its originals, the thumbnails made of them, its previews.
  static constexpr std::array<const char*, 3> kItemFolders = {"originals", "thumbnails",
                                                              "previews"};

  // The default library root: $STOWLET_LIBRARY_PATH when non-empty, else the
  // library recorded at install time, else Stowlet/Library.stowlet in the
  // per-user data folder ($XDG_DATA_HOME or ~/.local/share). Evaluated on
  // every call (LibraryLocation tells where the choice came from).
  static std::filesystem::path defaultRoot();

  // The per-user data folder ($XDG_DATA_HOME, else ~/.local/share).
  static std::filesystem::path dataHome();

  // The account's home: $HOME when set to an absolute path, else the home
  // folder of the account in the password database, else "/".
  static std::filesystem::path homeFolder();

  // The folder that the environment variable `name` names, when it is set
  // to an absolute path. Relative ones are ignored, as the XDG base
  // directory rules say: resolved against whatever folder a program was
  // started in, they would put the library somewhere new each time.
  static std::optional<std::filesystem::path> folderFromEnvironment(const char* name);

  // Stores the standardized root and creates the root, originals/,
  // thumbnails/, previews/ and staging/ (mode 0700 when new). Existing ones
  // that other users may reach, and a library.sqlite (with its journal
  // files) that they may read, are made the owner's alone (0700, 0600), and
  // each change is noted in modeNotes(). Throws the platform's
  // filesystem_error when a folder cannot be created.
  explicit LibraryPaths(const std::filesystem::path& root);

  // What opening tightened, one sentence each, for the user to be told.
  const std::vector<std::string>& modeNotes() const { return modeNotes_; }

  const std::filesystem::path& root() const { return root_; }

  // Location of a managed file stored as `relative`; refuses empty and
  // absolute paths, `..` components, NUL characters and anything that leads
  // outside the root after following symbolic links. Does not check existence.
  std::filesystem::path resolve(const std::string& relative) const;

  // SHA-256 as 64 lower-case hexadecimal digits. The file is read in 1 MiB
  // chunks; a stop request ends the digest with a CancellationError.
  static std::string digest(const std::filesystem::path& file, std::stop_token stop = {});
  static std::string digestText(const std::string& text);

  // The capacity of the volume that holds the root, when the platform can tell.
  std::optional<std::uint64_t> diskCapacity() const;

 private:
  // Gives `path` (a folder or a file of the library) `mode` when it is the
  // caller's own and lets others in, and notes it; leaves alone what it
  // cannot change (another user's library, a read-only copy).
  void makePrivate(const std::filesystem::path& path, unsigned mode);

  std::filesystem::path root_;
  std::vector<std::string> modeNotes_;
};

}  // namespace stowlet
