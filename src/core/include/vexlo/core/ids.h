#pragma once
// Process-wide sequence numbers and random identifiers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo {

// An unsigned 64-bit counter shared by every thread; define one per purpose
// as a static object.
class SequenceCounter {
 public:
  constexpr explicit SequenceCounter(std::uint64_t start) : value_(start) {}

  // The current value, advancing the counter by one with compare-and-swap.
  // The all-ones value is never issued: when the counter holds it the call
  // fails with "SEQUENCE_EXHAUSTED" and the counter stays there.
  Result<std::uint64_t> take();
  // The current value, advancing with a wrapping fetch-and-add (no
  // exhaustion check), for names that are checked for clashes anyway.
  std::uint64_t take_wrapping() { return value_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t peek() const { return value_.load(std::memory_order_relaxed); }
  void set_for_test(std::uint64_t value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_;
};

inline constexpr const char* kSequenceExhausted = "SEQUENCE_EXHAUSTED";
inline constexpr const char* kRandomUnavailable = "RANDOM_UNAVAILABLE";

// `count` bytes from the system's random generator (getrandom).
Result<std::string> random_bytes(std::size_t count);
// 2 * `count` lower-case hex digits from `count` random bytes.
Result<std::string> random_hex(std::size_t count);
// `length` characters drawn uniformly from A-Z, a-z, 0-9.
Result<std::string> random_alnum(std::size_t length);
// The current process id, as the decimal form names use.
std::uint64_t current_pid();

}  // namespace vexlo
