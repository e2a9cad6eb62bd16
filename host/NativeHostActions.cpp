// The actions of the host: ping, capture and receipt, and the read-only
// collections and failure that later extensions ask for (an older host
// answers them "Unsupported native action.", which the extension expects).
#include <nlohmann/json.hpp>

#include "NativeHost.h"
#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "library/CollectionEdits.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr std::size_t kMaxRequestID = 128;
constexpr const char* kBeingPrepared =
    "The library is being prepared for this version of Stowlet. The capture is kept and sent "
    "again shortly.";

}  // namespace

nlohmann::json NativeHost::handle(LibraryStore& store, CaptureInbox& inbox,
                                  const std::string& body) {
  const nlohmann::json message = parseMessage(body);
  if (!message.is_object()) throw StowletError("Invalid native message.");
  const auto action = message.find("action");
  if (action == message.end() || !action->is_string()) {
    throw StowletError("Invalid native message.");
  }
  const auto& name = action->get_ref<const std::string&>();

  if (name == "ping") {
    return {{"ok", true}, {"version", 1}, {"status", toJSON(inbox.queueStatus())}};
  }

  if (name == "capture") {
    const auto payload = message.find("payload");
    if (payload == message.end() || !payload->is_object()) {
      throw StowletError("Capture payload is missing.");
    }
    const auto capture = payload->get<CapturePayload>();
    const bool duplicateItem = inbox.captureExists(capture);
    bool inserted = false;
    try {
      inserted = inbox.enqueue(capture);
    } catch (const StowletError&) {
      // Each index of a large library's preparation holds the write lock
      // while it is built; past the inbox's patience the browser is told so,
      // and keeps the capture to send again, instead of a bare lock error.
      if (store.prepared()) throw;
      return {{"ok", false},
              {"error", kBeingPrepared},
              {"retry", true},
              {"requestID", capture.requestID}};
    }
    return {{"ok", true},
            {"requestID", capture.requestID},
            {"ack", "persisted"},
            {"duplicateRequest", !inserted},
            {"duplicateItem", duplicateItem},
            {"state", inbox.receipt(capture.requestID).value_or("queued")}};
  }

  if (name == "collections") {
    nlohmann::json names = nlohmann::json::array();
    for (const LibraryCollection& collection : CollectionEdits(store).collections()) {
      names.push_back(collection.name);
    }
    return {{"ok", true}, {"collections", std::move(names)}};
  }

  if (name != "receipt" && name != "failure") throw StowletError("Unsupported native action.");
  const auto requestID = message.find("requestID");
  if (requestID == message.end() || !requestID->is_string() ||
      exceedsGraphemes(requestID->get_ref<const std::string&>(), kMaxRequestID)) {
    throw StowletError("Unsupported native action.");
  }
  const auto& id = requestID->get_ref<const std::string&>();

  if (name == "failure") {
    // Why the processor could not file the capture, when it could not.
    std::string error;
    for (const CaptureFailure& failure : inbox.failures()) {
      if (failure.requestID == id) error = failure.error.value_or("");
    }
    return {{"ok", true}, {"requestID", id}, {"error", error}};
  }

  const std::string state = inbox.receipt(id).value_or("unknown");
  return {{"ok", true},
          {"requestID", id},
          {"state", state},
          {"result", inbox.receiptResult(id).value_or("")}};
}

}  // namespace stowlet
