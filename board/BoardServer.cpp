#include "board/BoardServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "board/BoardAPI.h"
#include "board/BoardGate.h"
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
  httplib::Server server;
  int port = 0;
  std::unique_ptr<BoardGate> gate;
  std::unique_ptr<BoardAPI> api;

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
};

BoardServer::BoardServer(const fs::path& libraryRoot, int port)
    : parts_(std::make_unique<Parts>(libraryRoot)) {
  httplib::Server& server = parts_->server;
  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                              : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    throw StowletError(port == 0 ? std::string("The board could not find a free port.")
                                 : "Port " + std::to_string(port) +
                                       " is taken; choose another with --port.");
  }
  parts_->port = bound;
  parts_->gate = std::make_unique<BoardGate>(bound);
  parts_->api = std::make_unique<BoardAPI>(parts_->store, parts_->gate->requestToken());
  // Uploads are limited as they stream (BoardAPI::kUploadLimit).
  server.set_payload_max_length(BoardAPI::kUploadLimit + 1);

  Parts* parts = parts_.get();
  server.set_pre_routing_handler([parts](const httplib::Request& request, httplib::Response& out) {
    // Byte ranges are applied by the routes, to files only; the HTTP
    // library would otherwise cut every answer to the asked range.
    const_cast<httplib::Request&>(request).ranges.clear();
    if (auto refusal = parts->gate->screen(boardRequest(request))) {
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

void BoardServer::start() {
  if (listener_.joinable()) return;
  listener_ = std::thread([this] { parts_->server.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!parts_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BoardServer::stop() {
  if (!listener_.joinable()) return;
  parts_->server.stop();
  listener_.join();
}

}  // namespace stowlet
