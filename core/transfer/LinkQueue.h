// Queues links as captures in the inbox, the same rows the browser host
// writes, many to a transaction, and keeps the tally a person is told:
// added, merged into an item (or into a link queued earlier by this
// queue), already queued by an earlier run, skipped with its reason, failed.
// One thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "transfer/LinkCapture.h"

namespace stowlet {

class LibraryStore;

struct LinkTally {
  std::size_t added = 0;
  std::size_t merged = 0;
  std::size_t alreadyQueued = 0;
  std::size_t failed = 0;
  std::array<std::size_t, 4> skipped{};  // by LinkRefusal
  std::size_t skippedTotal() const { return skipped[0] + skipped[1] + skipped[2] + skipped[3]; }
  std::size_t total() const { return added + merged + alreadyQueued + failed + skippedTotal(); }
};

struct LinkOutcome {
  enum class Kind { added, merged, alreadyQueued, skipped, failed };
  Kind kind = Kind::added;
  std::string url;                     // as queued (or as given, when not)
  std::optional<SourceKind> source;    // of a queued capture
  std::optional<LinkRefusal> refusal;  // of a skipped link
  std::optional<std::string> failure;  // of a failed one
};

// Links made ready for the inbox (their captures, JSON and identities), or
// why each is not queued; made on any thread, so that a batch can be made
// ready while the one before it is written.
struct PreparedLink {
  std::string given;  // the address as given
  std::optional<CapturePayload> payload;
  std::string json;
  std::string key;
  std::optional<LinkRefusal> refusal;
};
using Links = std::vector<std::pair<LinkDetails, std::string>>;  // with their request ids

class LinkQueue {
 public:
  explicit LinkQueue(LibraryStore& store) : store_(store) {}

  // The work of a batch before the inbox, on a few threads of its own.
  static std::vector<PreparedLink> prepare(const Links& links);
  // Queues each link under its request id in one transaction; a request id
  // already in the inbox is not queued again. A failure to write fails the
  // batch's links, each with its reason.
  std::vector<LinkOutcome> queue(std::vector<PreparedLink> links);
  std::vector<LinkOutcome> queue(const Links& links) { return queue(prepare(links)); }

  const LinkTally& tally() const { return tally_; }

 private:
  LibraryStore& store_;
  LinkTally tally_;
  std::unordered_set<std::string> queuedKeys_;  // identities this queue added
};

}  // namespace stowlet
