// The stowlet command: the library's processor and operations for people
// without the desktop application. Thin: parses arguments and calls the core.
#include <malloc.h>
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "CommandGroups.h"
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
  // Blocks up to 32 MiB (a page of listed records, a decoded picture) come
  // from the heap and are reused once freed, as glibc ends up doing anyway
  // after its first large free: a command that lives a few milliseconds
  // would otherwise map, fault in and unmap each of them afresh.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // NOLINT(concurrency-mt-unsafe): no other thread yet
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
  // Each group with the top-level commands (and aliases) it defines.
  stowlet::cli::CommandGroups groups(std::vector<std::string>(argv + 1, argv + argc));
  groups.add({"list", "search", "show", "open"}, stowlet::cli::addFindCommands);
  groups.add({"tag", "edit", "favourite", "favorite", "unfavourite", "unfavorite", "trash",
              "restore", "hide", "unhide", "delete"},
             stowlet::cli::addEditCommands);
  groups.add({"collections", "collection"}, stowlet::cli::addCollectionCommands);
  groups.add({"tags"}, stowlet::cli::addTagsCommand);
  groups.add({"process", "failures", "retry-failed", "retry-media"},
             stowlet::cli::addInboxCommands);
  groups.add({"add"}, stowlet::cli::addAddCommand);
  groups.add({"info", "status"}, stowlet::cli::addLibraryCommands);
  groups.add({"export", "import-export", "import"}, stowlet::cli::addTransferCommands);
  groups.add({"import-bookmarks"}, stowlet::cli::addImportBookmarksCommand);
  groups.add({"repair", "usage"}, stowlet::cli::addMaintenanceCommands);
  groups.add({"archive"}, stowlet::cli::addArchiveCommand);
  groups.add({"index", "duplicates"}, stowlet::cli::addPictureCommands);
  groups.add({"install-host", "refresh-host", "uninstall-host"}, stowlet::cli::addBrowserCommands);
  groups.add({"serve"}, stowlet::cli::addServeCommand);
  groups.add({"service"}, stowlet::cli::addServiceCommands);
  groups.addDescribing({"help"}, stowlet::cli::addHelpCommand);
  groups.addDescribing({"completion", "manpage"}, stowlet::cli::addDocumentationCommands);
  groups.add({"complete"}, stowlet::cli::addCompleteCommand);
  groups.define(app, action);
  stowlet::cli::exitAtOnce(stowlet::cli::runCommandLine(app, action, argc, argv));
}
