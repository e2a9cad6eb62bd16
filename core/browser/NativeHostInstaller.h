// Registers the stowlet-host executable with Chromium-family browsers: copies
// it to a fixed per-user place and writes each browser's host manifest. A
// plain value with no shared state; any thread may call it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace stowlet {

class NativeHostInstaller {
 public:
  struct Browser {
    std::string id;             // the key callers use
    std::string name;           // shown to the user
    std::string supportFolder;  // relative to the configuration folder
  };

  struct Result {
    std::string browserName;
    std::filesystem::path helper;
    std::filesystem::path manifest;
  };

  // What uninstall took away.
  struct Removal {
    std::vector<std::filesystem::path> manifests;
    bool helperRemoved = false;
    // Manifests of ours that stay (other browsers), which keep the helper.
    std::vector<std::filesystem::path> remaining;
  };

  static constexpr const char* hostName = "com.stowlet.capture";

  // The browsers with a Linux build, in a fixed order.
  static const std::vector<Browser>& browsers();
  // The published extension, then the development build.
  static const std::vector<std::string>& extensionIDs();
  // "chrome-extension://" + id + "/" for each of extensionIDs, in order.
  static const std::vector<std::string>& allowedOrigins();

  // The per-user configuration folder ($XDG_CONFIG_HOME, else ~/.config).
  static std::filesystem::path configHome();

  // Uses LibraryPaths::dataHome() for the helper and configHome() for manifests.
  NativeHostInstaller();
  NativeHostInstaller(std::filesystem::path dataHome, std::filesystem::path configHome);

  // <data home>/Stowlet/NativeHost/stowlet-host
  std::filesystem::path installedHelper() const;
  // <config home>/<supportFolder>/NativeMessagingHosts/com.stowlet.capture.json
  std::filesystem::path manifestLocation(const Browser& browser) const;

  // Copies `helper` into place and writes the manifest for the browser whose
  // id is `browser`. Throws StowletError for an unknown browser or a helper
  // that is not an executable file; platform errors pass through.
  Result install(const std::filesystem::path& helper, const std::string& browser) const;

  // After an update: replaces an installed helper whose bytes differ from
  // `helper`, and rewrites existing manifests whose allowed origins are not
  // exactly allowedOrigins(). Never creates anything that was not installed.
  // True when anything was rewritten.
  bool refreshConnection(const std::filesystem::path& helper) const;

  // Removes this installer's manifest for the browser whose id is `browser`,
  // or for every browser when absent, and then the installed helper when no
  // manifest of ours is left. A manifest is ours when it names hostName and
  // the installed helper; any other file is left alone. Throws StowletError
  // for an unknown browser; platform errors pass through.
  Removal uninstall(const std::optional<std::string>& browser) const;

  // The library setting that every client reads when STOWLET_LIBRARY_PATH is
  // unset (LibraryLocation::settingFile), beside the installed helper.
  std::filesystem::path librarySetting() const;
  // Records `root` (made absolute) there, atomically and private to the user.
  // Returns the path recorded.
  std::filesystem::path recordLibrary(const std::filesystem::path& root) const;

 private:
  void copyHelper(const std::filesystem::path& source) const;
  void writeManifest(const std::filesystem::path& location) const;
  bool isOurManifest(const std::filesystem::path& location) const;
  // Writes `bytes` beside `target`, gives them `permissions` and renames them
  // over `target`, so readers see the old file or the whole new one.
  static void replace(const std::filesystem::path& target, const std::string& bytes,
                      mode_t permissions);

  std::filesystem::path dataHome_;
  std::filesystem::path configHome_;
};

}  // namespace stowlet
