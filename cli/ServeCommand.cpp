// `stowlet serve [--port N] [--no-open]`: the board in the browser until
// Ctrl-C.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "Command.h"
#include "CommandReference.h"
#include "OpenLibrary.h"
#include "board/BoardModule.h"
#include "support/LoadableModule.h"
#include "support/NumberText.h"

extern char** environ;

namespace stowlet::cli {
namespace {

// Descriptors above the standard three, the listening socket among them,
// must not pass to the browser that xdg-open may start: it would keep the
// port after the board ends.
void closeOnExec() {
  struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
  };
  const std::unique_ptr<DIR, FolderCloser> folder(::opendir("/proc/self/fd"));
  if (!folder) return;
  const int own = ::dirfd(folder.get());
  while (const dirent* entry = ::readdir(folder.get())) {
    // "." and ".." are no descriptors.
    const int fd = static_cast<int>(
        parseInteger(entry->d_name, IntegerSign::refused, 0, INT_MAX).value_or(-1));
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
}

// Each connection waiting on the board holds a descriptor; the soft limit
// (often 1024) would turn clients away long before the board is busy.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Starts xdg-open without a shell on `target`, a file path that holds no
// secret; false when it could not be started.
bool openInBrowser(const std::string& target) {
  closeOnExec();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The board blocks the stop signals on its threads; the browser must not
  // inherit that.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string program = "xdg-open";
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = -1;
  const int failed = ::posix_spawnp(&child, "xdg-open", nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return false;
  std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
  return true;
}

// The board's server, from stowlet-board.so.
std::unique_ptr<BoardService> openBoard(const std::filesystem::path& root, int port) {
  const auto entry = reinterpret_cast<decltype(&stowlet_board_module)>(
      moduleSymbol("stowlet-board.so", "stowlet_board_module", "The board is unavailable: "));
  return entry()->open(root, port);
}

int runServe(int port, bool open) {
  // Every thread started from here on (the server's workers too) leaves
  // SIGINT and SIGTERM to this one, which waits for them below.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

  // Like every command that only shows what is there, the board does not
  // make a library of a mistyped path.
  const std::filesystem::path root = libraryRoot();
  requireLibrary(root);
  raiseDescriptorLimit();
  reportPreparation();
  const std::unique_ptr<BoardService> board = openBoard(root, port);
  BoardService& server = *board;
  // The secret is in a file only this user can read, never on a command
  // line or in what is printed: the file's path is no secret, and it lets
  // in one browser, once.
  const std::string signIn = server.writeSignInFile().string();
  server.start();
  std::cout << "The board of " << root.string() << " is at http://127.0.0.1:" << server.port()
            << "\nOpen it, once, in one browser, from\nfile://" << signIn
            << "\nPress Ctrl-C to stop it.\n"
            << std::flush;
  if (open && !openInBrowser(signIn)) {
    std::cerr << "No browser could be opened (xdg-open is missing); open the file above.\n";
  }
  int signal = 0;
  sigwait(&stopping, &signal);
  server.stop();
  std::cout << "The board has stopped.\n";
  return 0;
}

}  // namespace

void addServeCommand(CLI::App& app, Action& action) {
  auto port = std::make_shared<int>(0);
  auto noOpen = std::make_shared<bool>(false);
  auto* serve = app.add_subcommand(
      "serve", "Show the library as a board in the browser, on this computer only.");
  serve->group(kFindGroup);
  serve->add_option("--port", *port, "Port on 127.0.0.1 (default: a free one)")
      ->check(wholeNumberIn(1, 65535));
  serve->add_flag("--no-open", *noOpen, "Print where the board is without opening a browser");
  onChosen(serve, action, [port, noOpen] { return runServe(*port, !*noOpen); });
}

}  // namespace stowlet::cli
