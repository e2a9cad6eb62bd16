#include "NativeHost.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "browser/NativeHostInstaller.h"
#include "database/CaptureInbox.h"
#include "database/LibraryPreparation.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "support/ErrorSentence.h"

namespace stowlet {

int NativeHost::main(int argc, const char* const* argv) {
  const auto& allowed = NativeHostInstaller::allowedOrigins();
  if (argc < 2 || std::find(allowed.begin(), allowed.end(), argv[1]) == allowed.end()) {
    reportFatal("Stowlet rejected an unrecognized extension origin.");
    return 1;
  }
  std::optional<LibraryStore> store;
  std::filesystem::path root;
  try {
    root = LibraryPaths::defaultRoot();
    // The browser waits for each answer: a large library's first preparation
    // for this version is left to the command line and the service.
    LibraryPreparation::leaveToOthers();
    store.emplace(root);
  } catch (const std::exception& error) {
    return refuseAfterFailedOpening(root, errorSentence(error));
  }
  try {
    CaptureInbox inbox(*store);
    while (const auto body = readMessage()) {
      const nlohmann::json reply = answer(*store, inbox, *body);
      try {
        respond(reply);
      } catch (const std::exception& error) {
        // A failed error answer leaves nothing to tell the extension with.
        if (reply.at("ok") == false) throw;
        respond(failure(errorSentence(error)));
      }
    }
    return 0;
  } catch (const std::exception& error) {
    reportFatal(errorSentence(error));
    return 1;
  }
}

// The browser waits for an answer to the message it sent: without one, the
// extension can only say that the helper stopped. The cause, with the
// library's path, lets the user mend it; the run still ends with status 1.
int NativeHost::refuseAfterFailedOpening(const std::filesystem::path& root,
                                         const std::string& cause) noexcept {
  const std::string where = root.string();
  const std::string description =
      where.empty() || cause.find(where) != std::string::npos
          ? "The library could not be opened. " + cause
          : "The library at " + where + " could not be opened. " + cause;
  try {
    if (readMessage()) {
      // The message itself was not refused: "retry" tells the extension to
      // keep it and send it again once the library opens.
      nlohmann::json reply = failure(description);
      reply["retry"] = true;
      respond(reply);
    }
  } catch (const std::exception&) {
    // A message that cannot be read or answered leaves the line on standard
    // error as the only report.
  }
  reportFatal(description);
  return 1;
}

void NativeHost::reportFatal(const std::string& description) noexcept {
  const std::string line = description + "\n";
  // A failure leaves nowhere to report to.
  stowlet::writeAll(error_, line.data(), line.size());
}

nlohmann::json NativeHost::answer(LibraryStore& store, CaptureInbox& inbox,
                                  const std::string& body) {
  try {
    return handle(store, inbox, body);
  } catch (const std::exception& error) {
    return failure(errorSentence(error));
  }
}

}  // namespace stowlet
