/*
 * Runs one GET on a libcurl easy handle inside a multi handle, following redirects itself so that
 * each target passes the session's policy and takes its turn with the pacer. run() sets up the
 * file, handles and callbacks once, then loops over hops; pollHop() drives libcurl, which calls
 * back into headerLine() and body(). headEnded() decides whether a response is a rate refusal, a
 * redirect or the final one, and only a final head opens the way for body bytes. Callbacks stop a
 * transfer by returning false after recording the reason in a member, so run() reads those members
 * before it trusts libcurl's own result code.
 */
#include "net/StreamingTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "files/PosixFile.h"
#include "net/CurlHandles.h"
#include "net/HostPacer.h"
#include "net/WebAddress.h"
#include "support/FileDescriptor.h"
#include "support/NumberText.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace stowlet {
namespace {

constexpr const char* kCannotPrepare = "Could not prepare the download.";
constexpr const char* kNoResponse = "The download ended without a response.";
constexpr const char* kPrivate = "Private network addresses are not downloaded.";

// Keeps an easy handle in a multi handle for one hop; removing it aborts a
// transfer that is still running.
class MultiMembership {
 public:
  // When adding fails, the constructor throws and the destructor does not run, so a handle that
  // never joined is not removed.
  MultiMembership(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    if (CURLMcode code = curl().multi_add_handle(multi, easy); code != CURLM_OK) {
      throw NetworkError(CURLE_FAILED_INIT, curl().multi_strerror(code));
    }
  }
  ~MultiMembership() { curl().multi_remove_handle(multi_, easy_); }
  MultiMembership(const MultiMembership&) = delete;
  MultiMembership& operator=(const MultiMembership&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

// Drops the parameters and normalizes the case: "Text/HTML; charset=utf-8" gives "text/html".
// Without a semicolon, find() returns npos and the whole value is kept.
std::string mimeTypeOf(std::string_view contentType) {
  return asciiLowercased(asciiTrimmed(contentType.substr(0, contentType.find(';'))));
}

// Other 3xx codes, such as 300 and 304, are taken as final responses even when they carry a
// Location.
bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "HTTP/1.1 404 Not Found" gives 404. A line without a space or without a readable number gives 0,
// which matches no status tested later.
long statusOf(std::string_view statusLine) {
  std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view rest = statusLine.substr(space + 1);
  // The three digits of the code; the reason phrase after them is free text.
  return static_cast<long>(parseInteger(rest.substr(0, 3), IntegerSign::refused).value_or(0));
}

// A length that cannot be read becomes -1, the same value as a head without the field.
std::int64_t lengthOf(std::string_view value) {
  return parseInteger(value, IntegerSign::refused).value_or(-1);
}

}  // namespace

// The session and the validator are held by reference, so both must outlive the transfer; run()
// keeps them alive for the whole call.
StreamingTransfer::StreamingTransfer(const HTTPSession& session, std::int64_t limit,
                                     Overflow overflow, int file, const Validate& validate,
                                     std::stop_token stop)
    : session_(session),
      limit_(limit),
      overflow_(std::move(overflow)),
      file_(file),
      validate_(validate),
      stop_(std::move(stop)) {}

StreamingTransfer::Result StreamingTransfer::run(
    const HTTPSession& session, const HTTPRequest& request, std::int64_t limit, Overflow overflow,
    const std::optional<std::filesystem::path>& destination, const Validate& validate,
    std::stop_token stop) {
  FileDescriptor file;
  if (destination) {
    // Renamed into the library once complete: its owner's alone.
    // Emptied only when it holds something: ext4 marks a file truncated
    // by its opener (O_TRUNC of an existing file, even an empty one, such
    // as the staging file made just before) and then writes all of it back
    // when it is closed, on this thread: 45 ms of a 200 MB download.
    file.reset(::open(destination->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    struct stat status {};
    // The mode given to open() applies only to a file it creates, so fchmod() also narrows one
    // that already existed.
    if (!file || ::fchmod(file.get(), 0600) != 0 || ::fstat(file.get(), &status) != 0 ||
        (status.st_size != 0 && ::ftruncate(file.get(), 0) != 0)) {
      throw StowletError(kCannotPrepare);
    }
  }
  StreamingTransfer transfer(session, limit, std::move(overflow), file.get(), validate, stop);

  EasyHandle easy(curl().easy_init());
  MultiHandle multi(curl().multi_init());
  if (!easy || !multi)
    throw NetworkError(CURLE_FAILED_INIT, curl().easy_strerror(CURLE_FAILED_INIT));
  SocketGuard guard;
  session.configure(easy.get(), guard);
  char errorText[CURL_ERROR_SIZE] = {};
  curl().easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorText);
  // These options stay on the easy handle across hops; the loop below sets only the URL and the
  // time limit anew. The callbacks get the address of `transfer`, which therefore has to stay in
  // place until the last hop is over.
  curl().easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &StreamingTransfer::onHeader);
  curl().easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);
  curl().easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &StreamingTransfer::onBody);
  curl().easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);

  // Declared after the multi handle, so it is gone before the handle is.
  std::stop_callback wake(stop, [m = multi.get()] { curl().multi_wakeup(m); });

  // One deadline covers the whole redirect chain, so a chain of slow hops cannot extend it.
  const auto deadline = Clock::now() + HTTPSession::resourceTimeout;
  std::string url = request.url;
  CURLcode result = CURLE_OK;
  bool timedOut = false;
  for (int hop = 0;; ++hop) {
    // A fresh Hop keeps the last response's status, Location and headDone from leaking into this
    // one. Body, count and response belong to the whole transfer and are still untouched here,
    // because a followed redirect stores none of them.
    transfer.hop_ = Hop();
    transfer.hop_.url = url;
    // The previous hop was aborted on purpose and may have left a message, which must not explain
    // a later error.
    errorText[0] = '\0';

    const auto hopStart = Clock::now();
    transfer.lastActivity_ = hopStart;
    curl().easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // Gives the hop what is left of the shared deadline. The floor of 1 ms matters because libcurl
    // reads 0 as no timeout at all.
    curl().easy_setopt(
        easy.get(), CURLOPT_TIMEOUT_MS,
        static_cast<long>(std::max<std::int64_t>(
            1,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - hopStart).count())));
    // Each hop is one request to its host, and waits its turn there.
    HostPacer* const pacer = session.pacer();
    const std::string host = pacer ? pacedHost(url) : std::string();
    if (pacer) pacer->begin(host, stop);
    // Destruction order matters in this lambda: `membership` goes first and detaches the transfer,
    // then `turn` reports to the pacer. Turn holds a reference to hop_, so it passes on the status
    // and Retry-After as they stand after polling, and it does so even when pollHop() throws.
    const HopEnd end = [&] {
      struct Turn {
        HostPacer* pacer;
        const std::string& host;
        const Hop& hop;
        ~Turn() {
          if (pacer) pacer->end(host, hop.status, hop.retryAfter);
        }
      } turn{pacer, host, transfer.hop_};
      const MultiMembership membership(multi.get(), easy.get());
      return transfer.pollHop(multi.get(), request, hopStart, deadline);
    }();
    // `pacer` is not null here, since headEnded() sets `refused` only for a session that has one.
    // The time is asked for after end() has passed on the host's Retry-After.
    if (transfer.hop_.refused) throw RateLimitedError(host, pacer->readyAt(host));
    result = end.result;
    timedOut = end.timedOut;
    // Tested before `result`, because headEnded() aborts a redirect hop and libcurl reports that
    // as an error. A failure, a stop or a timeout takes precedence over going on.
    if (transfer.hop_.redirectTarget && !transfer.failure_ && !transfer.cancelled_ && !timedOut) {
      // `hop` counts from 0, so a maximum of 3 would allow four requests, and a redirect answered
      // to the fourth would throw.
      if (hop == RedirectPolicy::maximumHops) {
        throw NetworkError(CURLE_TOO_MANY_REDIRECTS,
                           curl().easy_strerror(CURLE_TOO_MANY_REDIRECTS));
      }
      url = *transfer.hop_.redirectTarget;
      continue;
    }
    break;
  }

  // Comes first because a callback that fails also makes libcurl report a write error, which would
  // hide the real cause.
  if (transfer.failure_) std::rethrow_exception(transfer.failure_);
  if (result != CURLE_OK || transfer.cancelled_ || timedOut) {
    // Truncation ends the transfer on purpose: the kept part is the result.
    if (transfer.truncated_ && transfer.response_) {
      return Result{std::move(*transfer.response_), std::move(transfer.data_), transfer.count_};
    }
    // The stop may have been noticed by a callback or pollHop(), or have arrived while libcurl was
    // failing for another reason; both count as cancellation. A stop that comes after a complete
    // transfer does not discard its result.
    if (transfer.cancelled_ || stop.stop_requested()) throw CancellationError();
    // Either clock may run out first: the limits kept by pollHop() or the CURLOPT_TIMEOUT_MS set
    // for the hop.
    if (timedOut || result == CURLE_OPERATION_TIMEDOUT) {
      throw NetworkError(CURLE_OPERATION_TIMEDOUT, curl().easy_strerror(CURLE_OPERATION_TIMEDOUT));
    }
    // Checked before the general error, so the user reads the reason rather than libcurl's account
    // of the failed connection.
    if (guard.refused) throw StowletError(kPrivate);
    throw NetworkError(
        result, errorText[0] != '\0' ? std::string(errorText) : curl().easy_strerror(result));
  }
  // libcurl can finish without an error although no final head was accepted.
  if (!transfer.response_) throw StowletError(kNoResponse);
  return Result{std::move(*transfer.response_), std::move(transfer.data_), transfer.count_};
}

