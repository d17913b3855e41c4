#pragma once
// The per-thread identity the diagnostics records carry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::runtime {

inline constexpr std::size_t kThreadLabelMax = 64;

// A process-local serial number, fixed for the thread's life; the first
// thread to ask (the main thread, which opens the session) gets 1. Lock-free,
// so the crash handler may call it.
std::uint64_t current_thread_serial() noexcept;

// Names the calling thread (the whole name for the log, as much as the
// system keeps for its own tools).
void set_current_thread_label(std::string_view name);

// "main" on the main thread, the name the thread was given, or nothing.
std::optional<std::string> current_thread_label();

// The same into a buffer, for the crash handler; "<unnamed>" for a thread
// without a name. Returns the length.
std::size_t copy_current_thread_label(char (&out)[kThreadLabelMax]) noexcept;

}  // namespace vexlo::runtime
