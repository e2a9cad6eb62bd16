// `stowlet help [COMMAND...]`: the help of the program or of one command.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "Command.h"
#include "CommandLine.h"

namespace stowlet::cli {

void addHelpCommand(CLI::App& app, Action& action) {
  auto names = std::make_shared<std::vector<std::string>>();
  auto* help = app.add_subcommand("help", "Show the help of stowlet or of one command.");
  help->group(kLibraryGroup);
  help->add_option("COMMAND", *names, "A command, such as list or collection create");
  onChosen(help, action, [&app, names] {
    std::cout << helpText(findCommand(app, *names));
    return kDone;
  });
}

}  // namespace stowlet::cli
