#include "board/ConnectionFront.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/Mutex.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors kept free of connections for the library's database and the
// files being sent.
constexpr std::size_t kDescriptorReserve = 128;
// How long a refused connection is read (and what it sends thrown away)
// after its answer, so that closing with unread bytes does not reset the
// connection before the client has read why.
constexpr auto kLinger = std::chrono::milliseconds(1000);
// Connections at most lingering at once; past that they close at once.
constexpr std::size_t kLingerBound = 1024;
constexpr auto kSweepEvery = std::chrono::milliseconds(50);

std::string answer(int status, const char* reason, const char* sentence) {
  const std::string body = std::string("{\"error\":\"") + sentence + "\"}";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: "
         "nosniff\r\n\r\n" +
         body;
}

const std::string& tooSlow() {
  static const std::string text = answer(408, "Request Timeout", "The request came too slowly.");
  return text;
}
const std::string& tooLarge() {
  static const std::string text =
      answer(431, "Request Header Fields Too Large", "The request's headers are too large.");
  return text;
}
const std::string& lineTooLong() {
  static const std::string text = answer(414, "URI Too Long", "The request's address is too long.");
  return text;
}
const std::string& tooMany() {
  static const std::string text =
      answer(503, "Service Unavailable", "The board has too many connections open; try again.");
  return text;
}

std::size_t descriptorRoom() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  const auto room = static_cast<std::size_t>(limit.rlim_cur);
  return room > 2 * kDescriptorReserve ? room - kDescriptorReserve : room / 2;
}

// A connection the front waits on.
struct Waiting {
  FileDescriptor socket;
  std::string received;
  Clock::time_point deadline;
  std::size_t served = 0;
  // Nothing of its (next) request has come yet: a browser may open a
  // connection ahead of need, or keep one between requests.
  bool idle = true;
  // Answered with a refusal; what comes is read and dropped until it ends.
  bool lingering = false;
};

}  // namespace

struct ConnectionFront::State {
  FrontLimits limits;
  Serve serve;
  std::size_t bound = 0;
  FileDescriptor listening;
  FileDescriptor epoll;
  FileDescriptor wake;
  // Held so that a connection can still be accepted and told "503" when
  // the process runs out of descriptors.
  FileDescriptor spare;

  // The front thread's alone.
  std::unordered_map<int, Waiting> waiting;
  std::size_t lingering = 0;
  Clock::time_point lastSweep;

  // Connections open and not lingering, wherever they are.
  std::atomic<std::size_t> open = 0;
  std::atomic<bool> stopping = false;

  Mutex lock;
  std::condition_variable work;  // waited on with lock held
  std::deque<ReadyConnection> ready GUARDED_BY(lock);
  std::vector<ReadyConnection> returned GUARDED_BY(lock);

  std::thread front;
  std::vector<std::thread> workers;

