#include "support/LowPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace stowlet {

void lowerThisThreadsPriority() {
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, thread, 19);
  // ioprio_set(IOPRIO_WHO_PROCESS, thread, IOPRIO_CLASS_IDLE): glibc has no
  // wrapper for it.
  constexpr int kWhoProcess = 1;
  constexpr int kClassIdle = 3;
  constexpr int kClassShift = 13;
  (void)syscall(SYS_ioprio_set, kWhoProcess, static_cast<int>(thread), kClassIdle << kClassShift);
}

}  // namespace stowlet
