#pragma once
// Keeps the calling thread, and every thread and child it starts after, on
// two of the processors it may run on. The speech worker takes one
// computation thread for each allowed processor past two, up to eight: a
// test's tiny model on a machine of many processors then runs eight threads
// whose waits for each other cost more than its work, beside a whole test
// run. On two it runs one. The two are the one this thread is on and the
// next allowed, so tests started side by side do not all crowd one pair.
#include <sched.h>

namespace vexlo::test_support {

inline void keep_to_two_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  const int here = ::sched_getcpu();
  cpu_set_t two;
  CPU_ZERO(&two);
  int taken = 0;
  for (int step = 0; step < CPU_SETSIZE && taken < 2; ++step) {
    const int cpu = ((here < 0 ? 0 : here) + step) % CPU_SETSIZE;
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &two);
    ++taken;
  }
  if (taken > 0) ::sched_setaffinity(0, sizeof two, &two);
}

}  // namespace vexlo::test_support
