// How `stowlet add` and `stowlet import-bookmarks` report what they queued:
// one sentence of counts, skipped links by reason, and the same as JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "transfer/LinkQueue.h"

namespace stowlet::cli {

// "Queued 3 links: 2 new, 1 merged into items already saved, ...".
std::string tallySentence(const LinkTally& tally);
// {"added","merged","alreadyQueued","skipped":{"total", reason: count...},"failed"}
nlohmann::json tallyJSON(const LinkTally& tally);
// The line for one skipped link: "Skipped ADDRESS: REASON."
std::string skippedLine(const LinkOutcome& outcome);

}  // namespace stowlet::cli
