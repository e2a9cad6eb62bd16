/*
 * Connects the capture helper shipped with the program to a browser, refreshes that connection or
 * removes it, and prints what was done and where. Paths to the shipped pieces are worked out from
 * the running executable, and the changes themselves are left to NativeHostInstaller. Installing
 * checks its arguments and makes any chosen library before it touches the browser, and records
 * that library last. The subcommands registered at the end only store parsed values and hand the
 * run functions to the action.
 */
#include "InstallHostCommand.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "Command.h"
#include "CommandReference.h"
#include "ErrorText.h"
#include "browser/NativeHostInstaller.h"
#include "files/LibraryLocation.h"
#include "files/LibraryPaths.h"

namespace fs = std::filesystem;

namespace stowlet::cli {

namespace {

// Follows the link the kernel keeps to the running executable, so the answer depends on neither
// the working directory nor PATH. Without an error_code, a link that cannot be read throws.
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
  // A program at /usr/bin/stowlet has /usr/bin as its folder and /usr above it, which gives
  // /usr/share/stowlet/extension.
  fs::path installed = programFolder().parent_path() / "share/stowlet/extension";
  std::error_code ec;
  // The error_code form makes a path that cannot be examined count as not installed, so the source
  // tree's folder is returned instead of an exception.
  if (fs::is_regular_file(installed / "manifest.json", ec)) return installed;
  return fs::path(STOWLET_SOURCE_EXTENSION_DIR);
}

fs::path shippedHelper() {
  const fs::path folder = programFolder();
  // The order is the preference: the first candidate that may be executed wins. Normalising folds
  // any ".." in the joined path as text, without looking at the disk, so the path reads cleanly in
  // messages.
  const fs::path candidates[] = {(folder / STOWLET_HELPER_FROM_BIN).lexically_normal(),
                                 folder / "stowlet-host",
                                 folder.parent_path() / "host/stowlet-host"};
  for (const fs::path& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // The installer reports a missing helper in its own words.
  return candidates[0];
}

// A browser the helper cannot connect to is a mistyped command line, named
// with the browsers it can.
void requireKnownBrowser(const std::string& browser) {
  std::string known;
  const auto& browsers = NativeHostInstaller::browsers();
  for (std::size_t i = 0; i < browsers.size(); ++i) {
    if (browsers[i].id == browser) return;
    // The separator goes before every id but the first, and the last one gets " or ": ids a, b and
    // c become "a, b or c". A match returns early and drops the unfinished list.
    if (i > 0) known += i + 1 == browsers.size() ? " or " : ", ";
    known += browsers[i].id;
  }
  throw UsageError("BROWSER is " + known + ", not " + browser +
                   " (see `stowlet help install-host`).");
}

int runInstallHost(const std::string& browser, const std::optional<fs::path>& library) {
  requireKnownBrowser(browser);
  // An absent library is fine and means none was named; only one given as an empty path is
  // refused.
  if (library && library->empty()) {
    throw UsageError(
        "--library takes a folder, not an empty path (see `stowlet help install-host`).");
  }
  const NativeHostInstaller installer;
  std::optional<fs::path> chosen = library;
  // The option wins over the environment, and a variable set to nothing counts as unset.
  if (const char* path = std::getenv("STOWLET_LIBRARY_PATH"); !chosen && path && *path) {
    chosen = fs::path(path);
  }
  // A library that cannot be made fails here, before anything is installed.
  if (chosen) {
    LibraryPaths created(*chosen);
  }
  const auto result = installer.install(shippedHelper(), browser);
  std::cout << "Connected Stowlet to " << result.browserName << ".\n"
            << "Helper: " << result.helper.string() << "\n"
            << "Manifest: " << result.manifest.string() << "\n";
  if (chosen) {
    // Recording waits until install has returned, so an install that throws never gets this far.
    // The path printed is the one the installer hands back, which need not be spelled as it was
    // given.
    const fs::path recorded = installer.recordLibrary(*chosen);
    std::cout << "Library: " << recorded.string() << " (recorded in "
              << installer.librarySetting().string() << ")\n";
  } else {
    // Nothing was chosen in this run, so the line reports the library found by the usual lookup
    // and the reason it was picked.
    const LibraryLocation location = LibraryLocation::current();
    std::cout << "Library: " << location.root.string() << " (" << location.describeSource()
              << ")\n";
  }
  std::cout << "\n"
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
    // Goes through every known browser and shows just the manifests present on disk. One that
    // cannot be examined is left out, not thrown over, since the refresh is already done.
    if (fs::exists(manifest, ec)) std::cout << "Manifest: " << manifest.string() << "\n";
  }
  return 0;
}

int runUninstallHost(const std::optional<std::string>& browser) {
  if (browser) requireKnownBrowser(*browser);
  const NativeHostInstaller installer;
  const auto removal = installer.uninstall(browser);
  // Both parts are tested because a run can remove the helper alone, with no manifest left to
  // delete, and that still has to be reported.
  if (removal.manifests.empty() && !removal.helperRemoved) {
    std::cout << "Nothing to remove.\n";
    return 0;
  }
  for (const fs::path& manifest : removal.manifests) {
    std::cout << "Removed " << manifest.string() << "\n";
  }
  if (removal.helperRemoved) {
    // The helper's fate is told in one line at most: removed, or kept because other browsers
    // remain. If it was not removed and no browser remains, neither line appears.
    std::cout << "Removed " << installer.installedHelper().string() << "\n";
  } else if (!removal.remaining.empty()) {
    std::cout << "The helper stays for the other browsers connected.\n";
  }
  return 0;
}

}  // namespace stowlet::cli

