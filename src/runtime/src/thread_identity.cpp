/*
 * Keeps each thread's serial and label in thread-local variables, sharing only the serial counter,
 * and has both label readers try the main thread's fixed name, the stored label, then the system's
 * name.
 */
#include "thread_identity.h"

#include <atomic>
#include <cstring>

#include "vexlo/platform/process_info.h"

namespace vexlo::runtime {
namespace {
std::atomic<std::uint64_t> g_next_serial{1};
thread_local std::uint64_t t_serial = 0;
// The system keeps only 15 bytes of a thread's name; the log keeps it whole.
thread_local char t_label[kThreadLabelMax] = {};
}  // namespace

std::uint64_t current_thread_serial() noexcept {
  // Zero means not yet numbered, so the counter starts at 1; relaxed order suffices for
  // uniqueness.
  if (t_serial == 0) t_serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  return t_serial;
}

void set_current_thread_label(std::string_view name) {
  // A 70-byte name is cut to 63, leaving room for the terminator.
  const std::size_t n = name.size() < kThreadLabelMax - 1 ? name.size() : kThreadLabelMax - 1;
  std::memcpy(t_label, name.data(), n);
  t_label[n] = '\0';
  platform::set_current_thread_name(name);
}

std::optional<std::string> current_thread_label() {
  if (platform::is_main_thread()) return std::string("main");
  if (t_label[0] != '\0') return std::string(t_label);
  return platform::current_thread_name();
}

std::size_t copy_current_thread_label(char (&out)[kThreadLabelMax]) noexcept {
  const char* label = nullptr;
  char os_name[17];
  if (platform::is_main_thread()) {
    label = "main";
  } else if (t_label[0] != '\0') {
    label = t_label;
  } else if (platform::copy_current_thread_name(os_name)) {
    label = os_name;
  } else {
    label = "<unnamed>";
  }
  const std::size_t n = std::strlen(label);
  // The terminator is copied too: a 63-byte label fills all 64 bytes.
  std::memcpy(out, label, n + 1);
  return n;
}

}  // namespace vexlo::runtime
