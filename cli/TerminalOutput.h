// Where a command's standard output goes and how it looks there: colour for
// ids, kinds and dates on a terminal, and long listings through a pager on a
// terminal (as git pages its logs). Neither reaches a pipe or a file, which
// get plain text and everything asked for.
#pragma once

#include <sys/types.h>

#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace stowlet::cli {

struct OutputOptions {
  std::string colour = "auto";  // --color=never|auto|always
  bool noPager = false;         // --no-pager
};

// --color on `sub`, for a command that colours what it prints.
void addColourOption(CLI::App* sub, OutputOptions& options);
// --no-pager on `sub`, for a command whose output may be long.
void addPagerOption(CLI::App* sub, OutputOptions& options);

// The colours of printed values; each paints only when colour is on.
enum class Paint { id, kind, date };

class TerminalOutput {
 public:
  // Decides colour, then with `pageable` starts the pager: $PAGER through
  // /bin/sh as git runs it, or `less -FRX` when PAGER is unset; none when
  // PAGER is empty or `cat`, with --no-pager, or when standard output is not
  // a terminal. Throws UsageError for a --color value it does not know.
  TerminalOutput(const OutputOptions& options, bool pageable);
  // Ends the pager's input and waits for the person to leave it.
  ~TerminalOutput();
  // The same, earlier: a note on standard error written after it comes
  // after the listing instead of into the middle of the pager's screen.
  void finish();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // Whether standard output was a terminal when the command started.
  bool terminal() const { return terminal_; }
  bool paged() const { return pager_ > 0; }
  bool colour() const { return colour_; }

  // `text` in the colour of `paint` when colour is on, else as it is.
  std::string painted(const std::string& text, Paint paint) const;

 private:
  bool terminal_ = false;
  bool colour_ = false;
  pid_t pager_ = -1;
  bool finished_ = false;
};

}  // namespace stowlet::cli
