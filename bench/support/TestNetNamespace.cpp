/*
 * Builds the namespace and its veth pair by running `ip` once per step, each step needing the ones
 * before it. The outer end stays here as the gateway and the inner end moves into the namespace;
 * inside() prefixes a command so that it runs there, and remove() undoes whatever was made.
 */
#include "support/TestNetNamespace.h"

#include <unistd.h>

#include <random>
#include <stdexcept>

#include "support/ProcessRun.h"

namespace stowlet::bench {
namespace {

void ip(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"ip"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  runToEnd(command, currentEnvironment());
}

}  // namespace

TestNetNamespace::TestNetNamespace() {
  if (::geteuid() != 0) {
    throw std::runtime_error(
        "the test web server needs a network namespace, which only root can make: run this "
        "benchmark as root");
  }
  // Link names may have at most 15 characters on Linux. The remainder keeps the tag to five
  // digits: pid 1234567 gives "sb34567a".
  const std::string tag = std::to_string(::getpid() % 100000);
  name_ = "stowlet-bench-" + tag;
  outerLink_ = "sb" + tag + "a";
  innerLink_ = "sb" + tag + "b";
  // A /30 of its own, so that runs side by side (and the browser tests) rarely meet.
  const int block = 4 * static_cast<int>(std::random_device{}() % 64);
  // A block of 20 makes the gateway .21 and the server .22, with .20 and .23 as the network and
  // broadcast addresses of the /30.
  gateway_ = "198.51.100." + std::to_string(block + 1);
  server_ = "198.51.100." + std::to_string(block + 2);
  try {
    ip({"netns", "add", name_});
    ip({"link", "add", outerLink_, "type", "veth", "peer", "name", innerLink_});
    ip({"link", "set", innerLink_, "netns", name_});
    ip({"addr", "add", gateway_ + "/30", "dev", outerLink_});
    ip({"link", "set", outerLink_, "up"});
    ip({"netns", "exec", name_, "ip", "addr", "add", server_ + "/30", "dev", innerLink_});
    ip({"netns", "exec", name_, "ip", "link", "set", innerLink_, "up"});
    ip({"netns", "exec", name_, "ip", "link", "set", "lo", "up"});
  } catch (const std::exception& error) {
    // The destructor does not run for an object whose constructor throws, so the steps that
    // succeeded are undone here.
    remove();
    throw std::runtime_error("could not make the network namespace " + name_ +
                             " for the test web server (" + error.what() + ")");
  }
}

TestNetNamespace::~TestNetNamespace() {
  remove();
}

std::vector<std::string> TestNetNamespace::inside(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command{"ip", "netns", "exec", name_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Deleting one end of a veth pair deletes the other; the namespace's own
// links go with it once nothing runs inside.
void TestNetNamespace::remove() noexcept {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"ip", "link", "del", outerLink_},
        std::vector<std::string>{"ip", "netns", "del", name_}}) {
    try {
      // Each command has its own try, so a link that is missing does not keep the namespace from
      // being deleted.
      runToEnd(command, currentEnvironment(), ChildProcess::kDiscard);
    } catch (const std::exception&) {
      // Never made, or gone already.
    }
  }
}

}  // namespace stowlet::bench
