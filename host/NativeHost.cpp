#include "NativeHost.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include <nlohmann/json.hpp>

#include "browser/NativeHostInstaller.h"
#include "database/CaptureInbox.h"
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
  try {
    LibraryStore store(LibraryPaths::defaultRoot());
    CaptureInbox inbox(store);
    while (const auto body = readMessage()) {
      const nlohmann::json reply = answer(inbox, *body);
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

void NativeHost::reportFatal(const std::string& description) noexcept {
  const std::string line = description + "\n";
  // A failure leaves nowhere to report to.
  stowlet::writeAll(error_, line.data(), line.size());
}

nlohmann::json NativeHost::answer(CaptureInbox& inbox, const std::string& body) {
  try {
    return handle(inbox, body);
  } catch (const std::exception& error) {
    return failure(errorSentence(error));
  }
}

}  // namespace stowlet
