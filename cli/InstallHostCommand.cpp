#include "InstallHostCommand.h"

#include <unistd.h>

#include <iostream>
#include <memory>

#include "Command.h"
#include "browser/NativeHostInstaller.h"

namespace fs = std::filesystem;

namespace stowlet::cli {

namespace {

fs::path programFolder() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

// The page of the browser's settings that loads unpacked extensions.
std::string extensionsPage(const std::string& browser) {
  if (browser == "brave") return "brave://extensions";
  if (browser == "edge") return "edge://extensions";
  if (browser == "vivaldi") return "vivaldi://extensions";
  return "chrome://extensions";
}

}  // namespace

fs::path extensionFolder() {
  const fs::path installed = programFolder().parent_path() / "share/stowlet/extension";
  std::error_code ec;
  if (fs::is_regular_file(installed / "manifest.json", ec)) return installed;
  return fs::path(STOWLET_SOURCE_EXTENSION_DIR);
}

fs::path shippedHelper() {
  const fs::path folder = programFolder();
  const fs::path candidates[] = {folder / "stowlet-host",
                                 folder.parent_path() / "host/stowlet-host"};
  for (const fs::path& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // The installer reports a missing helper in its own words.
  return candidates[0];
}

int runInstallHost(const std::string& browser) {
  const NativeHostInstaller installer;
  const auto result = installer.install(shippedHelper(), browser);
  std::cout << "Connected Stowlet to " << result.browserName << ".\n"
            << "Helper: " << result.helper.string() << "\n"
            << "Manifest: " << result.manifest.string() << "\n"
            << "\n"
            << "To load the extension in " << result.browserName << ":\n"
            << "  1. Open " << extensionsPage(browser) << "\n"
            << "  2. Turn on Developer mode\n"
            << "  3. Choose Load unpacked and select " << extensionFolder().string() << "\n";
  return 0;
}

int runRefreshHost() {
  const NativeHostInstaller installer;
  if (!installer.refreshConnection(shippedHelper())) {
    std::cout << "Nothing to refresh.\n";
    return 0;
  }
  std::cout << "Refreshed the browser connection.\n"
            << "Helper: " << installer.installedHelper().string() << "\n";
  for (const auto& browser : NativeHostInstaller::browsers()) {
    const fs::path manifest = installer.manifestLocation(browser);
    std::error_code ec;
    if (fs::exists(manifest, ec)) std::cout << "Manifest: " << manifest.string() << "\n";
  }
  return 0;
}

}  // namespace stowlet::cli

namespace stowlet::cli {

void addBrowserCommands(CLI::App& app, Action& action) {
  auto browser = std::make_shared<std::string>();
  auto* install =
      app.add_subcommand("install-host", "Install the capture helper and connect it to a browser.");
  install->group(kBrowserGroup);
  install->add_option("BROWSER", *browser, "chrome, chromium, brave, edge or vivaldi")->required();
  onChosen(install, action, [browser] { return runInstallHost(*browser); });
  auto* refresh = app.add_subcommand(
      "refresh-host", "Update an installed capture helper and its browser manifests.");
  refresh->group(kBrowserGroup);
  onChosen(refresh, action, runRefreshHost);
}

}  // namespace stowlet::cli
