#include "board/BoardServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "board/BoardAPI.h"
#include "board/BoardGate.h"
#include "board/SignInFile.h"
#include "database/LibraryStore.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// The board's own page: its script, styles and pictures come from the board
// alone; nothing inline, nothing remote; PDFs open in a frame of the page.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "media-src 'self'; connect-src 'self'; frame-src 'self'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";

constexpr std::size_t kChunk = 256 * 1024;
// A worker waits this long for each part of a body, or for the client to
// take each part of an answer, before it gives the connection up.
constexpr int kReadWaitMs = 5'000;
constexpr int kWriteWaitMs = 5'000;
// Requests on one connection before it is closed, so that no client keeps
// one for ever.
constexpr std::size_t kRequestsPerConnection = 1'000;

// The HTTP library reading one request from a connection the front has
// read the head of: that head first, then the socket, each wait bounded.
class ConnectionStream final : public httplib::Stream {
 public:
  explicit ConnectionStream(ReadyConnection& connection) : connection_(connection) {}

  bool is_readable() const override {
    return taken_ < connection_.received.size() || ready(POLLIN, 0);
  }
  bool is_writable() const override { return ready(POLLOUT, kWriteWaitMs); }

  ssize_t read(char* into, std::size_t size) override {
    const std::string& held = connection_.received;
    if (taken_ < held.size()) {
      const std::size_t count = std::min(size, held.size() - taken_);
      std::copy_n(held.data() + taken_, count, into);  // bytes, not a C string
      taken_ += count;
      return static_cast<ssize_t>(count);
    }
    while (true) {
      if (!ready(POLLIN, kReadWaitMs)) return -1;
      const ssize_t got = ::recv(connection_.socket.get(), into, size, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (got > 0) fromSocket_ += static_cast<std::uint64_t>(got);
      return got;
    }
  }

  ssize_t write(const char* from, std::size_t size) override {
    while (true) {
      if (!ready(POLLOUT, kWriteWaitMs)) return -1;
      const ssize_t sent = ::send(connection_.socket.get(), from, size, MSG_NOSIGNAL);
      if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return connection_.socket.get(); }

  // Bytes of the connection read so far, the head's among them.
  std::uint64_t consumed() const { return taken_ + fromSocket_; }

  // Leaves in the connection only what came after the request.
  void keepRest() {
    connection_.received.erase(0, std::min(taken_, connection_.received.size()));
    taken_ = 0;
  }

 private:
  bool ready(short events, int waitMs) const {
    pollfd wait{connection_.socket.get(), events, 0};
    int count = 0;
    do {
      count = ::poll(&wait, 1, waitMs);
    } while (count < 0 && errno == EINTR);
    return count > 0 && (wait.revents & (events | POLLHUP | POLLERR)) != 0;
  }

  void address(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in where{};
    socklen_t length = sizeof where;
    char text[INET_ADDRSTRLEN] = "";
    if (name(connection_.socket.get(), reinterpret_cast<sockaddr*>(&where), &length) == 0) {
      ::inet_ntop(AF_INET, &where.sin_addr, text, sizeof text);
    }
    ip = text;
    port = ntohs(where.sin_port);
  }

  ReadyConnection& connection_;
  std::size_t taken_ = 0;
  std::uint64_t fromSocket_ = 0;
};

// The HTTP library's server, asked to answer one request from a stream of
// ours instead of owning sockets and threads itself.
class StreamServer final : public httplib::Server {
 public:
  // The library sends a file only while it believes it is listening, which
  // it judges by its own socket: it is given one that stands for ours.
  StreamServer() : standIn_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    svr_sock_ = standIn_.get();
  }
  using httplib::Server::process_request;

 private:
  FileDescriptor standIn_;
};

// 127.0.0.1:`port` (0: a free one), listening; -1 when it cannot be had.
FileDescriptor listenOnLoopback(int port) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return socket;
  const int yes = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), SOMAXCONN) != 0) {
    return FileDescriptor();
  }
  return socket;
}

