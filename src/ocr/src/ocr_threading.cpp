#include "threading.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

namespace vexlo::ocr {

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::string> ocr_env(const EnvLookup& env, std::string_view suffix) {
  const std::string tail = "_OCR_" + std::string(suffix);
  if (auto value = env(("VEXLO" + tail).c_str())) return value;
  return env(("MORVANIK" + tail).c_str());
}

std::uint32_t available_cores() {
  // The processors this process may run on, as a thread pool would see them
  // (an affinity mask or a container limit makes it fewer than installed).
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint32_t>(count);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? hw : 2;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint32_t default_ocr_thread_count(std::uint32_t cores) {
  // About 30 % of the processors and never more than 8, so that recognition
  // leaves the machine usable.
  const std::uint64_t tripled = static_cast<std::uint64_t>(cores) * 3;
  if (tripled < 10) return 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(tripled / 10, 8));
}

OcrThreading plan_ocr_threading(std::uint32_t cores, const EnvLookup& env) {
  OcrThreading plan;
  if (ocr_env(env, "UNBOUNDED_THREADS").has_value()) {
    plan.unbounded = true;
    return plan;
  }
  plan.intra_threads = default_ocr_thread_count(cores);
  if (auto text = ocr_env(env, "CPU_THREADS")) {
    if (auto value = parse_unsigned_decimal(*text)) {
      plan.intra_threads = *value == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, cores));
    }
  }
  return plan;
}

std::uint32_t recognition_pool_size_for(std::uint32_t cores) {
  // One recognition session per four processors, so that several lines of
  // one image are read at once, but no more than four models in memory.
  return std::clamp<std::uint32_t>(cores / 4, 1, 4);
}

}  // namespace vexlo::ocr