StreamingTransfer::HopEnd StreamingTransfer::pollHop(CURLM* multi, const HTTPRequest& request,
                                                     Clock::time_point hopStart,
                                                     Clock::time_point deadline) {
  HopEnd end;
  for (;;) {
    // `end` still says CURLE_OK here; cancelled_ is what tells run() that the hop did not finish.
    if (stop_.stop_requested()) {
      cancelled_ = true;
      return end;
    }
    int running = 0;
    if (CURLMcode code = curl().multi_perform(multi, &running); code != CURLM_OK) {
      throw NetworkError(CURLE_FAILED_INIT, curl().multi_strerror(code));
    }
    // The multi handle holds a single easy handle, so no running transfer means this hop is over,
    // and the DONE message carries its result.
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* message = curl().multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) end.result = message->data.result;
      }
      return end;
    }
    // Two limits apply in turn. Until the final head is complete, request.timeout counts from
    // hopStart, however many header lines trickle in. After that, idleTimeout counts from the last
    // callback, so a long body may go on as long as bytes keep arriving. The overall deadline caps
    // both.
    const auto now = Clock::now();
    auto limitTime =
        hop_.headDone ? lastActivity_ + HTTPSession::idleTimeout : hopStart + request.timeout;
    limitTime = std::min(limitTime, deadline);
    if (now >= limitTime) {
      end.timedOut = true;
      return end;
    }
    // The cast rounds down, so one is added to wake after the limit and not just before it: 12.7
    // ms left gives 13, and 0.4 ms gives 1 instead of a busy loop of zero waits.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(limitTime - now).count() + 1;
    // Returns early on socket activity or on the wakeup sent by the stop callback. The cap of 1000
    // ms keeps the value within int and has the limits checked again at least about once a second.
    curl().multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<std::int64_t>(wait, 1, 1000)),
                      nullptr);
  }
}

