/*
 * Measures whole milliseconds since a monotonic instant, giving 0 for one still ahead.
 */
#include "vexlo/core/monotonic.h"

namespace vexlo {

std::uint64_t elapsed_ms(MonotonicTime since) {
  auto delta = std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_now() - since).count();
  return delta > 0 ? static_cast<std::uint64_t>(delta) : 0;
}

}  // namespace vexlo
