// The stowlet command: the library's processor and operations for people
// without the desktop application. Thin: parses arguments and calls the core.
#include <CLI/CLI.hpp>

#include <cstdlib>

#include "Command.h"
#include "CommandLine.h"
#include "QuickExit.h"

// CLI11 throws while commands are declared only when a declaration is wrong,
// a fault of this program that should stop it loudly; runCommandLine turns
// every failure of a run into its exit status.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  // The text recognition engine's OpenMP threads spin on idle cores: a
  // picture costs four times the processor time for little gain. stowlet
  // reads several pictures at once instead, one thread each. Set before the
  // media module (and its OpenMP runtime) is loaded; a value the user set
  // is kept.
  ::setenv("OMP_THREAD_LIMIT", "1", 0);  // NOLINT(concurrency-mt-unsafe): no other thread yet
  // Named, so that usage lines say `stowlet` whatever path started it.
  CLI::App app{"Stowlet: a personal, local archive of what you save from the web.", "stowlet"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "stowlet " STOWLET_VERSION);
  app.footer(
      "Run `stowlet help COMMAND` for the options of one command.\n"
      "Exit status: 0 done; 1 failed, wholly or for some of what it was given (the output says "
      "which); 2 the command line was wrong and nothing was done.\n"
      "The library is $STOWLET_LIBRARY_PATH, or ~/.local/share/Stowlet/Library.stowlet.\n");
  stowlet::cli::Action action;
  stowlet::cli::addFindCommands(app, action);
  stowlet::cli::addEditCommands(app, action);
  stowlet::cli::addCollectionCommands(app, action);
  stowlet::cli::addTagsCommand(app, action);
  stowlet::cli::addInboxCommands(app, action);
  stowlet::cli::addAddCommand(app, action);
  stowlet::cli::addLibraryCommands(app, action);
  stowlet::cli::addTransferCommands(app, action);
  stowlet::cli::addImportBookmarksCommand(app, action);
  stowlet::cli::addMaintenanceCommands(app, action);
  stowlet::cli::addArchiveCommand(app, action);
  stowlet::cli::addPictureCommands(app, action);
  stowlet::cli::addBrowserCommands(app, action);
  stowlet::cli::addServeCommand(app, action);
  stowlet::cli::addServiceCommands(app, action);
  stowlet::cli::addHelpCommand(app, action);
  stowlet::cli::addDocumentationCommands(app, action);
  stowlet::cli::addCompleteCommand(app, action);
  stowlet::cli::exitAtOnce(stowlet::cli::runCommandLine(app, action, argc, argv));
}
