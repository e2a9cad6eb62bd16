// Whole processes for the benchmarks: the built `stowlet`, environments with
// one variable replaced, children started with posix_spawn and reaped by
// their owner, what one run cost (wall time and peak resident memory from
// wait4), runs paired with a reference round by round, and the min / median /
// max lines every benchmark prints.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/FileDescriptor.h"

namespace stowlet::bench {

// The `stowlet` of the build this benchmark belongs to:
// <build>/bench/<benchmark> -> <build>/cli/stowlet.
std::filesystem::path stowletExecutable();

// This process's environment, as it is or with "NAME=value" in place of any
// NAME.
std::vector<std::string> currentEnvironment();
std::vector<std::string> environmentWith(const std::string& assignment);

// Lets SIGINT and SIGTERM end a benchmark through its destructors: the wait
// for a child then in progress, or the next one, throws (once) and the
// child's owner ends it, so that the clean-up after it runs as usual.
// Children in the terminal's process group get its SIGINT too.
void stopOnInterrupt();

// A program started with posix_spawn. Ended with SIGTERM and reaped when
// destroyed before it was waited for.
class ChildProcess {
 public:
  // Where a standard stream goes, besides a descriptor of the caller's.
  static constexpr int kInherit = -1;
  static constexpr int kDiscard = -2;
  static constexpr int kPipe = -3;  // standard output only: read with readLines

  ChildProcess(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, int output = kDiscard,
               int errors = kInherit);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // What it printed, up to and including the `count`th line; throws when its
  // output ends first.
  std::string readLines(int count);

  // Waits for the end; its peak resident memory in MiB. Throws unless it
  // exited with status 0.
  double wait();
  // Its user and system CPU time, once waited for.
  double cpuSeconds() const { return cpuSeconds_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
  std::optional<FileDescriptor> output_;  // the read end of a kPipe
  double cpuSeconds_ = 0;
};

// What one whole process cost.
struct ProcessRun {
  double seconds = 0;
  double peakMiB = 0;
  double cpuSeconds = 0;  // user and system

  double milliseconds() const { return seconds * 1000; }
};

// Runs a program to its end with its standard output thrown away (and its
// errors too when asked). Throws unless it exited with status 0.
ProcessRun runToEnd(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment,
                    int errors = ChildProcess::kInherit);

// Our process and its reference, one of each per round, alternately first.
struct PairedRuns {
  std::vector<ProcessRun> ours, theirs;
};

PairedRuns runPaired(int rounds, const std::function<ProcessRun(int round)>& ours,
                     const std::function<ProcessRun(int round)>& theirs);

// One figure of every run, or of every pair, in round order.
std::vector<double> figures(const std::vector<ProcessRun>& runs,
                            const std::function<double(const ProcessRun&)>& figure);
std::vector<double> figures(
    const PairedRuns& runs,
    const std::function<double(const ProcessRun& ours, const ProcessRun& theirs)>& figure);

// "name   min   median   max unit", with `decimals` places.
void printSpread(const std::string& name, std::vector<double> values, const char* unit,
                 int decimals);

// Writes the dirty pages out and drops the page cache, so that the next run
// reads from disk; false where this process may not (it needs root).
bool dropPageCache();

// A benchmark's main: `measure`'s status, or 1 after "name: what went wrong"
// when it throws. Returning, rather than dying in the exception, runs every
// destructor, so the children and scratch folders a benchmark owns are
// ended and removed.
int runReportingFailure(const char* name, int (*measure)(int, char**), int argc, char** argv);

}  // namespace stowlet::bench
