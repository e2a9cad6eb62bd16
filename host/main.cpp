// stowlet-host: started by the browser with the calling extension's origin as
// its first argument; speaks native messages on standard input and output.
#include <csignal>

#include "NativeHost.h"

int main(int argc, char** argv) {
  // A browser that closed its end must turn the next answer into a write
  // error (reported, exit status 1), not a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  return stowlet::NativeHost().main(argc, argv);
}
