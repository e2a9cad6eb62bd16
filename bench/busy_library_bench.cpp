// Captures while the library is busy: H stowlet-host processes send C
// captures each, all at once, while P `stowlet process --watch --jobs J`
// processes save them. Reports refused captures (goal: none) and the time
// each answer took (goal: p99 under 1 s). The reference is the same hosts on
// the same captures with no processor, in the same round, so the paired
// ratio of the p99s shows what the processors cost the hosts.
// Usage: busy_library_bench [hosts captures processors jobs rounds]
// (default 10 200 2 4 3). Set STOWLET_BENCH_DIR to measure on another disk.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/NativeHostInstaller.h"
#include "database/LibraryStore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Holds a temporary folder that lives as long as the object. In runRound it is the first local, so
// it is destroyed last, after the hosts and processors using the library inside it have been
// waited for.
class Scratch {
 public:
  Scratch() {
    // An empty STOWLET_BENCH_DIR counts as unset and falls back to the system's temporary folder.
    const char* base = std::getenv("STOWLET_BENCH_DIR");
    std::string pattern =
        ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "stowlet-busy-XXXXXX";
    // mkdtemp overwrites the X's in place, so the pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Found through the running executable, so the sibling programs are located whatever the working
// directory is.
fs::path buildFolder() {
  // <build>/bench/<this> -> <build>
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// Starts a child on the given library. A descriptor of -1 means no pipe; with no input pipe the
// child's output goes to /dev/null, so the processors don't write into the report. The caller must
// wait for the returned pid.
pid_t spawn(const std::vector<std::string>& arguments, const fs::path& library, int in, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (in < 0) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The child gets this one variable and nothing else from our environment, not even PATH, so
  // arguments[0] has to be a path.
  const std::string env = "STOWLET_LIBRARY_PATH=" + library.string();
  char* envp[] = {const_cast<char*>(env.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, and the actions are released before the check so
  // that a throw doesn't leak them.
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + arguments[0]);
  return pid;
}

// One stowlet-host process with a pipe to its input and one from its output. Requests go strictly
// one at a time: ask blocks until the whole answer has been read.
class Host {
 public:
  explicit Host(const fs::path& library) {
    int in[2], out[2];
    // Close-on-exec matters because hosts are started from several threads at once: a copy of the
    // write end inherited by another child would keep this host from seeing the end of its input.
    // The copies made by dup2 in spawn stay open across exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = spawn({(buildFolder() / "host/stowlet-host").string(),
                  stowlet::NativeHostInstaller::allowedOrigins().front()},
                 library, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  // The input is closed before the wait, since the end of input is what tells the child to finish;
  // waiting first could block forever.
  ~Host() {
    ::close(input_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(output_);
  }

  // A message is a 4-byte length in the machine's byte order, then that many bytes of JSON; the
  // answer is framed the same way.
  std::string ask(const std::string& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &length, 4);
    frame += body;
    transfer(frame.data(), frame.size(), true);
    std::uint32_t answerLength = 0;
    transfer(reinterpret_cast<char*>(&answerLength), 4, false);
    std::string answer(answerLength, '\0');
    transfer(answer.data(), answer.size(), false);
    return answer;
  }

 private:
  // Loops because a pipe may take or give fewer bytes than asked. A read of 0 means the host
  // closed its output, and is treated as a failure.
  void transfer(char* bytes, std::size_t count, bool writing) {
    while (count > 0) {
      const ssize_t n = writing ? ::write(input_, bytes, count) : ::read(output_, bytes, count);
      if (n <= 0) throw std::runtime_error("the host stopped answering");
      bytes += n;
      count -= static_cast<std::size_t>(n);
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// Host 3's capture 17 gets the ID "h3-17", unique within a round; the next round may repeat it
// because it has a new library.
std::string capture(int host, int n) {
  // Appended piece by piece: GCC 12's -Wrestrict misreads the chain of
  // operator+ on temporaries here in a Release build (a false positive).
  std::string id = "h";
  id += std::to_string(host);
  id += '-';
  id += std::to_string(n);
  // A private address: the processor's guard refuses the link preview at
  // once, so the run needs no network and measures the library alone.
  return nlohmann::json{{"action", "capture"},
                        {"payload",
                         {{"version", 1},
                          {"requestID", id},
                          {"source", "web"},
                          {"url", "http://10.0.0.1/articles/" + id},
                          {"title", "How small teams keep a tidy archive, part " + id},
                          {"text", std::string(1'500, 'x')}}}}
      .dump();
}

struct RoundResult {
  std::vector<double> seconds;  // every answer's time
  int refused = 0;
  std::string firstRefusal;
};

// Runs one round on a fresh library; with processors at 0 it is the reference.
RoundResult runRound(int hosts, int captures, int processors, int jobs) {
  Scratch scratch;
  // The store is opened and closed once here, before any child starts, so the children don't
  // compete over the first opening.
  const fs::path library = scratch.path() / "library";
  { stowlet::LibraryStore store(library); }
  std::vector<pid_t> running;
  for (int p = 0; p < processors; ++p) {
    running.push_back(spawn({(buildFolder() / "cli/stowlet").string(), "process", "--watch",
                             "--jobs", std::to_string(jobs)},
                            library, -1, -1));
  }
  // Sized up front with one slot per host, so each thread writes to its own without a lock.
  std::vector<RoundResult> perHost(static_cast<std::size_t>(hosts));
  {
    // Leaving this block joins the threads, so every answer is in before the processors are
    // stopped and the results merged.
    std::vector<std::jthread> threads;
    for (int h = 0; h < hosts; ++h) {
      threads.emplace_back([&, h] {
        RoundResult& mine = perHost[static_cast<std::size_t>(h)];
        Host host(library);
        for (int c = 0; c < captures; ++c) {
          // The first time of each host also includes whatever is left of its start-up, as spawn
          // doesn't wait for it.
          const auto start = Clock::now();
          const std::string answer = host.ask(capture(h, c));
          mine.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
          if (answer.find("\"ack\":\"persisted\"") == std::string::npos) {
            if (mine.refused++ == 0) mine.firstRefusal = answer;
          }
        }
      });
    }
  }
  // All are signalled before any is waited for, so they shut down side by side.
  for (pid_t pid : running) ::kill(pid, SIGTERM);
  for (pid_t pid : running) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  RoundResult all;
  for (RoundResult& one : perHost) {
    all.seconds.insert(all.seconds.end(), one.seconds.begin(), one.seconds.end());
    // Must come before the addition below, which would make the total nonzero. The refusal kept is
    // the first in host order, not in time.
    if (one.refused > 0 && all.refused == 0) all.firstRefusal = one.firstRefusal;
    all.refused += one.refused;
  }
  // quantile needs sorted times, and print takes the last one as the maximum.
  std::sort(all.seconds.begin(), all.seconds.end());
  return all;
}

// Picks the nearest rank without interpolating: for 2,000 answers and q 0.99, 0.99 * 1999 + 0.5 =
// 1979.51 gives index 1979, the 1,980th smallest.
double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const auto index = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

void print(const char* label, int round, const RoundResult& result) {
  std::printf("round %d %-22s answers %zu refused %d  p50 %.3f s  p99 %.3f s  max %.3f s\n", round,
              label, result.seconds.size(), result.refused, quantile(result.seconds, 0.5),
              quantile(result.seconds, 0.99), result.seconds.empty() ? 0 : result.seconds.back());
  if (result.refused > 0) std::printf("  first refusal: %s\n", result.firstRefusal.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments are positional, so setting a later one means giving all those before it.
  const auto argument = [&](int index, int fallback) {
    return argc > index ? std::atoi(argv[index]) : fallback;
  };
  const int hosts = argument(1, 10), captures = argument(2, 200), processors = argument(3, 2),
            jobs = argument(4, 4), rounds = argument(5, 3);
  std::printf("%d hosts x %d captures, %d processors with --jobs %d, %d rounds\n", hosts, captures,
              processors, jobs, rounds);
  std::vector<double> ratios;
  int refused = 0;
  double worstP99 = 0;
  for (int round = 1; round <= rounds; ++round) {
    // Reference first and measured second in odd rounds, the other way in even ones.
    RoundResult reference, busy;
    if (round % 2) {
      reference = runRound(hosts, captures, 0, jobs);
      busy = runRound(hosts, captures, processors, jobs);
    } else {
      busy = runRound(hosts, captures, processors, jobs);
      reference = runRound(hosts, captures, 0, jobs);
    }
    print("hosts alone", round, reference);
    print("hosts and processors", round, busy);
    // Refusals in the reference count too, while the worst p99 below comes from the busy runs
    // alone.
    refused += busy.refused + reference.refused;
    worstP99 = std::max(worstP99, quantile(busy.seconds, 0.99));
    // The floor of a microsecond avoids dividing by zero when the reference has no answers.
    ratios.push_back(quantile(busy.seconds, 0.99) /
                     std::max(quantile(reference.seconds, 0.99), 1e-6));
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("p99 with processors / p99 alone: min %.2f median %.2f max %.2f\n", ratios.front(),
              ratios[ratios.size() / 2], ratios.back());
  std::printf("refused captures: %d (goal 0); worst p99 with processors: %.3f s (goal < 1 s)\n",
              refused, worstP99);
  // Only refusals decide the exit status; a p99 over the goal is just printed.
  return refused == 0 ? 0 : 1;
}
