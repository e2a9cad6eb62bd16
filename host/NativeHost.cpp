#include "NativeHost.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "browser/NativeHostInstaller.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

nlohmann::json failure(const std::string& description) {
  return {{"ok", false}, {"error", description}};
}

}  // namespace

NativeHost::NativeHost(int input, int output, int error)
    : input_(input), output_(output), error_(error) {}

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
        respond(failure(error.what()));
      }
    }
    return 0;
  } catch (const std::exception& error) {
    reportFatal(error.what());
    return 1;
  }
}

std::optional<std::string> NativeHost::readExactly(std::int64_t count) {
  if (count <= 0) return std::string();
  // Callers bound `count` (a frame is at most kMaxMessage), so the block is
  // allocated whole and each read asks only for what is still missing.
  std::string block(static_cast<std::size_t>(count), '\0');
  std::size_t held = 0;
  while (held < block.size()) {
    const ssize_t n = ::read(input_, block.data() + held, block.size() - held);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "Could not read the native message");
    }
    if (n == 0) {
      if (held == 0) return std::nullopt;
      throw StowletError("Truncated native message.");
    }
    held += static_cast<std::size_t>(n);
  }
  return block;
}

std::optional<std::string> NativeHost::readMessage() {
  const auto header = readExactly(4);
  if (!header) return std::nullopt;
  std::uint32_t length = 0;
  std::memcpy(&length, header->data(), sizeof length);
  if (length == 0 || length > kMaxMessage) {
    throw StowletError("Native capture message is too large.");
  }
  auto body = readExactly(length);
  if (!body) throw StowletError("Empty native message.");
  return body;
}

void NativeHost::respond(const nlohmann::json& response) {
  // nlohmann::json keeps object keys in a std::map, so every level is sorted.
  // Bytes that are not UTF-8 (a parser's description may quote the input)
  // become U+FFFD rather than making the answer impossible to send.
  const std::string text = response.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kMaxMessage) throw StowletError("Response too large.");
  const auto length = static_cast<std::uint32_t>(text.size());
  char header[sizeof length];
  std::memcpy(header, &length, sizeof length);
  writeAll(header, sizeof header);
  writeAll(text.data(), text.size());
}

void NativeHost::writeAll(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(output_, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "Could not write the native message");
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

void NativeHost::reportFatal(const std::string& description) noexcept {
  const std::string line = description + "\n";
  const char* bytes = line.data();
  std::size_t count = line.size();
  while (count > 0) {
    const ssize_t n = ::write(error_, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

nlohmann::json NativeHost::answer(CaptureInbox& inbox, const std::string& body) {
  try {
    return handle(inbox, body);
  } catch (const std::exception& error) {
    return failure(error.what());
  }
}

}  // namespace stowlet
