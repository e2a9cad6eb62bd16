/*
 * Reports a finished run of queued links as a sentence, as JSON, or as one line for a single
 * skipped link. The sentence and the JSON walk the same list of refusal reasons.
 */
#include "LinkReport.h"

#include <nlohmann/json.hpp>

#include "Formatting.h"

namespace stowlet::cli {
namespace {

// Sets the order in which reasons appear. A refusal left out of this list would still count
// towards the total but have no reason beside it.
constexpr std::array<LinkRefusal, 4> kRefusals{
    LinkRefusal::notAnAddress, LinkRefusal::privateAddress, LinkRefusal::unsupportedScheme,
    LinkRefusal::tooLong};

// The JSON key of a reason.
const char* keyOf(LinkRefusal refusal) {
  switch (refusal) {
    case LinkRefusal::notAnAddress:
      return "notAnAddress";
    case LinkRefusal::privateAddress:
      return "privateAddress";
    case LinkRefusal::unsupportedScheme:
      return "unsupportedScheme";
    case LinkRefusal::tooLong:
      return "tooLong";
  }
  return "notAnAddress";
}

}  // namespace

std::string tallySentence(const LinkTally& tally) {
  std::string sentence =
      "Read " + counted(static_cast<std::int64_t>(tally.total()), "link", "links") + ": " +
      grouped(tally.added) + " new, " + grouped(tally.merged) +
      " merged (already saved, or given twice), " + grouped(tally.alreadyQueued) +
      " queued by an earlier run, " + grouped(tally.skippedTotal()) + " skipped";
  if (tally.skippedTotal() > 0) {
    std::string reasons;
    for (LinkRefusal refusal : kRefusals) {
      // The enum's value is the index into the counts, so the two must stay in step.
      const std::size_t count = tally.skipped[static_cast<std::size_t>(refusal)];
      if (count == 0) continue;
      // Reasons with no links are passed over: counts of 2, 0, 0 and 1 give two entries parted by
      // one comma.
      reasons += (reasons.empty() ? "" : ", ") + grouped(count) + " " + toString(refusal);
    }
    sentence += " (" + reasons + ")";
  }
  sentence += ", " + grouped(tally.failed) + " failed.";
  return sentence;
}

nlohmann::json tallyJSON(const LinkTally& tally) {
  // Unlike the sentence, the JSON keeps reasons whose count is zero, so its keys are the same on
  // every run.
  nlohmann::json skipped = {{"total", tally.skippedTotal()}};
  for (LinkRefusal refusal : kRefusals) {
    skipped[keyOf(refusal)] = tally.skipped[static_cast<std::size_t>(refusal)];
  }
  return {{"added", tally.added},
          {"merged", tally.merged},
          {"alreadyQueued", tally.alreadyQueued},
          {"skipped", std::move(skipped)},
          {"failed", tally.failed}};
}

std::string skippedLine(const LinkOutcome& outcome) {
  // The address is limited to 200 by oneLine, and an outcome without a refusal falls back to a
  // general reason.
  return "Skipped " + oneLine(outcome.url, 200) + ": " +
         (outcome.refusal ? toString(*outcome.refusal) : "not an address") + ".";
}

}  // namespace stowlet::cli