std::size_t StreamingTransfer::onHeader(char* buffer, std::size_t size, std::size_t count,
                                        void* user) {
  auto* transfer = static_cast<StreamingTransfer*>(user);
  // No exception may cross libcurl's C frames: it becomes the failure.
  try {
    // Returning a count other than the one offered tells libcurl to abort the transfer.
    return transfer->headerLine(std::string_view(buffer, size * count)) ? size * count : 0;
  } catch (...) {
    // The first failure is kept, since a later one may only be its consequence.
    if (!transfer->failure_) transfer->failure_ = std::current_exception();
    return 0;
  }
}

std::size_t StreamingTransfer::onBody(char* buffer, std::size_t size, std::size_t count,
                                      void* user) {
  auto* transfer = static_cast<StreamingTransfer*>(user);
  try {
    return transfer->body(buffer, size * count) ? size * count : 0;
  } catch (...) {
    if (!transfer->failure_) transfer->failure_ = std::current_exception();
    return 0;
  }
}

bool StreamingTransfer::headerLine(std::string_view line) {
  lastActivity_ = Clock::now();
  if (stop_.stop_requested()) {
    cancelled_ = true;
    return false;
  }
  if (hop_.headDone) return true;  // trailers of a chunked body
  // A status line starts a new head. Fields of an interim response before it are cleared, so they
  // cannot be taken for those of the final one.
  if (startsWith(line, "http/", true)) {
    hop_.status = statusOf(line);
    hop_.contentType.clear();
    hop_.contentLength = -1;
    hop_.location.reset();
    hop_.retryAfter.clear();
    return true;
  }
  // The line arrives with its line ending. The blank line that closes a head trims to nothing.
  std::string_view content = asciiTrimmed(line);
  if (content.empty()) return headEnded();
  std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return true;
  std::string name = asciiLowercased(asciiTrimmed(content.substr(0, colon)));
  std::string_view value = asciiTrimmed(content.substr(colon + 1));
  if (name == "content-type") {
    hop_.contentType = value;
  } else if (name == "content-length") {
    hop_.contentLength = lengthOf(value);
  } else if (name == "location") {
    hop_.location = std::string(value);
  } else if (name == "retry-after") {
    hop_.retryAfter = std::string(value);
  }
  return true;
}

