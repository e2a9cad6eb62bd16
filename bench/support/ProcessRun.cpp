/*
 * Starts child processes, measures what each one cost and prints the spread of the results.
 * `runToEnd` owns a ChildProcess for one run: the constructor spawns it, `wait` reaps it and
 * records its CPU time, and the destructor ends it if `wait` never got that far. The signal
 * handler shares one flag with the blocking calls: a signal breaks off a read or wait, which then
 * looks at the flag and throws. `runPaired` collects runs by round, and `figures` turns them into
 * the numbers that `printSpread` sorts and prints.
 */
#include "support/ProcessRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace fs = std::filesystem;

namespace stowlet::bench {
namespace {

// A signal handler may interrupt the program anywhere, so it only sets this flag, of a type the
// language lets a handler write; throwing is left to `throwIfInterrupted`.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) {
  interrupted = 1;
}

// An interrupt is reported once, by the first wait that sees it; the waits
// of the clean-up that follows run to their end.
void throwIfInterrupted(const std::string& when) {
  if (!interrupted) return;
  interrupted = 0;
  throw std::runtime_error("interrupted " + when);
}

// The list borrows the strings' own buffers, so `texts` must outlive it and stay unchanged. The
// closing null marks the end for posix_spawn, which takes no length.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  // `to` is one of the ChildProcess constants or an open descriptor. The copy dup2 makes stays
  // open across exec even when `to` itself is close-on-exec; kInherit needs no action.
  void route(int stream, int to) {
    if (to == ChildProcess::kDiscard) {
      posix_spawn_file_actions_addopen(&actions_, stream, "/dev/null", O_WRONLY, 0);
    } else if (to != ChildProcess::kInherit) {
      posix_spawn_file_actions_adddup2(&actions_, to, stream);
    }
  }

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Names the child in error messages: "/b/cli/stowlet", "search" becomes "stowlet search". An empty
// argument list throws here, before anything is started.
std::string commandName(const std::vector<std::string>& arguments) {
  std::string name = fs::path(arguments.at(0)).filename().string();
  if (arguments.size() > 1) name += " " + arguments[1];
  return name;
}

}  // namespace

// Goes by the running binary's own path, so neither the working directory nor argv[0] matters.
fs::path stowletExecutable() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli/stowlet";
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
  return variables;
}

std::vector<std::string> environmentWith(const std::string& assignment) {
  std::vector<std::string> variables{assignment};
  // The name keeps its "=", so that replacing "HOME=" leaves a variable such as "HOMEPAGE=" alone.
  // `assignment` must therefore contain an "=".
  const std::string name = assignment.substr(0, assignment.find('=') + 1);
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, name.c_str(), name.size()) != 0) variables.emplace_back(*entry);
  }
  return variables;
}

void stopOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked wait returns to look at the flag
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, int output, int errors)
    : name_(commandName(arguments)) {
  FileActions actions;
  // Closes this process's copy of the write end when the constructor returns or throws. While it
  // stayed open, `readLines` would block instead of seeing the end of the output.
  std::optional<FileDescriptor> writeEnd;
  if (output == kPipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("could not make a pipe");
    output_.emplace(ends[0]);
    writeEnd.emplace(ends[1]);
    output = ends[1];
  }
  actions.route(STDOUT_FILENO, output);
  actions.route(STDERR_FILENO, errors);
  // posix_spawn wants pointers to writable text, so these copies are made and kept until the call
  // returns.
  std::vector<std::string> argumentTexts = arguments, environmentTexts = environment;
  const auto argv = pointers(argumentTexts);
  const auto envp = pointers(environmentTexts);
  // The error number comes back as the result, not in errno.
  const int failure =
      posix_spawnp(&pid_, argv[0], actions.get(), nullptr, argv.data(), envp.data());
  if (failure != 0) {
    pid_ = -1;
    throw std::runtime_error("could not start " + name_ + ": " +
                             std::generic_category().message(failure));
  }
}