  void watch(int fd) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &event);
  }

  void forget(int fd) { ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, fd, nullptr); }

  void signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake.get(), &one, sizeof one);
  }

  // Sends `text` as far as the socket takes it now, and lingers.
  void refuse(Waiting& connection, const std::string& text, bool counted) {
    [[maybe_unused]] const ssize_t sent =
        ::send(connection.socket.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.socket.get(), SHUT_WR);
    if (counted) --open;
    connection.received.clear();
    connection.received.shrink_to_fit();
    connection.lingering = true;
    connection.deadline = Clock::now() + kLinger;
    ++lingering;
  }

  void close(int fd) {
    const auto found = waiting.find(fd);
    if (found == waiting.end()) return;
    forget(fd);
    if (found->second.lingering) {
      --lingering;
    } else {
      --open;
    }
    waiting.erase(found);
  }

  // A newcomer the front cannot keep: told so, and closed at once when not
  // even lingering is possible.
  void turnAway(FileDescriptor socket) {
    if (lingering >= kLingerBound) {
      [[maybe_unused]] const ssize_t sent =
          ::send(socket.get(), tooMany().data(), tooMany().size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      return;
    }
    const int fd = socket.get();
    Waiting& connection = waiting[fd];
    connection.socket = std::move(socket);
    refuse(connection, tooMany(), false);
    watch(fd);
  }

  void acceptAll() {
    while (true) {
      FileDescriptor socket(
          ::accept4(listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!socket) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE) && spare) {
          // Out of descriptors: the one held back takes the newcomer long
          // enough to say no, rather than leaving it in the queue unheard.
          spare.reset();
          FileDescriptor refused(
              ::accept4(listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
          if (refused) {
            [[maybe_unused]] const ssize_t sent = ::send(
                refused.get(), tooMany().data(), tooMany().size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          }
          refused.reset();
          spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
          continue;
        }
        return;
      }
      if (open.load() >= bound) {
        turnAway(std::move(socket));
        continue;
      }
      ++open;
      const int fd = socket.get();
      // Answers leave in more than one write (head, then body): without
      // this, a kept-alive connection waits on the client's delayed
      // acknowledgement before the second one goes.
      const int noDelay = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
      Waiting& connection = waiting[fd];
      connection.socket = std::move(socket);
      connection.deadline = Clock::now() + limits.headTime;
      watch(fd);
    }
  }

  // Looks at what a connection has sent: hands a whole head to the workers,
  // refuses one past the bounds.
  void examine(int fd) {
    Waiting& connection = waiting.at(fd);
    const HeadScan scan = scanHead(connection.received, limits.head);
    switch (scan.state) {
      case HeadState::incomplete:
        return;
      case HeadState::lineTooLong:
        refuse(connection, lineTooLong(), true);
        return;
      case HeadState::tooLarge:
        refuse(connection, tooLarge(), true);
        return;
      case HeadState::complete:
        break;
    }
    forget(fd);
    ReadyConnection handed{std::move(connection.socket), std::move(connection.received),
                           scan.length, connection.served};
    waiting.erase(fd);
    {
      MutexLock held(lock);
      ready.push_back(std::move(handed));
    }
    work.notify_one();
  }

  void readFrom(int fd) {
    const auto found = waiting.find(fd);
    if (found == waiting.end()) return;
    Waiting& connection = found->second;
    char buffer[16 * 1024];
    while (true) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (got <= 0) {
        // A client may end its side once it has sent its request; a whole
        // head is still answered.
        if (got == 0 && !connection.lingering &&
            scanHead(connection.received, limits.head).state == HeadState::complete) {
          break;
        }
        close(fd);
        return;
      }
      if (connection.lingering) continue;
      if (connection.idle) {
        connection.idle = false;
        connection.deadline = Clock::now() + limits.headTime;
      }
      connection.received.append(buffer, static_cast<std::size_t>(got));
      // Reading stops at the bound; what lies past it is never held.
      if (connection.received.size() > limits.head.headBytes) break;
    }
    if (!connection.lingering) examine(fd);
  }

  void takeReturned() {
    std::vector<ReadyConnection> back;
    {
      MutexLock held(lock);
      back.swap(returned);
    }
    const Clock::time_point now = Clock::now();
    for (ReadyConnection& connection : back) {
      const int fd = connection.socket.get();
      Waiting& entry = waiting[fd];
      entry.socket = std::move(connection.socket);
      entry.received = std::move(connection.received);
      entry.served = connection.served;
      entry.idle = entry.received.empty();
      entry.deadline = now + (entry.idle ? limits.idleTime : limits.headTime);
      watch(fd);
      // A request sent before the last answer was read may be whole already.
      if (!entry.idle) examine(fd);
    }
  }

  void sweep() {
    const Clock::time_point now = Clock::now();
    if (now - lastSweep < kSweepEvery) return;
    lastSweep = now;
    std::vector<int> late;
    for (const auto& [fd, connection] : waiting) {
      if (connection.deadline <= now) late.push_back(fd);
    }
    for (const int fd : late) {
      Waiting& connection = waiting.at(fd);
      // A connection that sent nothing just ends (a browser retries on a new
      // one); one in the middle of a head is told.
      if (connection.lingering || connection.idle) {
        close(fd);
      } else {
        refuse(connection, tooSlow(), true);
      }
    }
  }

  void runFront() {
    std::vector<epoll_event> events(512);
    while (!stopping.load()) {
      const int count = ::epoll_wait(epoll.get(), events.data(), static_cast<int>(events.size()),
                                     static_cast<int>(kSweepEvery.count()));
      for (int i = 0; i < count; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == listening.get()) {
          acceptAll();
        } else if (fd == wake.get()) {
          std::uint64_t value = 0;
          [[maybe_unused]] const ssize_t ignored = ::read(wake.get(), &value, sizeof value);
          takeReturned();
        } else {
          readFrom(fd);
        }
      }
      sweep();
    }
  }

  void runWorker() {
    while (true) {
      ReadyConnection connection;
      {
        MutexLock held(lock);
        lock.wait(work, [this] {
          lock.assertHeld();  // the predicate runs with the lock held
          return stopping.load() || !ready.empty();
        });
        if (stopping.load()) return;
        connection = std::move(ready.front());
        ready.pop_front();
      }
      bool keep = false;
      try {
        keep = serve(connection);
      } catch (const std::exception&) {
        keep = false;
      }
      if (!keep || stopping.load()) {
        connection.socket.reset();
        --open;
        continue;
      }
      ++connection.served;
      connection.headLength = 0;
      {
        MutexLock held(lock);
        returned.push_back(std::move(connection));
      }
      signal();
    }
  }
};

ConnectionFront::ConnectionFront(FileDescriptor listening, const FrontLimits& limits, Serve serve)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.limits = limits;
  state.serve = std::move(serve);
  state.bound = std::min(limits.connections, descriptorRoom());
  state.listening = std::move(listening);
  ::fcntl(state.listening.get(), F_SETFL, ::fcntl(state.listening.get(), F_GETFL) | O_NONBLOCK);
  state.epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
  state.wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  state.spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!state.epoll || !state.wake) throw StowletError("The board could not wait on connections.");
  state.watch(state.listening.get());
  state.watch(state.wake.get());
}

ConnectionFront::~ConnectionFront() {
  stop();
}

std::size_t ConnectionFront::connectionBound() const {
  return state_->bound;
}

void ConnectionFront::start() {
  State& state = *state_;
  if (state.front.joinable()) return;
  const std::size_t workers = state.limits.workers > 0
                                  ? state.limits.workers
                                  : std::max<std::size_t>(8, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < workers; ++i) {
    state.workers.emplace_back([&state] { state.runWorker(); });
  }
  state.front = std::thread([&state] { state.runFront(); });
}

void ConnectionFront::stop() {
  State& state = *state_;
  if (!state.front.joinable()) return;
  {
    MutexLock held(state.lock);
    state.stopping = true;
  }
  state.work.notify_all();
  state.signal();
  state.front.join();
  for (std::thread& worker : state.workers) worker.join();
  state.workers.clear();
  MutexLock held(state.lock);
  state.ready.clear();
  state.returned.clear();
  state.waiting.clear();
  state.listening.reset();
}

}  // namespace stowlet
