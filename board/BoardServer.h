// `stowlet serve`'s web server: the board of one library on 127.0.0.1 only,
// behind BoardGate, answering with BoardAPI. Connections wait in a
// ConnectionFront until their request heads are whole and within bounds;
// the HTTP library, which answers them, stays inside BoardServer.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "board/ConnectionFront.h"

namespace stowlet {

class BoardServer {
 public:
  // Opens the library at `libraryRoot` and binds 127.0.0.1:`port` (0 for a
  // free port the system chooses). Throws StowletError when the port cannot
  // be had.
  BoardServer(const std::filesystem::path& libraryRoot, int port = 0,
              const FrontLimits& limits = {});
  ~BoardServer();
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT/?token=SECRET": the one address that lets a
  // browser in, once; the secret is new with every server.
  std::string openingAddress() const;
  // Writes the opening address into a SignInFile and returns the file's
  // path, which may be shown and passed to a browser; the file goes once
  // the address has been used, or when the server stops. Call before
  // start().
  std::filesystem::path writeSignInFile();
  // Connections open at once past which newcomers are answered 503.
  std::size_t connectionBound() const;

  // Starts answering on worker threads; returns once connections are accepted.
  void start();
  // Stops accepting, finishes the requests in progress and returns. Also
  // done by the destructor.
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace stowlet
