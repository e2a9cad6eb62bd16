/*
 * Connects the capture helper to Chromium-family browsers by keeping one copy of it under the data
 * folder and, for each connected browser, a JSON manifest under the configuration folder that
 * points at that copy. Installing puts the helper in place before the manifest, refreshing touches
 * only what is on disk already, and uninstalling takes manifests away first and the shared helper
 * only once none recognised as this installer's is left. An object holds just the two base
 * folders, so the files themselves are the record of what is connected. The helper, the manifests
 * and the library setting are all written through one atomic replace.
 */
#include "browser/NativeHostInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "files/LibraryLocation.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// A Chromium extension id is 32 letters from a to p.
constexpr bool isExtensionID(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}
// Checked while compiling, so a build configured with an id of 31 letters, or one holding a "q" or
// a digit, fails instead of writing manifests with an unusable origin.
static_assert(isExtensionID(STOWLET_EXTENSION_ID), "STOWLET_EXTENSION_ID is not an extension id");
static_assert(isExtensionID(STOWLET_DEV_EXTENSION_ID),
              "STOWLET_DEV_EXTENSION_ID is not an extension id");

constexpr const char* kManifestFolder = "NativeMessagingHosts";
constexpr const char* kManifestName = "com.stowlet.capture.json";
// The browser starts the helper as the user, so the owner needs the execute bit; the other two
// files are only read and written.
constexpr mode_t kHelperMode = 0700;
constexpr mode_t kManifestMode = 0600;
constexpr mode_t kSettingMode = 0600;

[[noreturn]] void failWith(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string readWhole(const fs::path& file) {
  // Without a limit the read always yields the text.
  return readWholeFile(file).value_or(std::string());
}

// Folders can carry the execute bit too, so access() alone would accept one. With the error code
// overload a missing path answers false instead of throwing.
bool isExecutableFile(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// Creates `folder` and its missing parents, each new one private to the user;
// folders that exist keep their permissions.
void createPrivateFolders(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  // The recursion climbs to the nearest existing folder and creates downwards on the way back:
  // with only /home/a present, /home/a/b/c makes b, then c. The root is its own parent, which ends
  // the climb.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    createPrivateFolders(folder.parent_path());
  }
  // EEXIST is let through because another process may have made the folder since the test above.
  // It also arises when a plain file has that name, which the next check reports as ENOTDIR.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    failWith("Could not create the folder", folder, errno);
  }
  if (!fs::is_directory(folder, ec)) {
    failWith("Could not create the folder", folder, ENOTDIR);
  }
}

// The pointer leads into the static table of browsers(), so it stays valid for the life of the
// program; null means an unknown id.
const NativeHostInstaller::Browser* findBrowser(const std::string& id) {
  for (const NativeHostInstaller::Browser& candidate : NativeHostInstaller::browsers()) {
    if (candidate.id == id) return &candidate;
  }
  return nullptr;
}

// Removes `file`; true when it was there.
bool removeFile(const fs::path& file) {
  if (::unlink(file.c_str()) == 0) return true;
  // A file that is already gone is no failure, so uninstalling twice works.
  if (errno == ENOENT) return false;
  failWith("Could not remove the file", file, errno);
}

// Resolves symbolic links before comparing, and accepts paths whose last parts don't exist yet, as
// on a first install. A path that can't be resolved counts as different.
bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  const fs::path first = fs::weakly_canonical(a, ec1);
  const fs::path second = fs::weakly_canonical(b, ec2);
  return !ec1 && !ec2 && first == second;
}

}  // namespace

const std::vector<NativeHostInstaller::Browser>& NativeHostInstaller::browsers() {
  static const std::vector<Browser> table = {
      {"chrome", "Chrome", "google-chrome"},
      {"chromium", "Chromium", "chromium"},
      {"brave", "Brave", "BraveSoftware/Brave-Browser"},
      {"edge", "Edge", "microsoft-edge"},
      {"vivaldi", "Vivaldi", "vivaldi"},
  };
  return table;
}

const std::vector<std::string>& NativeHostInstaller::extensionIDs() {
  static const std::vector<std::string> ids = {STOWLET_EXTENSION_ID, STOWLET_DEV_EXTENSION_ID};
  return ids;
}

const std::vector<std::string>& NativeHostInstaller::allowedOrigins() {
  static const std::vector<std::string> origins = [] {
    std::vector<std::string> list;
    for (const std::string& id : extensionIDs()) list.push_back("chrome-extension://" + id + "/");
    return list;
  }();
  return origins;
}

fs::path NativeHostInstaller::configHome() {
  if (auto xdg = LibraryPaths::folderFromEnvironment("XDG_CONFIG_HOME")) return *xdg;
  return LibraryPaths::homeFolder() / ".config";
}

NativeHostInstaller::NativeHostInstaller()
    : NativeHostInstaller(LibraryPaths::dataHome(), configHome()) {}

NativeHostInstaller::NativeHostInstaller(fs::path dataHome, fs::path configHome)
    : dataHome_(std::move(dataHome)), configHome_(std::move(configHome)) {}

fs::path NativeHostInstaller::installedHelper() const {
  return dataHome_ / "Stowlet" / "NativeHost" / "stowlet-host";
}

fs::path NativeHostInstaller::manifestLocation(const Browser& browser) const {
  return configHome_ / browser.supportFolder / kManifestFolder / kManifestName;
}