bool StreamingTransfer::headEnded() {
  if (hop_.status >= 100 && hop_.status < 200)
    return true;  // an interim head; the final one follows
  // Without a pacer, a 429 or 503 goes on as an ordinary response and is left to the validator.
  if ((hop_.status == 429 || hop_.status == 503) && session_.pacer()) {
    hop_.refused = true;
    return false;
  }
  HTTPResponse response{hop_.url, hop_.status, mimeTypeOf(hop_.contentType), hop_.contentLength};
  // A redirect without a Location, with one that does not resolve, or with a target the policy
  // refuses falls through and becomes the final response. A relative Location is resolved against
  // this hop's URL, not the first request's.
  if (isRedirect(hop_.status) && hop_.location) {
    auto target = WebAddress::resolve(*hop_.location, hop_.url);
    if (target && session_.redirectPolicy().allows(*target)) {
      hop_.redirectTarget = std::move(target);
      return false;  // ends this hop; the next request goes to the target
    }
  }
  // From here on body() keeps bytes and headerLine() ignores lines.
  hop_.headDone = true;
  response_ = response;
  try {
    validate_(response);
  } catch (...) {
    failure_ = std::current_exception();
    return false;
  }
  return true;
}

bool StreamingTransfer::body(const char* bytes, std::size_t size) {
  lastActivity_ = Clock::now();
  if (stop_.stop_requested()) {
    cancelled_ = true;
    return false;
  }
  if (!hop_.headDone) return true;
  if (failure_ || truncated_) return false;
  std::size_t keep = size;
  // With a limit of 100 and 90 bytes counted, a chunk of 20 passes it and 10 bytes are kept. A
  // chunk of 10 lands exactly on the limit and counts as a complete body, not a truncated one.
  if (count_ + static_cast<std::int64_t>(size) > limit_) {
    if (!overflow_.truncates()) {
      failure_ = std::make_exception_ptr(StowletError(overflow_.message()));
      return false;
    }
    // The comparison keeps a negative difference from turning into a huge unsigned size.
    keep = limit_ > count_ ? static_cast<std::size_t>(limit_ - count_) : 0;
    truncated_ = true;
  }
  if (keep > 0) {
    if (file_ >= 0) {
      if (!writeAll(bytes, keep)) return false;
    } else {
      data_.append(bytes, keep);
    }
  }
  // Counted only after the bytes were stored, so a failed write does not raise the count.
  // Returning false after a truncation ends the transfer.
  count_ += static_cast<std::int64_t>(keep);
  return !truncated_;
}

bool StreamingTransfer::writeAll(const char* bytes, std::size_t size) {
  // The qualified name is needed: inside the class, plain writeAll would find this member. A
  // nonzero return is the error number.
  if (const int error = stowlet::writeAll(file_, bytes, size)) {
    failure_ = std::make_exception_ptr(
        std::system_error(error, std::generic_category(), "Could not write the download"));
    return false;
  }
  return true;
}

}  // namespace stowlet
