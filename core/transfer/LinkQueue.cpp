#include "transfer/LinkQueue.h"

#include "capture/CaptureIdentity.h"
#include "capture/CaptureLimits.h"
#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "support/ErrorSentence.h"
#include "support/StowletError.h"

namespace stowlet {

std::vector<LinkOutcome> LinkQueue::queue(
    const std::vector<std::pair<LinkDetails, std::string>>& links) {
  std::vector<LinkOutcome> outcomes(links.size());
  std::vector<CapturePayload> payloads;
  std::vector<std::string> encoded;
  std::vector<std::size_t> at;  // the link of each payload
  std::vector<std::string> keys;
  for (std::size_t index = 0; index < links.size(); ++index) {
    LinkOutcome& outcome = outcomes[index];
    outcome.url = links[index].first.url;
    auto capture = linkCapture(links[index].first, links[index].second);
    if (const auto* refusal = std::get_if<LinkRefusal>(&capture)) {
      outcome.kind = LinkOutcome::Kind::skipped;
      outcome.refusal = *refusal;
      ++tally_.skipped[static_cast<std::size_t>(*refusal)];
      continue;
    }
    CapturePayload& payload = std::get<CapturePayload>(capture);
    std::string json;
    std::optional<LinkRefusal> refusal;
    try {
      json = encodeJSON(payload);
      // Every part is within its own limit; together they may not be.
      if (json.size() > limits::kMessageBytes) refusal = LinkRefusal::tooLong;
      if (!refusal) validate(payload, json);
    } catch (const StowletError&) {
      refusal = LinkRefusal::notAnAddress;
    }
    if (refusal) {
      outcome.kind = LinkOutcome::Kind::skipped;
      outcome.refusal = refusal;
      ++tally_.skipped[static_cast<std::size_t>(*refusal)];
      continue;
    }
    outcome.url = payload.url;
    outcome.source = payload.source;
    encoded.push_back(std::move(json));
    keys.push_back(dedupeKey(payload));
    payloads.push_back(std::move(payload));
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
