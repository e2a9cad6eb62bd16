/*
 * Turns links into inbox rows in two steps. prepare() builds each link's capture, JSON and dedupe
 * key without touching the store, so several threads can share the work; queue() then hands the
 * accepted links to the inbox in one call and sorts its answers into outcomes and the tally.
 * Outcomes keep the order of the links given, refused ones included. The keys seen live as long as
 * the queue object, so a repeat in a later batch is recognised too.
 */
#include "transfer/LinkQueue.h"

#include <algorithm>
#include <thread>

#include "capture/CaptureIdentity.h"
#include "capture/CaptureLimits.h"
#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "support/ErrorSentence.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

// Either refusal is set, or payload, json and key are all filled; queue() tests refusal before it
// reads the payload.
PreparedLink prepareOne(const LinkDetails& details, const std::string& requestID) {
  PreparedLink prepared;
  prepared.given = details.url;
  auto capture = linkCapture(details, requestID);
  if (const auto* refusal = std::get_if<LinkRefusal>(&capture)) {
    prepared.refusal = *refusal;
    return prepared;
  }
  CapturePayload& payload = std::get<CapturePayload>(capture);
  try {
    prepared.json = encodeJSON(payload);
    // Every part is within its own limit; together they may not be.
    if (prepared.json.size() > limits::kMessageBytes) {
      prepared.refusal = LinkRefusal::tooLong;
      return prepared;
    }
    validate(payload, prepared.json);
    prepared.key = dedupeKey(payload);
  } catch (const StowletError&) {
    prepared.refusal = LinkRefusal::notAnAddress;
    return prepared;
  }
  prepared.payload = std::move(payload);
  return prepared;
}

// Links are made ready on a few threads (address parsing, text checks and
// JSON are most of an import's work); the inbox is written on one.
constexpr std::size_t kMostThreads = 4;
constexpr std::size_t kLinksPerThread = 500;

}  // namespace

std::vector<PreparedLink> LinkQueue::prepare(const Links& links) {
  std::vector<PreparedLink> prepared(links.size());
  // 1,400 links give 2 threads; 499 give 0, raised to 1; 5,000 give 10, capped at kMostThreads or
  // the processor's count. hardware_concurrency() may answer 0, and clamp needs an upper bound no
  // lower than its lower one, hence the inner max.
  const std::size_t threads = std::clamp<std::size_t>(
      links.size() / kLinksPerThread, 1,
      std::min<std::size_t>(kMostThreads, std::max(1u, std::thread::hardware_concurrency())));
  // With 3 threads, part 1 takes links 1, 4, 7 and so on. No two parts share an index, so the
  // slots are filled without a lock.
  const auto run = [&](std::size_t part) {
    for (std::size_t index = part; index < links.size(); index += threads) {
      prepared[index] = prepareOne(links[index].first, links[index].second);
    }
  };
  std::vector<std::jthread> helpers;
  for (std::size_t part = 1; part < threads; ++part) helpers.emplace_back(run, part);
  run(0);
  return prepared;
}

std::vector<LinkOutcome> LinkQueue::queue(std::vector<PreparedLink> prepared) {
  std::vector<LinkOutcome> outcomes(prepared.size());
  std::vector<CapturePayload> payloads;
  std::vector<std::string> encoded;
  std::vector<std::size_t> at;  // the link of each payload
  std::vector<std::string> keys;
  for (std::size_t index = 0; index < prepared.size(); ++index) {
    LinkOutcome& outcome = outcomes[index];
    PreparedLink& link = prepared[index];
    if (link.refusal) {
      outcome.url = link.given;
      outcome.kind = LinkOutcome::Kind::skipped;
      outcome.refusal = link.refusal;
      ++tally_.skipped[static_cast<std::size_t>(*link.refusal)];
      continue;
    }
    outcome.url = link.payload->url;
    outcome.source = link.payload->source;
    payloads.push_back(std::move(*link.payload));
    encoded.push_back(std::move(link.json));
    keys.push_back(std::move(link.key));
    // The four lists grow together. If link 1 of 0 to 2 is refused, at is {0, 2}, which leads the
    // inbox's answer 1 back to outcome 2.
    at.push_back(index);
  }
  if (payloads.empty()) return outcomes;

  CaptureInbox inbox(store_);
  CaptureInbox::Batch batch;
  try {
    batch = inbox.enqueue(payloads, std::move(encoded), keys);
  } catch (const std::exception& error) {
    const std::string reason = errorSentence(error);
    for (std::size_t index : at) {
      outcomes[index].kind = LinkOutcome::Kind::failed;
      outcomes[index].failure = reason;
      ++tally_.failed;
    }
    return outcomes;
  }
  for (std::size_t n = 0; n < payloads.size(); ++n) {
    LinkOutcome& outcome = outcomes[at[n]];
    // The key is recorded even for a row that was already queued, so a later link with the same
    // key counts as merged. A batch that failed returned above and leaves no keys.
    const bool repeat = !queuedKeys_.insert(keys[n]).second;
    if (!batch.inserted[n]) {
      outcome.kind = LinkOutcome::Kind::alreadyQueued;
      ++tally_.alreadyQueued;
    } else if (batch.known[n] || repeat) {
      outcome.kind = LinkOutcome::Kind::merged;
      ++tally_.merged;
    } else {
      outcome.kind = LinkOutcome::Kind::added;
      ++tally_.added;
    }
  }
  return outcomes;
}

}  // namespace stowlet
