// The stowlet command: the library's processor and operations for people
// without the desktop application. Thin: parses arguments and calls the core;
// a failure becomes one sentence on standard error and exit status 1.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "Command.h"

int main(int argc, char** argv) {
  // Named, so that usage lines and generated documents say `stowlet`
  // whatever path started it.
  CLI::App app{"Stowlet: a personal, local archive of what you save from the web.", "stowlet"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "stowlet " STOWLET_VERSION);
  stowlet::cli::Action action;
  stowlet::cli::addLibraryCommands(app, action);
  stowlet::cli::addInboxCommands(app, action);
  stowlet::cli::addBrowserCommands(app, action);
  stowlet::cli::addTransferCommands(app, action);
  stowlet::cli::addMaintenanceCommands(app, action);
  stowlet::cli::addServeCommand(app, action);
  stowlet::cli::addServiceCommands(app, action);
  stowlet::cli::addDocumentationCommands(app, action);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  try {
    return action ? action() : 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
