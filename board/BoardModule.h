// The board as `stowlet serve` reaches it: stowlet-board.so, opened when the
// command runs, carries the server, the HTTP library and libcrypto, so that
// every other command starts without loading them. Only this header is
// shared between the command and the module.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace stowlet {

// A BoardServer behind virtual calls, which need no symbol from the module.
class BoardService {
 public:
  virtual ~BoardService() = default;
  virtual int port() const = 0;
  virtual std::filesystem::path writeSignInFile() = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
};

struct BoardModule {
  // BoardServer's constructor: throws StowletError when the library cannot
  // be opened or the port had.
  std::unique_ptr<BoardService> (*open)(const std::filesystem::path& libraryRoot, int port);
};

}  // namespace stowlet

// The module's one entry point.
extern "C" const stowlet::BoardModule* stowlet_board_module();
