// The board's front for connections: one thread waits on every open
// connection at once (epoll) and reads request heads within their bounds,
// so that a slow or hostile client holds a few kilobytes and no thread. A
// worker is given a connection only once its head is whole, answers that
// one request and gives the connection back to wait for the next.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "board/RequestHead.h"
#include "support/FileDescriptor.h"

namespace stowlet {

struct FrontLimits {
  HeadLimits head;
  // From a request's first byte to its whole head; then 408. A new
  // connection that sends nothing is closed, unanswered, after as long.
  std::chrono::milliseconds headTime{10'000};
  // Between requests on one connection; then it is closed, unanswered.
  std::chrono::milliseconds idleTime{5'000};
  // Open at once (every client is 127.0.0.1, so this is the one share);
  // then 503. Lowered to what the descriptor limit allows.
  std::size_t connections = 16'384;
  // Threads answering requests; 0 for one per processor, 8 at least.
  std::size_t workers = 0;
};

// A connection with a whole request head at the front of `received`.
struct ReadyConnection {
  FileDescriptor socket;  // non-blocking
  std::string received;   // the head, and whatever came after it
  std::size_t headLength = 0;
  std::size_t served = 0;  // requests answered on it before this one
};

class ConnectionFront {
 public:
  // Answers the request at the front of the connection, on a worker thread,
  // leaving in `received` what came after it; true when the connection
  // stays open for another request.
  using Serve = std::function<bool(ReadyConnection&)>;

  // `listening`: a bound, listening socket, which the front makes
  // non-blocking.
  ConnectionFront(FileDescriptor listening, const FrontLimits& limits, Serve serve);
  ~ConnectionFront();
  ConnectionFront(const ConnectionFront&) = delete;
  ConnectionFront& operator=(const ConnectionFront&) = delete;

  void start();
  // Stops accepting, lets the requests being answered finish and closes
  // every connection. Also done by the destructor.
  void stop();

  std::size_t connectionBound() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace stowlet
