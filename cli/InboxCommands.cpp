// `stowlet process`, `stowlet retry-failed` and `stowlet retry-media ID`.
#include <iostream>
#include <memory>

#include "Command.h"
#include "ProcessCommand.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "ingest/MediaRetry.h"

namespace stowlet::cli {

// Registers the commands that work on the capture inbox of the default library. Processing is
// handed to runProcess with the parsed options, while the two retry commands open the store
// themselves, change what is queued and return without fetching anything. Option values live in
// shared objects that the closures hold, because parsing fills them after this function has
// returned.
void addInboxCommands(CLI::App& app, Action& action) {
  auto options = std::make_shared<ProcessOptions>();
  auto* process =
      app.add_subcommand("process", "Turn the captures waiting in the inbox into items.");
  process->add_option("--jobs", options->jobs, "Captures saved at once")
      ->default_val(4)
      ->check(CLI::Range(1, 64));
  process->add_flag("--watch", options->watch, "Keep waiting for new captures until interrupted");
  onChosen(process, action,
           [options] { return runProcess(LibraryPaths::defaultRoot(), *options); });

  onChosen(app.add_subcommand("retry-failed", "Try every failed capture again."), action, [] {
    LibraryStore store(LibraryPaths::defaultRoot());
    CaptureInbox inbox(store);
    // Read before retryFailed, since the count of failed captures is expected to change once they
    // are queued again.
    const auto before = inbox.queueStatus().failed;
    inbox.retryFailed();
    std::cout << before << (before == 1 ? " failed capture" : " failed captures")
              << " queued again.\n";
    return 0;
  });

  auto id = std::make_shared<std::string>();
  auto* retryMedia = app.add_subcommand(
      "retry-media", "Fetch the media of one item again at the next processing.");
  retryMedia->add_option("ID", *id, "The item's id")->required();
  onChosen(retryMedia, action, [id] {
    LibraryStore store(LibraryPaths::defaultRoot());
    // This call requests the new fetch; as the message says, `stowlet process` has to run for the
    // media to arrive.
    MediaRetry(store).retryMedia(*id);
    std::cout << "The item's media will be fetched again by `stowlet process`.\n";
    return 0;
  });
}

}  // namespace stowlet::cli
