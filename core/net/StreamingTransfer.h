// One GET through an HTTPSession, its body streamed into a file or into
// memory under a byte limit, after the caller has vetted the response head.
// run() blocks the calling thread, on which every libcurl callback runs; only
// a stop request crosses threads, and it merely wakes the transfer's poll.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "net/HTTPSession.h"

namespace stowlet {

class StreamingTransfer {
 public:
  // What happens when the body would pass the limit: fail with a message for
  // the user, or keep the first `limit` bytes and end the transfer there.
  class Overflow {
   public:
    static Overflow fail(std::string message) { return Overflow(std::move(message)); }
    static Overflow truncate() { return Overflow(std::nullopt); }
    bool truncates() const { return !message_; }
    const std::string& message() const { return *message_; }

   private:
    explicit Overflow(std::optional<std::string> message) : message_(std::move(message)) {}
    std::optional<std::string> message_;
  };

  struct Result {
    HTTPResponse response;
    // The body in memory mode; empty with a destination file.
    std::string data;
    // Body bytes accepted.
    std::int64_t count = 0;
  };

  // Vets the final response head before any body byte is kept; throws to
  // refuse it, and that exception ends the transfer.
  using Validate = std::function<void(const HTTPResponse&)>;

  // Requests `request.url` and follows redirects the session's redirect
  // policy admits, up to its maximum; a refused redirect's response is the
  // final one. With `destination` the body goes to that file (created empty
  // first), else into memory. Returns once; throws the validation error, the
  // overflow's StowletError, CancellationError when `stop` is requested,
  // NetworkError, or the file system's error.
  static Result run(const HTTPSession& session, const HTTPRequest& request, std::int64_t limit,
                    Overflow overflow, const std::optional<std::filesystem::path>& destination,
                    const Validate& validate, std::stop_token stop = {});

  StreamingTransfer(const StreamingTransfer&) = delete;
  StreamingTransfer& operator=(const StreamingTransfer&) = delete;

 private:
  using Clock = std::chrono::steady_clock;

  StreamingTransfer(const HTTPSession& session, std::int64_t limit, Overflow overflow, int file,
                    const Validate& validate, std::stop_token stop);

  static std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user);
  static std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* user);
  bool headerLine(std::string_view line);
  bool headEnded();
  bool body(const char* bytes, std::size_t size);
  bool writeAll(const char* bytes, std::size_t size);

  // How one hop's polling ended.
  struct HopEnd {
    CURLcode result = CURLE_OK;
    bool timedOut = false;
  };
  // Drives the easy handle in `multi` until its transfer ends, the stop is
  // requested, the head or idle timeout of the hop passes, or `deadline`.
  HopEnd pollHop(CURLM* multi, const HTTPRequest& request, Clock::time_point hopStart,
                 Clock::time_point deadline);

  const HTTPSession& session_;
  const std::int64_t limit_;
  const Overflow overflow_;
  const int file_;  // -1 in memory mode; owned by run()
  const Validate& validate_;
  const std::stop_token stop_;

  // State of the whole transfer.
  std::string data_;
  std::int64_t count_ = 0;
  std::optional<HTTPResponse> response_;
  std::exception_ptr failure_;
  bool truncated_ = false;
  bool cancelled_ = false;
  Clock::time_point lastActivity_;

  // State of one request of the redirect chain, made anew for each.
  struct Hop {
    std::string url;
    long status = 0;
    std::string contentType;
    std::int64_t contentLength = -1;
    std::optional<std::string> location;
    bool headDone = false;
    std::optional<std::string> redirectTarget;
    std::string retryAfter;
    // The host refused for now (429 or 503) and the session paces its
    // hosts: the hop ends at once and the transfer throws RateLimitedError.
    bool refused = false;
  };
  Hop hop_;
};

}  // namespace stowlet
