/*
 * Turns the inbox counts into a short line for people and into JSON and back. The reader accepts
 * what the writer produces, and equally leaves lastReceived unset when it is absent.
 */
#include "database/QueueStatus.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>
#include <vector>

#include "support/StowletError.h"

namespace stowlet {

std::string QueueStatus::summary() const {
  // Queued and processing are shown as one sum: delivered 3, queued 1, processing 1 and failed 0
  // give two parts, 3 saved and 2 waiting.
  const std::pair<std::int64_t, const char*> parts[] = {
      {delivered, "saved"}, {queued + processing, "waiting"}, {failed, "failed"}};
  std::string text;
  for (const auto& [count, label] : parts) {
    if (count <= 0) continue;
    // Added only before a later part, so skipped zero counts leave no stray separator.
    if (!text.empty()) text += " \u00B7 ";
    text += std::to_string(count) + " " + label;
  }
  return text.empty() ? "Nothing saved yet." : text;
}

nlohmann::json toJSON(const QueueStatus& status) {
  nlohmann::json object = {{"queued", status.queued},
                           {"processing", status.processing},
                           {"failed", status.failed},
                           {"delivered", status.delivered}};
  if (status.lastReceived) object["lastReceived"] = *status.lastReceived;
  return object;
}

QueueStatus queueStatusFromJSON(const nlohmann::json& object) {
  if (!object.is_object()) throw StowletError("The queue status is not a JSON object.");
  auto count = [&](const char* key) -> std::int64_t {
    const auto found = object.find(key);
    // Refuses 3.0 and "3" as well as a missing key; a negative integer passes.
    if (found == object.end() || !found->is_number_integer()) {
      throw StowletError(std::string("The queue status has no whole number for \"") + key + "\".");
    }
    return found->get<std::int64_t>();
  };
  QueueStatus status;
  status.queued = count("queued");
  status.processing = count("processing");
  status.failed = count("failed");
  status.delivered = count("delivered");
  // An explicit null counts as absent, while any other non-number throws.
  if (const auto found = object.find("lastReceived"); found != object.end() && !found->is_null()) {
    if (!found->is_number()) {
      throw StowletError("The queue status has no number for \"lastReceived\".");
    }
    status.lastReceived = found->get<double>();
  }
  return status;
}

}  // namespace stowlet
