/*
 * Reads the system clock, so values can step backwards.
 */
#include "support/Clock.h"

#include <chrono>

namespace stowlet {

double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace stowlet
