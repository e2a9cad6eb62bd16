// One line on standard error that a long command keeps rewriting while it
// works: "Importing: 12 of 40 files · 3.1/s". It shows nothing when standard
// error is not a terminal, so logs and pipes get only the results. One
// thread at a time (callers with workers hold their own lock).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace stowlet::cli {

class ProgressLine {
 public:
  // `label` leads the line ("Importing"); `unit` follows the counts ("files").
  ProgressLine(std::string label, std::string unit);
  // Ends the line, as finish() does.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool onTerminal() const { return terminal_; }

  // `done` of `total` (of an unknown total when absent); redrawn at most ten
  // times a second, and always when the work is complete.
  void update(std::size_t done, std::optional<std::size_t> total = std::nullopt);
  // Starts counting anew under another label (repairs check, then make).
  void restart(std::string label);
  // Wipes the line so that a message can be printed in its place; the next
  // update draws it again.
  void clear();
  // Leaves the last figures standing and moves to a fresh line.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void draw(Clock::time_point now);

  std::string label_;
  std::string unit_;
  bool terminal_;
  bool shown_ = false;
  Clock::time_point start_;
  std::optional<Clock::time_point> drawn_;
  std::size_t done_ = 0;
  std::optional<std::size_t> total_;
  bool pending_ = false;  // figures newer than the line shows
};

}  // namespace stowlet::cli
