#pragma once
// panic.log and the process's last words: what happens when a thread hits a
// failure the program cannot go on from.

#include <string>

#include "vexlo/runtime/diagnostics.h"

namespace vexlo::runtime {

inline constexpr const char* kPanicLogFileName = "panic.log";

// Installs, once, the handlers that turn an uncaught exception or a fatal
// signal on any thread into a report (panic.log once a session folder is
// known, native-exception.txt, standard error) and exit code 101.
void install_fatal_failure_reporting();

// Tells the handlers where panic.log goes. Called once the session exists.
void set_panic_log_folder(const std::string& folder);

// Appends one entry to panic.log in the session folder (nothing without a
// session); failures are ignored.
void write_panic_log(const PanicInfo& info);

// The report on standard error, in the form of a thread that panicked.
void write_panic_report_to_stderr(const PanicInfo& info);

}  // namespace vexlo::runtime
