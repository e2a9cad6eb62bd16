#include "TerminalOutput.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "CommandReference.h"
#include "ErrorText.h"
#include "ProgramPath.h"

extern char** environ;

namespace stowlet::cli {
namespace {

bool colourWanted(const std::string& choice, bool terminal) {
  if (choice == "always") return true;
  if (choice == "never") return false;
  if (choice != "auto") {
    throw UsageError("--color takes never, auto or always, not " + choice + ".");
  }
  // NO_COLOR of any value, even empty, turns colour off; so does a terminal
  // that says it cannot show it.
  const char* term = std::getenv("TERM");
  return terminal && std::getenv("NO_COLOR") == nullptr &&
         !(term != nullptr && std::string(term) == "dumb");
}

// The pager's command line, or "" for none. Without PAGER, less when it is
// there: a default pager that is missing would swallow the listing.
std::string pagerCommand() {
  const char* pager = std::getenv("PAGER");
  if (pager == nullptr) return onPath("less") ? "less -FRX" : "";
  std::string command = pager;
  if (command.find_first_not_of(" \t") == std::string::npos || command == "cat") return "";
  return command;
}

// Starts `command` reading from a pipe that becomes standard output; -1 when
// it cannot be started, and output stays where it was.
pid_t startPager(const std::string& command) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  std::vector<std::string> arguments = {"sh", "-c", command};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  if (error != 0) {
    ::close(ends[1]);
    return -1;
  }
  std::cout.flush();
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  // A person who leaves the pager early ends the listing, not the process
  // by a signal: writes then fail, and the listing stops at the next one.
  std::signal(SIGPIPE, SIG_IGN);
  return pid;
}

}  // namespace

void addColourOption(CLI::App* sub, OutputOptions& options) {
  sub->add_option("--color", options.colour,
                  "Colour ids, kinds and dates: never, auto (on a terminal, unless NO_COLOR is "
                  "set; the default) or always")
      ->type_name("WHEN")
      ->check(suggestedValues({"never", "auto", "always"}));
}

void addPagerOption(CLI::App* sub, OutputOptions& options) {
  sub->add_flag("--no-pager", options.noPager,
                "On a terminal, print everything at once instead of through $PAGER");
}

TerminalOutput::TerminalOutput(const OutputOptions& options, bool pageable)
    : terminal_(::isatty(STDOUT_FILENO) == 1) {
  colour_ = colourWanted(options.colour, terminal_);
  if (!pageable || !terminal_ || options.noPager) return;
  const std::string command = pagerCommand();
  if (!command.empty()) pager_ = startPager(command);
}

TerminalOutput::~TerminalOutput() {
  finish();
}

void TerminalOutput::finish() {
  if (pager_ <= 0 || finished_) return;
  finished_ = true;
  std::cout.flush();
  ::close(STDOUT_FILENO);
  int status = 0;
  while (::waitpid(pager_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string TerminalOutput::painted(const std::string& text, Paint paint) const {
  if (!colour_) return text;
  const char* start = paint == Paint::id     ? "\033[33m"
                      : paint == Paint::kind ? "\033[36m"
                                             : "\033[32m";
  return start + text + "\033[0m";
}

}  // namespace stowlet::cli
