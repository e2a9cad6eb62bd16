/*
 * Shows the captures held by, stuck in or dropped from the inbox, either as text for a terminal or
 * as JSON. The text form sorts each capture by its state and by where its next attempt lies
 * against the caller's clock, while the JSON form passes the stored values on unjudged.
 */
#include "InboxText.h"

#include <nlohmann/json.hpp>

#include "Formatting.h"

namespace stowlet::cli {

void writeFailures(const std::vector<CaptureFailure>& failures, double now, std::ostream& out) {
  if (failures.empty()) {
    out << "No failed captures.\n";
    return;
  }
  for (const CaptureFailure& failure : failures) {
    out << terminalText(failure.url.value_or("(capture " + failure.requestID + ")")) << "\n  ";
    // This test has to come before the plain "processing" one below, which takes what is left:
    // rows with no next attempt, or one already reached. With a next attempt at 1000, a clock of
    // 940 gives Held with 60 seconds to go, and a clock of 1000 gives Stuck.
    if (failure.state == "processing" && failure.nextAttempt && *failure.nextAttempt > now) {
      // No row tells a processor at work from one that was stopped.
      out << "Held: a processor took it up " << localDateTime(failure.updated)
          << " and has not finished it; if that processor has stopped, `stowlet process` takes "
             "it up again in "
          << duration(*failure.nextAttempt - now) << ".\n";
      continue;
    }
    if (failure.state == "processing") {
      out << "Stuck: its processing began " << localDateTime(failure.updated)
          << " and never finished; the next `stowlet process` takes it up again.\n";
      continue;
    }
    out << "Failed " << counted(failure.attempts, "time", "times") << ", last at "
        << localDateTime(failure.updated) << "; ";
    // A missing next attempt is tested first because the two branches after it dereference the
    // value.
    if (!failure.nextAttempt) {
      out << "no more tries until `stowlet retry-failed`.\n";
    } else if (*failure.nextAttempt <= now) {
      out << "due for `stowlet process` now.\n";
    } else {
      out << "next try in " << duration(*failure.nextAttempt - now) << ".\n";
    }
    if (failure.error) out << "  Error: " << terminalText(*failure.error) << "\n";
  }
}

nlohmann::json failureJSON(const CaptureFailure& failure) {
  nlohmann::json json{{"requestID", failure.requestID},
                      {"state", failure.state},
                      {"attempts", failure.attempts},
                      {"updated", failure.updated}};
  if (failure.url) json["url"] = *failure.url;
  if (failure.nextAttempt) json["nextAttempt"] = *failure.nextAttempt;
  if (failure.error) json["error"] = *failure.error;
  return json;
}

}  // namespace stowlet::cli
