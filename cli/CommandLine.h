// The stowlet command line as a whole: finding the command a person typed
// (or the one they probably meant), help, and the exit status and one
// sentence on standard error for anything that goes wrong.
#pragma once

#include <string>
#include <vector>

#include "Command.h"

namespace stowlet::cli {

// Parses the arguments, runs the chosen action and returns the exit status.
int runCommandLine(CLI::App& app, Action& action, int argc, char** argv);

// The command `names` lead to from `app` ("collection", "create"). Throws
// UsageError "Unknown command: X." with the closest known name.
const CLI::App& findCommand(const CLI::App& app, const std::vector<std::string>& names);

// A command's help, its usage line naming it in full ("stowlet collection create").
std::string helpText(const CLI::App& command);

}  // namespace stowlet::cli
