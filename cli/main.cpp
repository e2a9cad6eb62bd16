// The stowlet command: the library's processor and operations for people
// without the desktop application. Thin: parses arguments and calls the core.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "InstallHostCommand.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"

namespace {

int runInfo() {
  stowlet::LibraryStore store(stowlet::LibraryPaths::defaultRoot());
  std::cout << "Library: " << store.paths().root().string() << "\n"
            << "Schema version: " << store.schemaVersion() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Stowlet: a personal, local archive of what you save from the web."};
  app.require_subcommand(1);
  auto* info = app.add_subcommand("info", "Open or create the library and show where it is.");
  std::string browser;
  auto* installHost = app.add_subcommand(
      "install-host", "Install the capture helper and connect it to a browser.");
  installHost->add_option("BROWSER", browser, "chrome, chromium, brave, edge or vivaldi")
      ->required();
  auto* refreshHost = app.add_subcommand(
      "refresh-host", "Update an installed capture helper and its browser manifests.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  try {
    if (info->parsed()) return runInfo();
    if (installHost->parsed()) return stowlet::cli::runInstallHost(browser);
    if (refreshHost->parsed()) return stowlet::cli::runRefreshHost();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
