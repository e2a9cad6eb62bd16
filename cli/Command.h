// How the stowlet command's subcommands plug in: each adds itself to the
// application and, when it is the one chosen, sets the action to run. An
// action returns the exit status; a failure it throws becomes one sentence
// on standard error (UsageError: status 2, anything else: status 1).
#pragma once

#include <functional>

// Only the files that declare options include CLI11 itself: it is header-only,
// and most of the command's compile time.
namespace CLI {
class App;
}  // namespace CLI

namespace stowlet::cli {

using Action = std::function<int()>;

// Exit statuses, the same for every command.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;  // failed, wholly or for some of the things it was given
inline constexpr int kUsage = 2;   // the command line was wrong; nothing was done

// Adds `sub` so that parsing it selects `run` as the action.
void onChosen(CLI::App* sub, Action& action, Action run);

// Help groups, so `stowlet help` lists related commands together.
inline constexpr const char* kFindGroup = "Find and read";
inline constexpr const char* kOrganiseGroup = "Organise";
inline constexpr const char* kInboxGroup = "Captures";
inline constexpr const char* kLibraryGroup = "Library";
inline constexpr const char* kBrowserGroup = "Browser";

void addFindCommands(CLI::App& app, Action& action);  // list, search, show, open
void addEditCommands(CLI::App& app,
                     Action& action);  // tag, edit, favourite, trash, delete, hide...
void addCollectionCommands(CLI::App& app, Action& action);  // collections, collection ...
void addTagsCommand(CLI::App& app, Action& action);         // tags
void addLibraryCommands(CLI::App& app, Action& action);     // info, status
void addInboxCommands(CLI::App& app,
                      Action& action);  // process, failures, retry-failed, retry-media
// install-host, refresh-host, uninstall-host
void addBrowserCommands(CLI::App& app, Action& action);
void addTransferCommands(CLI::App& app, Action& action);        // export, import-export, import
void addMaintenanceCommands(CLI::App& app, Action& action);     // repair, usage
void addArchiveCommand(CLI::App& app, Action& action);          // archive
void addServeCommand(CLI::App& app, Action& action);            // serve
void addAddCommand(CLI::App& app, Action& action);              // add
void addImportBookmarksCommand(CLI::App& app, Action& action);  // import-bookmarks
void addPictureCommands(CLI::App& app, Action& action);         // index, duplicates
void addServiceCommands(CLI::App& app, Action& action);         // service enable|disable|status
// Hidden: completion bash|zsh, manpage; they describe every command of `app`.
void addDocumentationCommands(CLI::App& app, Action& action);
// Hidden: complete ids|collections|tags PREFIX, which the completion scripts call.
void addCompleteCommand(CLI::App& app, Action& action);
void addHelpCommand(CLI::App& app, Action& action);  // help [COMMAND]

}  // namespace stowlet::cli
