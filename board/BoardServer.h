// `stowlet serve`'s web server: the board of one library on 127.0.0.1 only,
// behind BoardGate, answering with BoardAPI. The HTTP library stays inside
// BoardServer.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace stowlet {

class BoardServer {
 public:
  // Opens the library at `libraryRoot` and binds 127.0.0.1:`port` (0 for a
  // free port the system chooses). Throws StowletError when the port cannot
  // be had.
  BoardServer(const std::filesystem::path& libraryRoot, int port = 0);
  ~BoardServer();
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT/?token=SECRET": the one address that lets a
  // browser in; the secret is new with every server.
  std::string openingAddress() const;

  // Starts answering on worker threads; returns once connections are accepted.
  void start();
  // Stops accepting, finishes the requests in progress and returns. Also
  // done by the destructor.
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::thread listener_;
};

}  // namespace stowlet
