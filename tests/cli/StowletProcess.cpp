/*
 * Starts the built stowlet with a controlled environment and gathers what it prints until its
 * output ends. Piped runs go through spawn() and terminal runs through forkpty, but both read with
 * drain() and then reap the child with exitStatus(). That order matters: a child blocked on a full
 * pipe would not exit if it were waited for first. StowletChild keeps the process and its
 * descriptors between calls, so output collected while waiting for lines is still part of the
 * final result.
 */
#include "StowletProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "support/TempDir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace stowlet::test {
namespace {

// Both ends are close-on-exec, so the child keeps only the copies placed on 0, 1 and 2. A stray
// write end in the child would keep its own standard input from ending. There is no destructor:
// whoever makes a Pipe closes both ends.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = ends[0];
    write = ends[1];
  }
};

// Layers are applied in order: the runner's environment, then the fixed values and removals, then
// `extra`. A test's own value therefore wins over everything, even over the library path.
std::vector<std::string> environment(const fs::path& library,
                                     const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // Splits at the first '=', so a value may itself contain one. Entries without '=' are dropped.
    const auto equals = text.find('=');
    if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  values["STOWLET_LIBRARY_PATH"] = library.string();
  values["TZ"] = "UTC";
  // Output is UTF-8 where the locale is: the same in every test run,
  // whatever locale the suite was started in. A test may ask for another.
  values.erase("LANG");
  values.erase("LC_CTYPE");
  values["LC_ALL"] = "C.UTF-8";
  // Paging and colour as a fresh account has them, unless a test asks.
  values.erase("PAGER");
  values.erase("NO_COLOR");
  for (const auto& [name, value] : extra) values[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : values) result.push_back(name + "=" + value);
  return result;
}

// The result points into `texts`, which must outlive it and stay unchanged. The closing null is
// what the exec calls take as the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// The first element is both the program's argv[0] and the path that is executed.
std::vector<std::string> commandLine(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {builtExecutable("cli/stowlet").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Blocks until the child ends. A child killed by SIGKILL, signal 9, gives 137; -1 means that
// waiting failed.
int exitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The caller keeps its own descriptors and must close them, and must reap the returned pid.
pid_t spawn(const fs::path& library, const std::vector<std::string>& args,
            const StowletOptions& options, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0, 1 and 2 do not carry the close-on-exec flag, so they survive into the
  // program.
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }
  // These named vectors own the strings that the pointer arrays refer to during the call.
  std::vector<std::string> argv = commandLine(args);
  std::vector<std::string> envp = environment(library, options.env);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv.front().c_str(), &actions, nullptr,
                                pointers(argv).data(), pointers(envp).data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (error != 0)
    throw std::runtime_error("spawn failed: " + std::generic_category().message(error));
  return pid;
}

// Reads whichever of the open descriptors has data, until `done` says so
// or both reach their end; -1 descriptors are closed ends.
template <class Done>
void drain(int& out, std::string& outText, int& err, std::string& errText, Done done,
           int timeoutMilliseconds = -1) {
  // The timeout covers the whole call, not each wait, so a child that prints steadily cannot
  // extend it.
  const auto start = std::chrono::steady_clock::now();
  while ((out >= 0 || err >= 0) && !done()) {
    // poll skips negative descriptors and reports no events for them, so a closed stream needs no
    // special case. Watching both together keeps the child from blocking on one stream while the
    // other is read.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int wait = -1;
    if (timeoutMilliseconds >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      if (spent >= timeoutMilliseconds) return;
      wait = static_cast<int>(timeoutMilliseconds - spent);
    }
    if (::poll(fds, 2, wait) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out : err;
      std::string& text = i == 0 ? outText : errText;
      // A hang-up counts as readable, because the remaining data and then the end of the stream
      // still have to be read.
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        // `fd` refers to the caller's variable, so the caller too sees the stream as closed and it
        // is not closed twice.
        fd = -1;
      }
    }
  }
}

}  // namespace

StowletRun runStowlet(const fs::path& library, const std::vector<std::string>& args,
                      const StowletOptions& options) {
  Pipe in, out, err;
  // After this the parent closes its copies of the child's ends. While it held a write end open,
  // reading that pipe would never reach its end.
  const pid_t pid = spawn(library, args, options, in.read, out.write, err.write);
  ::close(in.read);
  ::close(out.write);
  ::close(err.write);
  // Small inputs fit the pipe; the child may exit without reading them.
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty()) {
    [[maybe_unused]] const ssize_t written =
        ::write(in.write, options.input.data(), options.input.size());
  }
  ::close(in.write);
  StowletRun run;
  drain(out.read, run.out, err.read, run.err, [] { return false; });
  run.status = exitStatus(pid);
  return run;
}

TerminalRun runOnTerminal(const fs::path& library, const std::vector<std::string>& args,
                          const std::string& typed, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv = commandLine(args);
  // A default terminal type, which `env` may replace.
  std::map<std::string, std::string> extra = {{"TERM", "xterm"}};
  for (const auto& [name, value] : env) extra[name] = value;
  std::vector<std::string> envp = environment(library, extra);
  // Made before the fork: the child only calls execve.
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> envpPointers = pointers(envp);
  int terminal = -1;
  // A fixed size, so that wrapping and columns do not depend on the runner's terminal.
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 120;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::execve(argvPointers.front(), argvPointers.data(), envpPointers.data());
    ::_exit(127);
  }
  if (!typed.empty()) {
    [[maybe_unused]] const ssize_t written = ::write(terminal, typed.data(), typed.size());
  }
  TerminalRun run;
  // A terminal has a single stream, so the second one is passed to drain() as already closed.
  int none = -1;
  std::string ignored;
  // Linux reports the end of a terminal whose program exited as EIO.
  drain(terminal, run.screen, none, ignored, [] { return false; });
  run.status = exitStatus(pid);
  return run;
}

// Both ends of standard input are closed here, so the child finds it at its end at once.
StowletChild::StowletChild(const fs::path& library, const std::vector<std::string>& args) {
  Pipe in, out, err;
  pid_ = spawn(library, args, {}, in.read, out.write, err.write);
  ::close(in.read);
  ::close(in.write);
  ::close(out.write);
  ::close(err.write);
  out_ = out.read;
  err_ = err.read;
}

// A child that cannot be stopped and reaped ends the test run loudly.
StowletChild::~StowletChild() {  // NOLINT(bugprone-exception-escape)
  if (pid_ > 0) stop(SIGKILL);
}

std::string StowletChild::waitForLines(std::size_t lines, double seconds) {
  // Counts all lines since the start, not those of this call: after waiting for 2, asking for 3
  // waits for one more.
  const auto count = [&] {
    return static_cast<std::size_t>(std::count(outText_.begin(), outText_.end(), '\n'));
  };
  drain(
      out_, outText_, err_, errText_, [&] { return count() >= lines; },
      static_cast<int>(seconds * 1000));
  return outText_;
}

StowletRun StowletChild::stop(int signal) {
  ::kill(pid_, signal);
  // Has no time limit, so `signal` must be one that makes the child exit.
  drain(out_, outText_, err_, errText_, [] { return false; });
  StowletRun run{exitStatus(pid_), outText_, errText_};
  // Marks the child as reaped, so the destructor does not signal a pid that may by now belong to
  // another process.
  pid_ = -1;
  return run;
}

}  // namespace stowlet::test
