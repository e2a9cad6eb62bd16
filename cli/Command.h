// How the stowlet command's subcommands plug in: each adds itself to the
// application and, when it is the one chosen, sets the action to run.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace stowlet::cli {

using Action = std::function<int()>;

// Adds `sub` so that parsing it selects `run` as the action.
inline void onChosen(CLI::App* sub, Action& action, Action run) {
  sub->callback([&action, run = std::move(run)] { action = run; });
}

void addLibraryCommands(CLI::App& app, Action& action);  // info, status
void addInboxCommands(CLI::App& app, Action& action);    // process, retry-failed, retry-media
// install-host, refresh-host, uninstall-host
void addBrowserCommands(CLI::App& app, Action& action);
void addTransferCommands(CLI::App& app, Action& action);     // export, import-export, import
void addMaintenanceCommands(CLI::App& app, Action& action);  // repair, usage
void addServeCommand(CLI::App& app, Action& action);         // serve
void addServiceCommands(CLI::App& app, Action& action);      // service enable|disable|status
// Hidden: completion bash|zsh, manpage; they describe every command of `app`.
void addDocumentationCommands(CLI::App& app, Action& action);

}  // namespace stowlet::cli
