#pragma once
// The process-wide diagnostics session: an event log in JSON lines, a panic
// log and native crash markers, kept in a folder of its own per run under
// $XDG_DATA_HOME/vexlo/logs/runtime/.
//
// Every subsystem writes to it through record_diagnostic_event and
// record_native_stderr_line. Neither ever fails to its caller: before the
// session is open, or after the log has stopped, records are dropped.

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexlo::runtime {

// Opens the session once per process (later calls do nothing) and installs
// the crash reporting: an uncaught exception or a fatal signal on any thread
// writes panic.log (and native-exception.txt for signals), reports on
// standard error and ends the process with exit code 101.
void init_runtime_diagnostics();

void record_diagnostic_event(std::string_view component, std::string_view event, nlohmann::json data);

// A line that would otherwise go to a console (a child's standard error, a
// native warning), recorded as native/stderr. Encoder progress lines are
// skipped; the line is cut to its first 32,768 characters.
void record_native_stderr_line(std::string_view line);

// Records app/session-end with the exit code and flushes the events file.
void end_runtime_diagnostics_session(std::int32_t exit_code);

// The open session's folder, or nothing.
std::optional<std::string> diagnostics_session_folder();

// A failure that the program caught at a boundary (a command, a thread's top)
// and goes on after: appends an entry to panic.log and reports it on
// standard error.
struct PanicInfo {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::string_view message;
};
void report_panic(const PanicInfo& info);
inline void report_panic(std::string_view message, std::source_location where = std::source_location::current()) {
  report_panic(PanicInfo{where.file_name(), where.line(), where.column(), message});
}

// Names the calling thread for the log's `thread` field and gives it an
// alternate signal stack, so a stack overflow on it is still reported.
// Threads the program starts call this first.
void begin_diagnosed_thread(std::string_view name);

}  // namespace vexlo::runtime