int boundPort(const FileDescriptor& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

// Header names in lower case; repeated headers joined as HTTP allows, so a
// second Host header can never slip past the check of the first.
BoardRequest boardRequest(const httplib::Request& request) {
  BoardRequest converted;
  converted.method = request.method;
  converted.path = request.path;
  for (const auto& [name, value] : request.params) converted.query.emplace(name, value);
  for (const auto& [name, value] : request.headers) {
    const std::string key = asciiLowercased(name);
    auto [at, inserted] = converted.headers.emplace(key, value);
    if (!inserted) at->second += (key == "cookie" ? "; " : ", ") + value;
  }
  return converted;
}

void send(const BoardResponse& response, httplib::Response& out) {
  out.status = response.status;
  for (const auto& [name, value] : response.headers) out.set_header(name, value);
  if (!response.headerValue("Content-Security-Policy")) {
    out.set_header("Content-Security-Policy", kPagePolicy);
  }
  if (!response.headerValue("Cache-Control")) out.set_header("Cache-Control", "no-store");
  out.set_header("X-Content-Type-Options", "nosniff");
  out.set_header("Referrer-Policy", "no-referrer");
  // Other sites on this machine share the cookie's site; they may not embed
  // the board's answers.
  out.set_header("Cross-Origin-Resource-Policy", "same-origin");
  out.set_header("Cross-Origin-Opener-Policy", "same-origin");
  if (!response.file) {
    out.set_content(response.body, response.contentType.c_str());
    return;
  }
  const BoardResponse::FileSlice slice = *response.file;
  out.set_content_provider(
      static_cast<std::size_t>(slice.length), response.contentType.c_str(),
      [slice](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::string buffer(std::min(length, kChunk), '\0');
        const ssize_t got = ::pread(slice.descriptor->get(), buffer.data(), buffer.size(),
                                    static_cast<off_t>(slice.offset + offset));
        // A file cut short while it is sent ends the connection.
        if (got <= 0) return false;
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      });
}

// Removes an upload's private folder however the request ends.
struct UploadCleanup {
  std::optional<UploadTarget> target;
  ~UploadCleanup() {
    if (!target) return;
    std::error_code ignored;
    fs::remove_all(target->folder, ignored);
  }
};

}  // namespace

struct BoardServer::Parts {
  LibraryStore store;
  StreamServer server;
  int port = 0;
  std::unique_ptr<BoardGate> gate;
  std::unique_ptr<BoardAPI> api;
  std::unique_ptr<SignInFile> signIn;
  std::unique_ptr<ConnectionFront> front;

  explicit Parts(const fs::path& root) : store(root) {}

