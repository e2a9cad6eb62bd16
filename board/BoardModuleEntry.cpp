// stowlet-board.so's entry point: a BoardServer behind BoardService.
#include <memory>

#include "board/BoardModule.h"
#include "board/BoardServer.h"
#include "support/LoadableModule.h"

namespace stowlet {
namespace {

class BoardInModule final : public BoardService {
 public:
  BoardInModule(const std::filesystem::path& libraryRoot, int port) : server_(libraryRoot, port) {}
  int port() const override { return server_.port(); }
  std::filesystem::path writeSignInFile() override { return server_.writeSignInFile(); }
  void start() override { server_.start(); }
  void stop() override { server_.stop(); }

 private:
  // Held by value, so deleting the BoardService runs BoardServer's destructor, which stops the
  // server even if the caller never called stop().
  BoardServer server_;
};

std::unique_ptr<BoardService> openBoard(const std::filesystem::path& libraryRoot, int port) {
  return std::make_unique<BoardInModule>(libraryRoot, port);
}

constexpr BoardModule kBoardModule{&openBoard};

}  // namespace
}  // namespace stowlet

// The table and the function it points to both belong to the module, so they, and the services
// opened through them, are usable only while the module stays loaded.
extern "C" STOWLET_MODULE_ENTRY const stowlet::BoardModule* stowlet_board_module() {
  return &stowlet::kBoardModule;
}
