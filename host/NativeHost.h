// The browser's native-messaging host: checks the caller's origin, opens the
// library and answers one framed message at a time until the input ends.
// Borrows its three descriptors; one thread drives it from start to end.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace stowlet {

class CaptureInbox;
class LibraryStore;

class NativeHost {
 public:
  // Both directions: at most this many bytes of JSON per message.
  static constexpr std::uint32_t kMaxMessage = 1000000;

  NativeHost(int input = STDIN_FILENO, int output = STDOUT_FILENO, int error = STDERR_FILENO);

  // The whole run: `argv[1]` is the caller's origin. Returns the exit status,
  // 0 when the input ended between messages, 1 after a rejected origin or a
  // fatal failure (whose description went to the error descriptor). A
  // library that cannot be opened still answers the first waiting message
  // with "ok" false, the cause and "retry" true before the run ends.
  int main(int argc, const char* const* argv);

  // Exactly `count` bytes of input: absent when the input ended before the
  // first of them, "Truncated native message." when it ended later. A count
  // of zero or less reads nothing. Read errors pass through.
  std::optional<std::string> readExactly(std::int64_t count);

  // The body of the next incoming frame; absent when the input ended between
  // frames. Throws StowletError for a refused length or a cut-short frame.
  std::optional<std::string> readMessage();

  // Writes `response` as one frame: compact JSON with the keys of every object
  // in ascending order, straight to the output descriptor. Throws
  // "Response too large." (writing nothing) or the write error.
  void respond(const nlohmann::json& response);

  // The answer to one message body; every failure of the message becomes an
  // answer with "ok" false.
  static nlohmann::json answer(LibraryStore& store, CaptureInbox& inbox, const std::string& body);

  // A message body as JSON: an object or an array. Anything else, a bare
  // number, string or literal included, throws the parser's description.
  static nlohmann::json parseMessage(const std::string& body);

  // The answer to a failed message: "ok" false and the failure's
  // description, cut to at most 1,024 bytes so that it can always be sent.
  static nlohmann::json failure(const std::string& description);

 private:
  static nlohmann::json handle(LibraryStore& store, CaptureInbox& inbox, const std::string& body);
  static nlohmann::json snapshotAction(LibraryStore& store, const std::string& name,
                                       const nlohmann::json& message);
  void writeAll(const char* bytes, std::size_t count);
  void reportFatal(const std::string& description) noexcept;
  int refuseAfterFailedOpening(const std::filesystem::path& root,
                               const std::string& cause) noexcept;

  int input_;
  int output_;
  int error_;
};

}  // namespace stowlet
