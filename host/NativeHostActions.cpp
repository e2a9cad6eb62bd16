// The actions of the host: ping, capture and receipt, and the read-only
// collections and failure that later extensions ask for, and the snapshot
// upload in chunks (an older host answers them "Unsupported native action.",
// which the extension expects).
#include <nlohmann/json.hpp>

#include "NativeHost.h"
#include "capture/CaptureLimits.h"
#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "files/SnapshotUpload.h"
#include "library/CollectionEdits.h"
#include "support/Base64URL.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr std::size_t kMaxRequestID = 128;
constexpr const char* kBeingPrepared =
    "The library is being prepared for this version of Stowlet. The capture is kept and sent "
    "again shortly.";

}  // namespace

// A snapshot in chunks: begun with its sizes, each chunk written durably
// before its answer, then finished; the capture names the upload after.
nlohmann::json NativeHost::snapshotAction(LibraryStore& store, const std::string& name,
                                          const nlohmann::json& message) {
  const auto text = [&](const char* key) -> const std::string& {
    const auto found = message.find(key);
    if (found == message.end() || !found->is_string()) {
      throw StowletError(std::string("The snapshot message lacks its \"") + key + "\".");
    }
    return found->get_ref<const std::string&>();
  };
  const auto integer = [&](const char* key) -> std::int64_t {
    const auto found = message.find(key);
    if (found == message.end() || !found->is_number_integer()) {
      throw StowletError(std::string("The snapshot message lacks its \"") + key + "\".");
    }
    return found->get<std::int64_t>();
  };
  const std::string& id = text("uploadID");
  if (name == "snapshotBegin") {
    UploadOutline outline;
    outline.type = text("type");
    outline.pageBytes = integer("pageBytes");
    outline.textBytes = integer("textBytes");
    const auto taken = message.find("taken");
    outline.began =
        taken != message.end() && taken->is_number() ? taken->get<double>() : store.time();
    const SnapshotUpload upload = SnapshotUpload::begin(store.paths(), id, outline);
    return {{"ok", true}, {"uploadID", upload.id()}, {"chunkBytes", limits::kSnapshotChunkBytes}};
  }
  std::optional<SnapshotUpload> upload = SnapshotUpload::open(store.paths(), id);
  if (!upload) throw StowletError("No snapshot upload has this id.");
  if (name == "snapshotChunk") {
    const std::string& part = text("part");
    if (part != "page" && part != "text") throw StowletError("A chunk is of the page or the text.");
    const std::int64_t index = integer("index");
    const std::optional<std::string> bytes = fromBase64URL(text("data"));
    if (!bytes) throw StowletError("A snapshot chunk's data is not base64url.");
    upload->writeChunk(part == "page" ? UploadPart::page : UploadPart::text, index, *bytes);
    return {{"ok", true},
            {"uploadID", upload->id()},
            {"part", part},
            {"index", index},
            {"ack", "persisted"}};
  }
  upload->finish();
  return {{"ok", true}, {"uploadID", upload->id()}, {"state", "complete"}};
}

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

  if (name == "snapshotBegin" || name == "snapshotChunk" || name == "snapshotFinish") {
    return snapshotAction(store, name, message);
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