  void answer(const httplib::Request& request, httplib::Response& out,
              const httplib::ContentReader* reader) {
    BoardRequest converted = boardRequest(request);
    UploadCleanup upload;
    bool tooLarge = false;
    if (reader) {
      try {
        upload.target = api->uploadTarget(converted);
      } catch (const std::exception& error) {
        send(BoardResponse::error(500, std::string("The upload could not start: ") + error.what()),
             out);
        return;
      }
      if (upload.target) {
        FileDescriptor file(::open(upload.target->file.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        std::uint64_t received = 0;
        bool written = file.get() >= 0;
        (*reader)([&](const char* data, std::size_t length) {
          received += length;
          if (received > BoardAPI::kUploadLimit) {
            tooLarge = true;
            return false;
          }
          while (written && length > 0) {
            const ssize_t put = ::write(file.get(), data, length);
            if (put <= 0) {
              written = false;
              break;
            }
            data += put;
            length -= static_cast<std::size_t>(put);
          }
          return written;
        });
        if (!tooLarge && (!written || !file.close())) {
          send(BoardResponse::error(500, "The uploaded file could not be stored."), out);
          return;
        }
        converted.upload = upload.target->file;
      } else {
        (*reader)([&](const char* data, std::size_t length) {
          if (converted.body.size() + length > BoardAPI::kBodyLimit) {
            tooLarge = true;
            return false;
          }
          converted.body.append(data, length);
          return true;
        });
      }
    }
    if (tooLarge) {
      send(BoardResponse::error(413, "This is larger than the board accepts."), out);
      return;
    }
    send(api->handle(converted), out);
  }

  // One request of a connection. Its Range header is kept from the HTTP
  // library, which would answer a malformed one (416) before the gate had
  // seen the request; the routes get it back once the gate lets it in.
  bool serve(ReadyConnection& connection) {
    const std::optional<std::string> range =
        takeRangeHeader(connection.received, connection.headLength);
    const std::optional<std::uint64_t> body =
        announcedBody(std::string_view(connection.received).substr(0, connection.headLength));
    ConnectionStream stream(connection);
    const bool last = connection.served + 1 >= kRequestsPerConnection;
    bool closed = false;
    const bool answered =
        server.process_request(stream, last, closed, [&range](httplib::Request& request) {
          if (range) request.set_header("Range", *range);
        });
    // A body left unread (a refused request, an upload cut short) would be
    // taken for the next request: the connection ends instead.
    const bool bodyRead = body && stream.consumed() >= connection.headLength + *body;
    stream.keepRest();
    return answered && !closed && !last && bodyRead;
  }
};

BoardServer::BoardServer(const fs::path& libraryRoot, int port, const FrontLimits& limits)
    : parts_(std::make_unique<Parts>(libraryRoot)) {
  httplib::Server& server = parts_->server;
  FileDescriptor listening = listenOnLoopback(port);
  const int bound = listening ? boundPort(listening) : -1;
  if (bound <= 0) {
    throw StowletError(port == 0 ? std::string("The board could not find a free port.")
                                 : "Port " + std::to_string(port) +
                                       " is taken; choose another with --port.");
  }
  parts_->port = bound;
  parts_->gate = std::make_unique<BoardGate>(bound);
  parts_->api = std::make_unique<BoardAPI>(parts_->store, parts_->gate->requestToken());
  // What the answers' Keep-Alive header tells clients: the front's bounds.
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.set_keep_alive_timeout(std::max<time_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(limits.idleTime).count()));
  // Uploads are limited as they stream (BoardAPI::kUploadLimit).
  server.set_payload_max_length(BoardAPI::kUploadLimit + 1);

  Parts* parts = parts_.get();
  server.set_pre_routing_handler([parts](const httplib::Request& request, httplib::Response& out) {
    // Byte ranges are applied by the routes, to files only; the HTTP
    // library would otherwise cut every answer to the asked range.
    const_cast<httplib::Request&>(request).ranges.clear();
    auto refusal = parts->gate->screen(boardRequest(request));
    // A used address is of no more use to anyone: its file goes.
    if (parts->signIn && parts->gate->exchanged()) parts->signIn->remove();
    if (refusal) {
      send(*refusal, out);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto plain = [parts](const httplib::Request& request, httplib::Response& out) {
    parts->answer(request, out, nullptr);
  };
  const auto streamed = [parts](const httplib::Request& request, httplib::Response& out,
                                const httplib::ContentReader& reader) {
    parts->answer(request, out, &reader);
  };
  server.Get(".*", plain);
  server.Post(".*", plain);
  server.Post(".*", streamed);
  server.Put(".*", plain);
  server.Put(".*", streamed);
  server.Delete(".*", plain);
  server.Delete(".*", streamed);
  parts_->front = std::make_unique<ConnectionFront>(
      std::move(listening), limits,
      [parts](ReadyConnection& connection) { return parts->serve(connection); });
}

BoardServer::~BoardServer() {
  stop();
}

int BoardServer::port() const {
  return parts_->port;
}

std::string BoardServer::openingAddress() const {
  return parts_->gate->openingAddress();
}

fs::path BoardServer::writeSignInFile() {
  parts_->signIn = std::make_unique<SignInFile>(openingAddress());
  return parts_->signIn->path();
}

std::size_t BoardServer::connectionBound() const {
  return parts_->front->connectionBound();
}

void BoardServer::start() {
  parts_->front->start();
}

void BoardServer::stop() {
  parts_->front->stop();
  if (parts_->signIn) parts_->signIn->remove();
}

}  // namespace stowlet
