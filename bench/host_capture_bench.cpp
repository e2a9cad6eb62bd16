// Captures per second through one stowlet-host process (each one framed,
// answered and durably committed before the next is sent), against the bare
// SQLite insert-and-commit of the same rows under the same connection
// settings, measured in the same run (turn by turn). Goal: host_to_bare, the
// host's rate over the bare rate, at least 0.7.
// Set STOWLET_BENCH_DIR to measure on another disk than the temp folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/NativeHostInstaller.h"
#include "capture/CapturePayload.h"
#include "database/LibraryStore.h"
#include "support/Clock.h"
#include "support/NumberText.h"

namespace fs = std::filesystem;

namespace {

// A private folder, removed afterwards.
class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("STOWLET_BENCH_DIR");
    std::string pattern =
        ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "stowlet-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A realistic small capture: an article with a title, an excerpt and one
// preview image, each with its own address.
nlohmann::json capture(std::int64_t n) {
  const std::string id = std::to_string(n);
  return {{"version", 1},
          {"requestID", "bench-" + id},
          {"url", "https://example.com/articles/" + id + "?utm_source=feed"},
          {"source", "web"},
          {"title", "How small teams keep a tidy archive, part " + id},
          {"text",
           "A short excerpt of the article, as the extension reads it from the page: a few "
           "sentences about keeping what you find on the web in one place, offline, with "
           "its images and the address it came from."},
          {"capturedAt", "2024-04-05T10:20:30.125Z"},
          {"media",
           {{{"url", "https://cdn.example.com/images/" + id + ".jpg"},
             {"kind", "image"},
             {"role", "preview"}}}}};
}

fs::path hostExecutable() {
  // build-bench/bench/<this> -> build-bench/host/stowlet-host
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "host/stowlet-host";
}

class Host {
 public:
  explicit Host(const fs::path& library) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string program = hostExecutable().string();
    const std::string origin = stowlet::NativeHostInstaller::allowedOrigins().front();
    const std::string env = "STOWLET_LIBRARY_PATH=" + library.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(origin.c_str()), nullptr};
    char* envp[] = {const_cast<char*>(env.c_str()), nullptr};
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (spawned != 0) throw std::runtime_error("could not start " + program);
  }
  ~Host() {
    ::close(input_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(output_);
  }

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

struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};
struct Connection {
  sqlite3* handle = nullptr;
  ~Connection() { sqlite3_close(handle); }
};

// The inbox insert alone, on a library of its own, with the store's
// connection settings: write-ahead log, synchronous FULL, one autocommit
// (durable) transaction per row.
class BareInbox {
 public:
  explicit BareInbox(const fs::path& library) {
    { stowlet::LibraryStore create(library); }  // the same schema, then closed
    sqlite3_open_v2((library / "library.sqlite").c_str(), &db_.handle,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_busy_timeout(db_.handle, 10000);
    for (const char* sql :
         {"PRAGMA foreign_keys=ON", "PRAGMA synchronous=FULL", "PRAGMA journal_mode=WAL"}) {
      sqlite3_exec(db_.handle, sql, nullptr, nullptr, nullptr);
    }
    sqlite3_prepare_v2(db_.handle,
                       "INSERT OR IGNORE INTO inbox(request_id,payload,updated) VALUES(?,?,?)", -1,
                       &insert_.handle, nullptr);
  }

  // False with the database's message when the row was not stored.
  bool insert(const stowlet::CapturePayload& payload, std::string& error) {
    const std::string json = stowlet::encodeJSON(payload);
    const std::string updated = stowlet::numberText(stowlet::now());
    sqlite3_bind_text(insert_.handle, 1, payload.requestID.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_.handle, 2, json.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_.handle, 3, updated.c_str(), -1, SQLITE_TRANSIENT);
    const bool stored =
        sqlite3_step(insert_.handle) == SQLITE_DONE && sqlite3_changes(db_.handle) == 1;
    if (!stored) error = sqlite3_errmsg(db_.handle);
    sqlite3_reset(insert_.handle);
    return stored;
  }

 private:
  Connection db_;
  Statement insert_;
};

// The disk is shared and its commit latency drifts, so the host and the bare
// insert take turns, capture by capture, and each side's time is summed.
void BM_HostVersusBareInsert(benchmark::State& state) {
  Scratch scratch;
  Host host(scratch.path() / "Host.stowlet");
  BareInbox bare(scratch.path() / "Bare.stowlet");
  using Clock = std::chrono::steady_clock;
  Clock::duration hostTime{}, bareTime{};
  std::int64_t n = 0;
  std::string error;
  for (auto _ : state) {
    const nlohmann::json payload = capture(n++);
    const std::string message = nlohmann::json{{"action", "capture"}, {"payload", payload}}.dump();
    const auto start = Clock::now();
    const std::string answer = host.ask(message);
    const auto middle = Clock::now();
    const bool stored = bare.insert(payload.get<stowlet::CapturePayload>(), error);
    bareTime += Clock::now() - middle;
    hostTime += middle - start;
    if (answer.find("\"duplicateRequest\":false") == std::string::npos) {
      state.SkipWithError(("unexpected answer: " + answer).c_str());
      break;
    }
    if (!stored) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  const double hostSeconds = std::chrono::duration<double>(hostTime).count();
  const double bareSeconds = std::chrono::duration<double>(bareTime).count();
  state.counters["host_per_s"] = static_cast<double>(n) / hostSeconds;
  state.counters["bare_per_s"] = static_cast<double>(n) / bareSeconds;
  state.counters["host_to_bare"] = bareSeconds / hostSeconds;  // goal: at least 0.7
}

BENCHMARK(BM_HostVersusBareInsert)->UseRealTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