NativeHostInstaller::Result NativeHostInstaller::install(const fs::path& helper,
                                                         const std::string& browser) const {
  const Browser* entry = findBrowser(browser);
  if (!entry) throw StowletError("Stowlet can't connect to that browser.");
  if (!isExecutableFile(helper)) {
    throw StowletError("Stowlet's capture helper is missing from the app. Reinstall Stowlet.");
  }
  // The helper goes first: if copying fails, no new manifest is left pointing at a program that
  // isn't there.
  copyHelper(helper);
  const fs::path manifest = manifestLocation(*entry);
  fs::create_directories(manifest.parent_path());
  writeManifest(manifest);
  return Result{entry->name, installedHelper(), manifest};
}

bool NativeHostInstaller::refreshConnection(const fs::path& helper) const {
  const fs::path installed = installedHelper();
  std::error_code ec;
  // Without an installed helper nothing counts as connected, so the manifests aren't looked at
  // either.
  if (!fs::exists(installed, ec)) return false;

  bool changed = false;
  // Whole contents are compared, so an identical helper isn't rewritten. If `helper` is missing or
  // not executable the installed copy stays, and the manifests are still checked.
  if (isExecutableFile(helper) && readWhole(helper) != readWhole(installed)) {
    copyHelper(helper);
    changed = true;
  }
  for (const Browser& browser : browsers()) {
    const fs::path location = manifestLocation(browser);
    std::string text;
    try {
      text = readWhole(location);
    } catch (const fs::filesystem_error&) {
      continue;  // no manifest for this browser
    }
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, and
    // such a file is left as it is.
    const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) continue;
    const auto origins = manifest.find("allowed_origins");
    // JSON arrays compare element by element, so a missing, extra or reordered origin leads to a
    // rewrite, as does a manifest without the key.
    if (origins != manifest.end() && *origins == nlohmann::json(allowedOrigins())) continue;
    writeManifest(location);
    changed = true;
  }
  return changed;
}

NativeHostInstaller::Removal NativeHostInstaller::uninstall(
    const std::optional<std::string>& browser) const {
  const Browser* only = nullptr;
  if (browser) {
    // Looked up before the loop, so an unknown id throws while every file is still in place.
    only = findBrowser(*browser);
    if (!only) throw StowletError("Stowlet can't connect to that browser.");
  }
  Removal removal;
  for (const Browser& entry : browsers()) {
    const fs::path location = manifestLocation(entry);
    if (!isOurManifest(location)) continue;
    // The loop visits the other browsers even when one is named, to learn who still needs the
    // helper. With Chrome and Brave connected and "chrome" asked for, Chrome's manifest goes,
    // Brave's lands in `remaining` and the helper stays.
    if (only && only->id != entry.id) {
      removal.remaining.push_back(location);
    } else if (removeFile(location)) {
      removal.manifests.push_back(location);
    }
  }
  if (removal.remaining.empty()) {
    // Also reached when no manifest was found at all, so a helper left on its own is still cleared
    // away.
    const fs::path helper = installedHelper();
    removal.helperRemoved = removeFile(helper);
    // The folder goes too once nothing else lives in it; the library setting
    // stays, since the commands and the service read it as well.
    ::rmdir(helper.parent_path().c_str());
  }
  return removal;
}

fs::path NativeHostInstaller::librarySetting() const {
  return LibraryLocation::settingFile(dataHome_);
}

fs::path NativeHostInstaller::recordLibrary(const fs::path& root) const {
  // The text is made absolute because later readers may run in another working folder. For example
  // /home/a/x/../Library/ becomes /home/a/Library/ and then loses its last slash; a lone "/" is
  // kept.
  std::string text = fs::absolute(root).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path setting = librarySetting();
  createPrivateFolders(setting.parent_path());
  replace(setting, text + "\n", kSettingMode);
  return fs::path(text);
}

bool NativeHostInstaller::isOurManifest(const fs::path& location) const {
  std::string text;
  try {
    text = readWhole(location);
  } catch (const fs::filesystem_error&) {
    return false;
  }
  const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return false;
  const auto name = manifest.find("name");
  const auto path = manifest.find("path");
  if (name == manifest.end() || path == manifest.end() || !path->is_string()) return false;
  // A name that isn't a string compares unequal here, so it needs no type check of its own, unlike
  // the path.
  if (*name != hostName) return false;
  const std::string target = path->get<std::string>();
  // writeManifest stores the resolved path, which differs from the plain one when a folder on the
  // way is a symbolic link. Either spelling is accepted.
  return target == installedHelper().string() ||
         target == fs::weakly_canonical(installedHelper()).string();
}

void NativeHostInstaller::copyHelper(const fs::path& source) const {
  const fs::path target = installedHelper();
  createPrivateFolders(target.parent_path());
  // When the helper given is the installed copy itself there is nothing to copy, and its
  // permissions stay as they are.
  if (sameFile(source, target)) return;
  replace(target, readWhole(source), kHelperMode);
}

void NativeHostInstaller::writeManifest(const fs::path& location) const {
  const nlohmann::json manifest = {
      {"allowed_origins", allowedOrigins()},
      {"description", "Stowlet local capture inbox"},
      {"name", hostName},
      {"path", fs::weakly_canonical(installedHelper()).string()},
      {"type", "stdio"},
  };
  replace(location, manifest.dump(2) + "\n", kManifestMode);
}

void NativeHostInstaller::replace(const fs::path& target, const std::string& bytes,
                                  mode_t permissions) {
  try {
    writeFileAtomically(target, bytes, AtomicWrite{permissions, true});
  } catch (const AtomicWriteError& error) {
    // Only a failed rename is turned into a sentence for the user; a failure in another step
    // passes on with its own type.
    if (error.step() != AtomicWriteError::Step::renaming) throw;
    throw StowletError("Could not install " + target.filename().string() + ": " +
                       std::generic_category().message(error.code().value()) + ".");
  }
}

}  // namespace stowlet
