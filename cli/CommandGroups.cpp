#include "CommandGroups.h"

#include <algorithm>
#include <utility>

namespace stowlet::cli {

CommandGroups::CommandGroups(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

void CommandGroups::add(std::initializer_list<std::string_view> names, Adder add) {
  groups_.push_back({names, add, false});
}

void CommandGroups::addDescribing(std::initializer_list<std::string_view> names, Adder add) {
  groups_.push_back({names, add, true});
}

const CommandGroups::Group* CommandGroups::chosen() const {
  for (const std::string& argument : arguments_) {
    // Only --version may come before the command without the program's own
    // help or an error about the whole command line, which lists them all.
    if (argument == "--version") continue;
    if (argument.starts_with("-")) return nullptr;
    const auto holds = [&](const Group& group) {
      return std::find(group.names.begin(), group.names.end(), argument) != group.names.end();
    };
    const auto group = std::find_if(groups_.begin(), groups_.end(), holds);
    if (group == groups_.end() || group->describing) return nullptr;
    return &*group;
  }
  return nullptr;
}

void CommandGroups::define(CLI::App& app, Action& action) const {
  // `stowlet --version` alone answers before any command is looked at.
  if (!arguments_.empty() &&
      std::all_of(arguments_.begin(), arguments_.end(),
                  [](const std::string& argument) { return argument == "--version"; })) {
    return;
  }
  if (const Group* group = chosen()) {
    group->add(app, action);
    return;
  }
  for (const Group& group : groups_) group.add(app, action);
}

}  // namespace stowlet::cli
