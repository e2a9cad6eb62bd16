// A loopback port this process listens on and so holds, for tests of what a
// program does when the port it asks for is taken.
#pragma once

namespace stowlet::test {

class HeldPort {
 public:
  // A free port of 127.0.0.1 the system chooses; fails the test when none.
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace stowlet::test
