// The host's standard input, whatever bytes arrive: frames are read as the
// host reads them, each body parsed as a message and its payload decoded by
// both capture decoders. Every error answer must be sendable.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "NativeHost.h"
#include "capture/CapturePayload.h"
#include "capture/JSONCoding.h"
#include "support/StowletError.h"

namespace {

using stowlet::CapturePayload;
using stowlet::NativeHost;

// The payload as the host decodes it (from the parsed tree) and as the
// processor decodes an inbox row (from text): both agree.
void decodePayload(const nlohmann::json& payload) {
  std::optional<CapturePayload> fromTree, fromText;
  try {
    fromTree = payload.get<CapturePayload>();
  } catch (const stowlet::DecodingError&) {
  }
  try {
    fromText = stowlet::decodeCapturePayload(payload.dump());
  } catch (const stowlet::DecodingError&) {
  }
  FUZZ_CHECK(fromTree.has_value() == fromText.has_value());
  if (!fromTree) return;
  FUZZ_CHECK(*fromTree == *fromText);
  // What the inbox stores decodes to the same capture.
  FUZZ_CHECK(stowlet::decodeCapturePayload(stowlet::encodeJSON(*fromTree)) == *fromTree);
}

void handle(const std::string& body) {
  const nlohmann::json message = NativeHost::parseMessage(body);
  if (!message.is_object()) return;
  const auto payload = message.find("payload");
  if (payload != message.end() && payload->is_object()) decodePayload(*payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int input = memfd_create("stdin", MFD_CLOEXEC);
  const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  FUZZ_CHECK(input >= 0 && output >= 0);
  FUZZ_CHECK(write(input, data, size) == static_cast<ssize_t>(size));
  lseek(input, 0, SEEK_SET);
  NativeHost host(input, output, output);
  try {
    while (const std::optional<std::string> body = host.readMessage()) {
      try {
        handle(*body);
      } catch (const std::exception& error) {
        // An error answer always fits into a frame.
        try {
          host.respond(NativeHost::failure(error.what()));
        } catch (...) {
          FUZZ_CHECK(!"an error answer could not be sent");
        }
      }
    }
  } catch (const stowlet::StowletError&) {
    // A framing failure ends the host's run.
  }
  close(input);
  close(output);
  return 0;
}
