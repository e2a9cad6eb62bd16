// The stowlet command: the library's processor and operations for people
// without the desktop application. Thin: parses arguments and calls the core.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  try {
    if (info->parsed()) return runInfo();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
