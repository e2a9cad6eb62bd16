// `stowlet export DIR`, `stowlet import-export DIR` and `stowlet import PATH...`.
#include "Command.h"

namespace stowlet::cli {

void addTransferCommands(CLI::App&, Action&) {}

}  // namespace stowlet::cli
