// `stowlet service enable|disable|status`: the capture processor as a systemd
// user service (stowlet-process.service), through `systemctl --user`.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Command.h"
#include "ProgramPath.h"
#include "browser/NativeHostInstaller.h"
#include "database/LibraryStore.h"
#include "files/LibraryLocation.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "support/StowletError.h"

extern char** environ;

namespace fs = std::filesystem;

namespace stowlet::cli {
namespace {

constexpr const char* kUnit = "stowlet-process.service";

// The service manager is reached through systemctl and the user's runtime
// folder; without them systemctl's own messages are less plain than these.
void requireUserManager() {
  if (!onPath("systemctl")) {
    throw StowletError("systemctl was not found: the background service needs systemd.");
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) {
    throw StowletError(
        "No systemd user session is running for this user: log in to a session, or keep one "
        "running with `loginctl enable-linger`.");
  }
}

// Runs `systemctl --user ARGUMENTS...` on this terminal (or, when `quiet`,
// with its output discarded); its exit status.
int systemctl(const std::vector<std::string>& arguments, bool quiet = false) {
  std::vector<std::string> words{"systemctl", "--user"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::cout.flush();
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  const int error = ::posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "Could not start systemctl");
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void expectSuccess(int status, const std::string& what) {
  if (status != 0) {
    throw StowletError("systemctl could not " + what + " " + kUnit + " (exit status " +
                       std::to_string(status) + ").");
  }
}

// The unit installed with this program. systemd finds it by name under /usr
// and /usr/local; from any other prefix (~/.local) it is named by its path,
// which `systemctl enable` links into the user's unit folder.
std::string unitArgument() {
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path unit = (folder / STOWLET_UNIT_FROM_BIN / kUnit).lexically_normal();
  std::error_code ec;
  if (!fs::is_regular_file(unit, ec)) return kUnit;
  const fs::path unitFolder = unit.parent_path();
  if (unitFolder == "/usr/lib/systemd/user" || unitFolder == "/usr/local/lib/systemd/user") {
    return kUnit;
  }
  return unit.string();
}

// The drop-in that lets the sandboxed service write the library in use.
fs::path libraryDropIn() {
  return NativeHostInstaller::configHome() / "systemd/user" / (std::string(kUnit) + ".d") /
         "library.conf";
}

// A path as one quoted word of a unit file, specifiers escaped.
std::string unitFileWord(const fs::path& path) {
  std::string word = "\"";
  for (char c : path.string()) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw StowletError(
          "The library's path holds a control character, which systemd cannot take.");
    }
    if (c == '\\' || c == '"') word += '\\';
    if (c == '%') word += '%';
    word += c;
  }
  return word + "\"";
}

// A file as it was before enable wrote it, put back when enabling fails.
class KeptFile {
 public:
  explicit KeptFile(fs::path path) : path_(std::move(path)) {
    std::error_code ec;
    if (fs::is_regular_file(path_, ec)) bytes_ = readWholeFile(path_);
  }
  void putBack() const {
    std::error_code ec;
    if (bytes_) {
      writeFileAtomically(path_, *bytes_);
    } else {
      fs::remove(path_, ec);
      fs::remove(path_.parent_path(), ec);  // only when empty
    }
  }

 private:
  fs::path path_;
  std::optional<std::string> bytes_;
};

int runEnable() {
  requireUserManager();
  // What enable writes is undone when systemd does not take the unit: a
  // session without a user manager must not be left half enabled.
  const KeptFile setting(NativeHostInstaller().librarySetting());
  const KeptFile dropInBefore(libraryDropIn());
  LibraryLocation location = LibraryLocation::current();
  // The service reads the same setting as the browser's helper: a library
  // chosen in this shell is recorded so that every client uses it.
  if (location.source == LibraryLocation::Source::environment) {
    NativeHostInstaller().recordLibrary(location.root);
    location = LibraryLocation::current();
  }
  const fs::path root = LibraryStore(location.root).paths().root();
  const fs::path dropIn = libraryDropIn();
  fs::create_directories(dropIn.parent_path());
  writeFileAtomically(dropIn,
                      "# Written by `stowlet service enable`: the library the service may write.\n"
                      "[Service]\n"
                      "ReadWritePaths=" +
                          unitFileWord(root) + "\n");
  const std::string unit = unitArgument();
  if (const int status = systemctl({"enable", "--now", unit}); status != 0) {
    systemctl({"disable", unit}, true);
    dropInBefore.putBack();
    setting.putBack();
    throw StowletError("systemctl could not enable " + std::string(kUnit) + " (exit status " +
                       std::to_string(status) + "); nothing was left enabled.");
  }
  std::cout << "The capture processor runs in the background and starts with each session.\n"
            << "Library: " << root.string() << "\n";
  return 0;
}

int runDisable() {
  requireUserManager();
  expectSuccess(systemctl({"disable", "--now", kUnit}), "disable");
  const fs::path dropIn = libraryDropIn();
  std::error_code ec;
  fs::remove(dropIn, ec);
  fs::remove(dropIn.parent_path(), ec);  // only when empty
  std::cout << "The background capture processor is stopped and will not start again.\n";
  return 0;
}

// systemctl's own lines follow a sentence in words, for a person who does
// not read unit states.
int runStatus() {
  requireUserManager();
  const bool running = systemctl({"is-active", "--quiet", kUnit}, true) == 0;
  const bool enabled = systemctl({"is-enabled", "--quiet", kUnit}, true) == 0;
  std::cout << "The background capture processor is " << (running ? "running" : "not running")
            << (enabled ? ", and starts with each session.\n"
                        : ", and does not start with the session (`stowlet service enable`).\n");
  return systemctl({"status", kUnit});
}

}  // namespace

void addServiceCommands(CLI::App& app, Action& action) {
  auto* service = app.add_subcommand(
      "service", "Run the capture processor in the background as a systemd user service.");
  service->group(kInboxGroup);
  service->require_subcommand(1);
  onChosen(service->add_subcommand(
               "enable", "Start the processor now and with every session, on the library in use."),
           action, runEnable);
  onChosen(service->add_subcommand("disable", "Stop the processor and keep it from starting."),
           action, runDisable);
  onChosen(service->add_subcommand(
               "status", "Show what systemd knows of the processor; exits as systemctl does."),
           action, runStatus);
}

}  // namespace stowlet::cli
