/*
 * Builds a small network inside the machine for one HTTP server and tears it down again. The
 * constructor claims a free address block, joins a new namespace to the host by a veth pair, then
 * starts a thread that enters the namespace, binds port 80 and listens. Test code registers
 * handlers while server threads look them up, so the handler map and the request log share one
 * mutex. The destructor stops the server and joins its thread before removing the namespace.
 */
#include "support/TestNetServer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <stdexcept>

namespace stowlet::test {
namespace {

int run(const std::string& command) {
  return std::system(
      (command + " >/dev/null 2>&1").c_str());  // NOLINT(cert-env33-c): fixed commands of the test
}

void must(const std::string& command) {
  if (run(command) != 0) throw std::runtime_error("Test network set-up failed: " + command);
}

std::atomic<int> made{0};

// The output of a fixed command.
std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): a fixed command
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Held while a server picks its block and claims it, so that test programs
// running side by side never take the same one.
class SetUpLock {
 public:
  SetUpLock() : fd_(open("/tmp/stowlet-test-network.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // Blocks until no other process holds the lock. The kernel releases it once the descriptor
    // closes, even after a crash, and O_CLOEXEC keeps the commands started meanwhile from
    // inheriting it.
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~SetUpLock() {
    if (fd_ >= 0) close(fd_);
  }
  SetUpLock(const SetUpLock&) = delete;
  SetUpLock& operator=(const SetUpLock&) = delete;

 private:
  int fd_;
};

}  // namespace

bool TestNetServer::available() {
  return geteuid() == 0 && run("command -v ip") == 0;
}

TestNetServer::TestNetServer() {
  const int serial = made++;
  const int pid = static_cast<int>(getpid());
  namespace_ = "stowlet-t" + std::to_string(pid) + "-" + std::to_string(serial);
  // Linux interface names hold at most 15 characters, so both numbers are cut: pid 1234567 with
  // serial 12 gives 345672, hence sa345672.
  const std::string tag = std::to_string(pid % 100000) + std::to_string(serial % 10);
  outer_ = "sa" + tag;
  const std::string inner = "sb" + tag;
  // A /30 of its own that no other link holds, so that tests side by side
  // do not meet.
  const SetUpLock lock;
  const std::string taken = output("ip -o -4 addr show");
  std::string gateway;
  for (int i = 0; i < 64 && gateway.empty(); ++i) {
    // The search starts at a block picked by the pid and wraps through all 64: pid 1234567 leaves
    // 7, so the block is 28, the host end .29 and the server .30. The slash in the candidate stops
    // .1 from matching .1 followed by more digits.
    const int block = 4 * ((pid + i) % 64);
    const std::string candidate = "203.0.113." + std::to_string(block + 1) + "/";
    if (taken.find(candidate) != std::string::npos) continue;
    gateway = candidate.substr(0, candidate.size() - 1);
    address_ = "203.0.113." + std::to_string(block + 2);
  }
  if (gateway.empty()) throw std::runtime_error("Every test network block is taken.");
  must("ip netns add " + namespace_);
  must("ip link add " + outer_ + " type veth peer name " + inner);
  // The inner end moves before it gets its address, because changing namespace drops an
  // interface's addresses.
  must("ip link set " + inner + " netns " + namespace_);
  must("ip addr add " + gateway + "/30 dev " + outer_);
  must("ip link set " + outer_ + " up");
  must("ip netns exec " + namespace_ + " ip addr add " + address_ + "/30 dev " + inner);
  must("ip netns exec " + namespace_ + " ip link set " + inner + " up");
  must("ip netns exec " + namespace_ + " ip link set lo up");

  server_ = std::make_unique<httplib::Server>();
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
      // The handler is copied under the lock but runs outside it, so it may itself call get() or
      // requested() without deadlock. Paths answered with 404 are recorded too.
      std::lock_guard lock(mutex_);
      requested_.push_back(request.path);
      auto found = handlers_.find(request.path);
      if (found != handlers_.end()) handler = found->second;
    }
    if (handler) {
      handler(request, response);
    } else {
      response.status = 404;
    }
  });
  std::promise<bool> bound;
  std::future<bool> ready = bound.get_future();
  // The namespace is the thread's own: the server's sockets live in it.
  thread_ = std::thread([this, &bound] {
    const int ns = open(("/run/netns/" + namespace_).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
      if (ns >= 0) close(ns);
      bound.set_value(false);
      return;
    }
    close(ns);
    const bool ok = server_->bind_to_port(address_, 80);
    bound.set_value(ok);
    if (ok) server_->listen_after_bind();
  });
  // The destructor does not run when the constructor throws, so the thread is joined and the
  // namespace removed here.
  if (!ready.get()) {
    thread_.join();
    run("ip netns del " + namespace_);
    throw std::runtime_error("The test web server could not start in its namespace.");
  }
}

TestNetServer::~TestNetServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
  // run() ignores failures, where must() would throw from a destructor. Removing the namespace
  // normally destroys the inner end and its peer, so the next command may find nothing to delete.
  run("ip netns del " + namespace_);
  run("ip link del " + outer_);
}

void TestNetServer::get(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void TestNetServer::serve(const std::string& path, std::string body, std::string type) {
  get(path, [body = std::move(body), type = std::move(type)](const httplib::Request&,
                                                             httplib::Response& response) {
    response.set_content(body, type);
  });
}

std::vector<std::string> TestNetServer::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

}  // namespace stowlet::test
