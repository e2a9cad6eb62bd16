// One stowlet-host process for a test: started with pipes for its three
// standard descriptors and an environment that points only into a sandbox.
// Killed and reaped when the test lets go of it. One test thread drives it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowlet::test {

// The origin of the published extension, which the host accepts.
extern const std::string kAllowedOrigin;

// A 4-byte native-order length followed by `body`.
std::string frame(std::string_view body);
std::string lengthHeader(std::uint32_t length);

class HostProcess {
 public:
  // Starts the host with `arguments` after the program name; the library is
  // `library`, and HOME and the XDG folders lie under `sandbox`. With
  // `keepInputReadEnd`, this side also holds the read end of the host's input,
  // so what the host did not read can be seen afterwards (and writes never
  // fail because the host went away).
  HostProcess(const std::filesystem::path& sandbox, const std::filesystem::path& library,
              std::vector<std::string> arguments = {kAllowedOrigin}, bool keepInputReadEnd = false);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // False when the host no longer reads its input.
  bool write(std::string_view bytes);
  bool send(std::string_view body) { return write(frame(body)); }
  // The body of the next answer; absent (and a test failure) when the output
  // ended or nothing came within a few seconds.
  std::optional<std::string> receive();
  // send, then receive.
  std::string ask(std::string_view body);

  void closeInput();
  void closeOutput();
  // Waits for the host to end; its exit status (or 128 + signal).
  int wait();
  // Everything the host wrote to standard error (after wait).
  std::string errorText();
  // Everything still on standard output (after wait).
  std::string remainingOutput();
  // Input bytes the host never read (needs keepInputReadEnd, after wait).
  std::string unreadInput();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int inputReadEnd_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::optional<int> status_;
};

}  // namespace stowlet::test
