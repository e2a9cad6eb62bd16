// `stowlet repair [--thumbnails]` and `stowlet usage`.
#include "Command.h"

namespace stowlet::cli {

void addMaintenanceCommands(CLI::App&, Action&) {}

}  // namespace stowlet::cli
