// `stowlet serve --no-open` on a library, as a whole process, until
// destroyed: its port, and the opening address read from the sign-in file it
// names (the secret is in no output), as a person would open it.
#pragma once

#include <filesystem>
#include <string>

#include "support/ProcessRun.h"

namespace stowlet::bench {

class ServedBoard {
 public:
  // `runtime`: the folder for XDG_RUNTIME_DIR, where the sign-in file goes.
  ServedBoard(const std::filesystem::path& root, const std::filesystem::path& runtime);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/?token=…", good for one exchange.
  const std::string& address() const { return address_; }
  // The board's peak resident memory so far.
  double peakMiB() const;

 private:
  ChildProcess serve_;  // ended when the board goes
  int port_ = 0;
  std::string address_;
};

}  // namespace stowlet::bench