ChildProcess::~ChildProcess() {
  // After `wait` the pid is -1, and kill would take that as every process this one may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Blocks until the child is gone, so no zombie is left. The interrupt flag is not consulted, so
  // another signal cannot cut this short.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string ChildProcess::readLines(int count) {
  if (!output_) throw std::runtime_error("the output of " + name_ + " is not piped");
  std::string printed;
  char buffer[512];
  // One read may bring part of a line or several, so newlines are counted over everything read so
  // far.
  while (std::count(printed.begin(), printed.end(), '\n') < count) {
    throwIfInterrupted("while " + name_ + " started");
    const ssize_t n = ::read(output_->get(), buffer, sizeof buffer);
    // Goes back to the top of the loop, where an interrupt is turned into an exception.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(name_ + " ended its output early");
    printed.append(buffer, static_cast<std::size_t>(n));
  }
  return printed;
}

double ChildProcess::wait() {
  int status = 0;
  rusage usage{};
  for (;;) {
    throwIfInterrupted("while " + name_ + " ran");  // the destructor ends it
    if (::wait4(pid_, &status, 0, &usage) == pid_) break;
    if (errno != EINTR) throw std::runtime_error("could not wait for " + name_);
  }
  // The child is reaped and its pid may be reused, so the destructor must not signal it.
  pid_ = -1;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  cpuSeconds_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // An interrupt may have ended the child too, so it is reported ahead of the exit status.
  throwIfInterrupted("while " + name_ + " ran");
  if (!WIFEXITED(status)) throw std::runtime_error(name_ + " was killed");
  if (WEXITSTATUS(status) != 0) {
    throw std::runtime_error(name_ + " failed (exit status " + std::to_string(WEXITSTATUS(status)) +
                             ")");
  }
  // Linux gives ru_maxrss in KiB: 51200 becomes 50 MiB.
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

ProcessRun runToEnd(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, int errors) {
  // Taken before the spawn, so that the time includes starting the program.
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child(arguments, environment, ChildProcess::kDiscard, errors);
  const double peak = child.wait();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), peak,
          child.cpuSeconds()};
}

// Even rounds run ours first and odd rounds theirs, so neither always follows the other. Index i
// in both lists is the same round.
PairedRuns runPaired(int rounds, const std::function<ProcessRun(int round)>& ours,
                     const std::function<ProcessRun(int round)>& theirs) {
  PairedRuns runs;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      runs.ours.push_back(ours(round));
      runs.theirs.push_back(theirs(round));
    } else {
      runs.theirs.push_back(theirs(round));
      runs.ours.push_back(ours(round));
    }
  }
  return runs;
}

std::vector<double> figures(const std::vector<ProcessRun>& runs,
                            const std::function<double(const ProcessRun&)>& figure) {
  std::vector<double> values;
  values.reserve(runs.size());
  for (const ProcessRun& run : runs) values.push_back(figure(run));
  return values;
}

std::vector<double> figures(
    const PairedRuns& runs,
    const std::function<double(const ProcessRun& ours, const ProcessRun& theirs)>& figure) {
  std::vector<double> values;
  values.reserve(runs.ours.size());
  // Relies on `theirs` being at least as long as `ours`, as `runPaired` makes it.
  for (std::size_t i = 0; i < runs.ours.size(); ++i) {
    values.push_back(figure(runs.ours[i], runs.theirs[i]));
  }
  return values;
}

// Sorts its own copy, so the caller's values stay in round order. The median is the element at
// size / 2: the fourth of 7 values, the third of 4.
void printSpread(const std::string& name, std::vector<double> values, const char* unit,
                 int decimals) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  std::printf("%-44s %9.*f %9.*f %9.*f %s\n", name.c_str(), decimals, values.front(), decimals,
              values[values.size() / 2], decimals, values.back(), unit);
}

bool dropPageCache() {
  std::ofstream drop("/proc/sys/vm/drop_caches");
  if (!drop) return false;
  ::sync();
  drop << "3\n";
  // The stream buffers the text; flushing makes the write happen now, so that its failure shows in
  // the result.
  return static_cast<bool>(drop.flush());
}

int runReportingFailure(const char* name, int (*measure)(int, char**), int argc, char** argv) {
  try {
    return measure(argc, argv);
  } catch (const std::exception& error) {
    // `measure` has unwound by now, so what it owned is already cleaned up.
    std::fprintf(stderr, "%s: %s\n", name, error.what());
    return 1;
  }
}

}  // namespace stowlet::bench
