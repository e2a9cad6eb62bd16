// The three actions of the host: ping, capture and receipt.
#include <nlohmann/json.hpp>

#include "NativeHost.h"
#include "capture/CapturePayload.h"
#include "database/LibraryStore.h"
#include "database/QueueStatus.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr std::size_t kMaxRequestID = 128;

}  // namespace

nlohmann::json NativeHost::handle(LibraryStore& store, const std::string& body) {
  const nlohmann::json message = parseMessage(body);
  if (!message.is_object()) throw StowletError("Invalid native message.");
  const auto action = message.find("action");
  if (action == message.end() || !action->is_string()) {
    throw StowletError("Invalid native message.");
  }
  const auto& name = action->get_ref<const std::string&>();

  if (name == "ping") {
    return {{"ok", true}, {"version", 1}, {"status", toJSON(store.queueStatus())}};
  }

  if (name == "capture") {
    const auto payload = message.find("payload");
    if (payload == message.end() || !payload->is_object()) {
      throw StowletError("Capture payload is missing.");
    }
    const auto capture = payload->get<CapturePayload>();
    const bool duplicateItem = store.captureExists(capture);
    const bool inserted = store.enqueue(capture);
    return {{"ok", true},
            {"requestID", capture.requestID},
            {"ack", "persisted"},
            {"duplicateRequest", !inserted},
            {"duplicateItem", duplicateItem},
            {"state", store.receipt(capture.requestID).value_or("queued")}};
  }

  if (name == "receipt") {
    const auto requestID = message.find("requestID");
    if (requestID == message.end() || !requestID->is_string() ||
        exceedsGraphemes(requestID->get_ref<const std::string&>(), kMaxRequestID)) {
      throw StowletError("Unsupported native action.");
    }
    const auto& id = requestID->get_ref<const std::string&>();
    const std::string state = store.receipt(id).value_or("unknown");
    return {{"ok", true},
            {"requestID", id},
            {"state", state},
            {"result", store.receiptResult(id).value_or("")}};
  }

  throw StowletError("Unsupported native action.");
}

}  // namespace stowlet
