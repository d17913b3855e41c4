/*
 * Supplies sequence numbers, random data and the process id. random_hex and random_alnum both draw
 * on random_bytes and pass its failure on to the caller.
 */
#include "vexlo/core/ids.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"

namespace vexlo {

Result<std::uint64_t> SequenceCounter::take() {
  std::uint64_t current = value_.load(std::memory_order_relaxed);
  for (;;) {
    // The counter stops here instead of wrapping to 0, which would hand out old numbers again.
    if (current == UINT64_MAX) return Error{kSequenceExhausted, "Temporary file sequence exhausted"};
    // A failed exchange reloads current, so the limit is checked again before the next try.
    // Relaxed order is enough because the number guards no other data.
    if (value_.compare_exchange_weak(current, current + 1, std::memory_order_relaxed)) return current;
  }
}

Result<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may return fewer bytes than requested, so the loop fills the rest.
    ssize_t n = ::getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = io::from_errno(errno, "random generator");
      e.code = kRandomUnavailable;
      return e;
    }
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

Result<std::string> random_hex(std::size_t count) {
  VX_ASSIGN_OR_RETURN(std::string bytes, random_bytes(count));
  return hex_lower(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

Result<std::string> random_alnum(std::size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(length);
  while (out.size() < length) {
    // Dropped bytes leave the text short, and each round asks only for what is still missing.
    VX_ASSIGN_OR_RETURN(std::string bytes, random_bytes(length - out.size()));
    for (unsigned char b : bytes) {
      // 248 = 4 * 62: dropping the bytes above keeps every character equally likely.
      if (b < 248) out.push_back(kAlphabet[b % 62]);
    }
  }
  return out;
}

std::uint64_t current_pid() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace vexlo
