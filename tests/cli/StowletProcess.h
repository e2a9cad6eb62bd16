// Runs the built `stowlet` as a real process on a library folder: with pipes
// (standard output and error apart, standard input given), or on a
// pseudo-terminal, as a person at a terminal would. Times are shown in UTC;
// the runner's own pager and colour settings are left out.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace stowlet::test {

struct StowletRun {
  int status = -1;  // exit status; 128 + N when killed by signal N
  std::string out;
  std::string err;
};

struct StowletOptions {
  std::string input;                       // standard input
  std::map<std::string, std::string> env;  // added to or replacing the environment
  std::filesystem::path workingDirectory;  // empty: the test's own
};

StowletRun runStowlet(const std::filesystem::path& library, const std::vector<std::string>& args,
                      const StowletOptions& options = {});

// On a pseudo-terminal: `typed` is what the person types; the result holds
// everything shown on the terminal (standard output and error together,
// with the terminal's "\r\n" line ends and the typed text echoed).
struct TerminalRun {
  int status = -1;
  std::string screen;
};
TerminalRun runOnTerminal(const std::filesystem::path& library,
                          const std::vector<std::string>& args, const std::string& typed = {},
                          const std::map<std::string, std::string>& env = {});

// A stowlet started with pipes that runs until stopped (`process --watch`).
class StowletChild {
 public:
  StowletChild(const std::filesystem::path& library, const std::vector<std::string>& args);
  ~StowletChild();  // NOLINT(bugprone-exception-escape): see the definition
  StowletChild(const StowletChild&) = delete;
  StowletChild& operator=(const StowletChild&) = delete;

  // Reads standard output until it holds `lines` lines or `seconds` pass;
  // returns what was read so far.
  std::string waitForLines(std::size_t lines, double seconds);
  // Sends `signal` and waits for the exit; the rest of the output is kept.
  StowletRun stop(int signal);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
};

}  // namespace stowlet::test
