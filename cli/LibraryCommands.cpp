// `stowlet info` and `stowlet status`: where the library is and what its
// inbox holds.
#include <iostream>

#include "Command.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "files/LibraryLocation.h"

namespace stowlet::cli {

void addLibraryCommands(CLI::App& app, Action& action) {
  onChosen(app.add_subcommand("info", "Open or create the library and show where it is."), action,
           [] {
             const LibraryLocation location = LibraryLocation::current();
             LibraryStore store(location.root);
             std::cout << "Library: " << store.paths().root().string() << "\n"
                       << "Library source: " << location.describeSource() << "\n"
                       << "Schema version: " << store.schemaVersion() << "\n";
             return 0;
           });
  onChosen(app.add_subcommand("status", "Show how many captures are saved, waiting or failed."),
           action, [] {
             LibraryStore store(LibraryPaths::defaultRoot());
             std::cout << CaptureInbox(store).queueStatus().summary() << "\n";
             return 0;
           });
}

}  // namespace stowlet::cli
