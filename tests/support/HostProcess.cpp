/*
 * Runs the host program as a child process joined to the test by pipes, and exchanges
 * length-prefixed messages with it. The constructor spawns the child and keeps this side's pipe
 * ends; ask sends one framed body and then reads one answer, header first. wait reaps the child
 * once and stores its status, and the methods that collect leftover bytes call it before they
 * read. Reading and waiting for the exit have time limits, so a silent host shows up as a test
 * failure.
 */
#include "support/HostProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet::test {
namespace {

// Limits each silence, not a whole answer: the time starts again whenever some bytes arrive.
constexpr int kAnswerTimeoutMs = 10000;
constexpr auto kExitTimeout = std::chrono::seconds(20);

void makePipe(int fds[2]) {
  // Close-on-exec keeps the child from inheriting the raw pipe ends; the copies made by dup2 stay
  // open. A child holding the write end of its own input would never see that input end.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
}

// Setting -1 makes a second call harmless, so the destructor cannot close a number that has since
// been reused.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads exactly `count` bytes unless the output ends or stays silent too long.
std::optional<std::string> readWithTimeout(int fd, std::size_t count) {
  // A pipe may deliver a header of 4 bytes as 1 and then 3, so reads continue until count is
  // reached. A count of 0 returns an empty string without touching the descriptor.
  std::string bytes(count, '\0');
  std::size_t held = 0;
  while (held < count) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kAnswerTimeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    const ssize_t n = ::read(fd, bytes.data() + held, count - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    held += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Everything up to end of file, or what is there when nothing more comes.
std::string readAvailable(int fd, bool untilEnd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, untilEnd ? kAnswerTimeoutMs : 0);
    if (polled <= 0) return bytes;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

const std::string kAllowedOrigin = "chrome-extension://" STOWLET_EXTENSION_ID "/";

std::string lengthHeader(std::uint32_t length) {
  std::string bytes(4, '\0');
  // Copies the number in the machine's own byte order; on a little-endian machine 5 becomes 05 00
  // 00 00.
  std::memcpy(bytes.data(), &length, 4);
  return bytes;
}

std::string frame(std::string_view body) {
  return lengthHeader(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

HostProcess::HostProcess(const fs::path& sandbox, const fs::path& library,
                         std::vector<std::string> arguments, bool keepInputReadEnd) {
  // A test that writes to a host which has gone must see a failed write.
  std::signal(SIGPIPE, SIG_IGN);
  // Index 0 is the read end of each pipe and 1 the write end.
  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The host must meet the default SIGPIPE, not the one this test ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The signal set takes effect only with this flag. An ignored signal stays ignored across exec
  // otherwise.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  const std::string program = builtExecutable("host/stowlet-host").string();
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  // The child gets this list as its whole environment; nothing else of the test's own is passed
  // on, apart from the options copied below.
  std::vector<std::string> envText{
      "STOWLET_LIBRARY_PATH=" + library.string(),
      "HOME=" + (sandbox / "home").string(),
      "XDG_DATA_HOME=" + (sandbox / "home/.local/share").string(),
      "XDG_CONFIG_HOME=" + (sandbox / "home/.config").string(),
      "PATH=/usr/bin:/bin",
  };
  // A sanitized build's host must report with the suite's settings.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) envText.push_back(std::string(name) + "=" + value);
  }
  // These arrays point into the strings of argvText and envText, so they are filled once both
  // lists are complete; a later insertion could move the strings. Both must end with a null
  // pointer.
  std::vector<char*> argv, envp;
  for (const auto& text : argvText) argv.push_back(const_cast<char*>(text.c_str()));
  for (const auto& text : envText) envp.push_back(const_cast<char*>(text.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const int spawned =
      ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  // The host's output ends were closed on this side just above. While a copy stayed open here,
  // reading would not reach end of file after the host exits.
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  if (keepInputReadEnd) {
    inputReadEnd_ = in[0];
  } else {
    ::close(in[0]);
  }
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0) {
    pid_ = -1;
    throw std::system_error(spawned, std::generic_category(), "posix_spawn " + program);
  }
}

HostProcess::~HostProcess() {
  closeFd(input_);
  closeFd(inputReadEnd_);
  closeFd(output_);
  closeFd(error_);
  // Once status_ is set the child has been reaped and its number may belong to another process, so
  // it must not be signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int ignored = 0;
    ::waitpid(pid_, &ignored, 0);
  }
}

bool HostProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes; the rest goes in the next round.
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> HostProcess::receive() {
  const auto header = readWithTimeout(output_, 4);
  if (!header) {
    ADD_FAILURE() << "no answer from the host";
    return std::nullopt;
  }
  std::uint32_t length = 0;
  std::memcpy(&length, header->data(), 4);
  auto body = readWithTimeout(output_, length);
  if (!body) ADD_FAILURE() << "the host's answer was cut short";
  return body;
}

std::string HostProcess::ask(std::string_view body) {
  EXPECT_TRUE(send(body)) << "the host stopped reading";
  // A missing answer is already recorded as a failure by receive, and the caller goes on with an
  // empty string.
  return receive().value_or("");
}

void HostProcess::closeInput() {
  closeFd(input_);
}
void HostProcess::closeOutput() {
  closeFd(output_);
}

int HostProcess::wait() {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return *status_;
  const auto deadline = std::chrono::steady_clock::now() + kExitTimeout;
  int raw = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category());
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the host did not end";
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &raw, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A host ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return *status_;
}

std::string HostProcess::errorText() {
  wait();
  return readAvailable(error_, true);
}

std::string HostProcess::remainingOutput() {
  wait();
  // After closeOutput the descriptor is -1, which poll ignores, so reading would merely sit out
  // the time limit.
  return output_ >= 0 ? readAvailable(output_, true) : std::string();
}

std::string HostProcess::unreadInput() {
  wait();
  closeFd(input_);  // so that reading ends at the last byte written
  return readAvailable(inputReadEnd_, true);
}

}  // namespace stowlet::test