namespace stowlet::cli {

void addBrowserCommands(CLI::App& app, Action& action) {
  std::vector<std::string> ids;
  for (const auto& browser : NativeHostInstaller::browsers()) ids.push_back(browser.id);

  // Parsing fills these values after this function has returned, so they cannot be plain locals.
  // The action's lambda holds a share of each, which keeps the reference given to add_option
  // valid.
  auto browser = std::make_shared<std::string>();
  auto library = std::make_shared<std::optional<fs::path>>();
  auto* install =
      app.add_subcommand("install-host", "Install the capture helper and connect it to a browser.");
  install->group(kBrowserGroup);
  install->add_option("BROWSER", *browser, "The browser to connect")
      ->required()
      ->check(suggestedValues(ids));
  // The function runs only when the option is given, so a missing --library stays nullopt and
  // runInstallHost can fall back to the environment.
  install
      ->add_option_function<std::string>(
          "--library", [library](const std::string& path) { *library = fs::path(path); },
          "Record this library for the helper, the commands and the service "
          "(STOWLET_LIBRARY_PATH does the same when set)")
      ->type_name("PATH");
  onChosen(install, action, [browser, library] { return runInstallHost(*browser, *library); });

  auto* refresh = app.add_subcommand(
      "refresh-host", "Update an installed capture helper and its browser manifests.");
  refresh->group(kBrowserGroup);
  onChosen(refresh, action, runRefreshHost);

  // Left as nullopt when BROWSER is missing, which runUninstallHost passes on to mean every
  // browser.
  auto uninstallBrowser = std::make_shared<std::optional<std::string>>();
  auto* uninstall = app.add_subcommand(
      "uninstall-host",
      "Disconnect a browser, or every browser, and remove the helper once none uses it.");
  uninstall->group(kBrowserGroup);
  uninstall
      ->add_option_function<std::string>(
          "BROWSER", [uninstallBrowser](const std::string& id) { *uninstallBrowser = id; },
          "The browser to disconnect; every browser when left out")
      ->check(suggestedValues(ids));
  onChosen(uninstall, action, [uninstallBrowser] { return runUninstallHost(*uninstallBrowser); });
}

}  // namespace stowlet::cli
