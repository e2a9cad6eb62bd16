// `stowlet completion bash|zsh` and `stowlet manpage`: hidden commands that
// print the completion scripts and the manual page made from the command
// definitions; the build runs them to make the installed files.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "Command.h"
#include "CommandReference.h"

namespace stowlet::cli {

void addDocumentationCommands(CLI::App& app, Action& action) {
  auto shell = std::make_shared<std::string>();
  auto* completion = app.add_subcommand("completion", "Print a shell completion script.");
  completion->add_option("SHELL", *shell, "bash or zsh")
      ->required()
      ->check(CLI::IsMember({"bash", "zsh"}));
  completion->group("");
  onChosen(completion, action, [&app, shell] {
    const CommandReference program = describe(app);
    if (*shell == "bash") {
      writeBashCompletion(program, std::cout);
    } else {
      writeZshCompletion(program, std::cout);
    }
    return 0;
  });

  auto* manpage = app.add_subcommand("manpage", "Print the manual page in roff.");
  manpage->group("");
  onChosen(manpage, action, [&app] {
    writeManPage(describe(app), "stowlet " STOWLET_VERSION, std::cout);
    return 0;
  });
}

}  // namespace stowlet::cli
