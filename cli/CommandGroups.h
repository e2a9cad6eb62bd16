// Which command definitions a run of stowlet makes. Defining every command's
// options is a good part of the start-up of a command that does little, so a
// run that names one known command defines only the group that holds it;
// anything else (help, a slip of the keyboard, no command at all) defines
// every group, in the order added, for the listings and suggestions that
// describe them all. One thread, before parsing.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Command.h"

namespace stowlet::cli {

class CommandGroups {
 public:
  using Adder = void (*)(CLI::App&, Action&);

  // `arguments` are the command line's, after the program's name.
  explicit CommandGroups(std::vector<std::string> arguments);

  // `add` defines the top-level commands `names` (with their aliases).
  void add(std::initializer_list<std::string_view> names, Adder add);
  // As add, for a command that describes the others (help, completion
  // scripts): running it defines every group.
  void addDescribing(std::initializer_list<std::string_view> names, Adder add);

  // Makes the definitions this run needs.
  void define(CLI::App& app, Action& action) const;

 private:
  struct Group {
    std::vector<std::string_view> names;
    Adder add;
    bool describing;
  };
  // The one group this run needs, or nullptr for every group.
  const Group* chosen() const;

  std::vector<std::string> arguments_;
  std::vector<Group> groups_;
};

}  // namespace stowlet::cli
