#pragma once
// Markers of native failures that never reach the program's own error
// handling, written to native-exception.txt in the session folder without
// allocating memory, and the memory snapshot the sampler records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexlo/core/result.h"

namespace vexlo::platform {
struct FatalSignal;
}

namespace vexlo::runtime {

inline constexpr const char* kNativeExceptionFileName = "native-exception.txt";
inline constexpr std::size_t kExceptionMarkerBytes = 2048;

// One record, assembled on the faulting thread's stack; never longer than
// 2048 bytes: whatever does not fit is cut off.
struct ExceptionMarkerBuffer {
  char bytes[kExceptionMarkerBytes];
  std::size_t length = 0;

  void append(std::string_view text) noexcept;
  std::string_view view() const { return std::string_view(bytes, length); }
};

// "key=0x" and exactly 16 lower-case hexadecimal digits and a line feed.
void append_hex_field(ExceptionMarkerBuffer& buffer, std::string_view key, std::uint64_t value) noexcept;

// Creates native-exception.txt in the session folder (failing when it exists)
// and keeps it open for the rest of the process. A later call with the file
// already kept returns success and changes nothing.
Status install_native_crash_handler(const std::string& session_folder);

// At a clean end: removes the session's native-exception.txt when no
// record was written to it, so only sessions that met a native failure
// keep one. The handle stays open; a failure after this is not recorded.
void remove_unused_native_exception_file(const std::string& session_folder) noexcept;

// Builds the record of a fatal signal (marker line included in `marker`) and
// writes it with one write and a flush. Async-signal-safe; one writer at a
// time, a second concurrent one skips its record.
void write_native_exception_record(const platform::FatalSignal& signal, std::string_view marker) noexcept;

// The record's text, without writing it.
void build_native_exception_record(const platform::FatalSignal& signal, std::string_view marker,
                                   ExceptionMarkerBuffer& out) noexcept;

// The process's and the machine's memory; a key is null when its source could
// not be read.
nlohmann::json process_memory_snapshot();

}  // namespace vexlo::runtime
