#include "panic_log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <cxxabi.h>

#include "diagnostics_time.h"
#include "thread_identity.h"
#include "vexlo/platform/crash_signals.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/runtime/native_crash_markers.h"

namespace vexlo::runtime {
namespace {

constexpr int kFatalExitCode = 101;
constexpr int kBacktraceFrames = 64;

// The panic log's path, set once and only read afterwards, kept in a fixed
// buffer so the signal handler can use it.
char g_panic_path[4096] = {};
std::atomic<bool> g_panic_path_set{false};

std::terminate_handler g_previous_terminate = nullptr;
// The thread whose uncaught exception is being reported: its abort() that
// follows is the same failure and is not logged twice.
std::atomic<std::uint64_t> g_terminating_thread{0};
// The first thread to report a fatal signal; others wait for it to end the
// process.
std::atomic<std::uint64_t> g_fatal_owner{0};

void write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Fixed-buffer text building for the signal path.
struct LineBuffer {
  char bytes[1024];
  std::size_t length = 0;
  void add(const char* text) noexcept { add(text, std::strlen(text)); }
  void add(const char* text, std::size_t n) noexcept {
    if (n > sizeof bytes - length) n = sizeof bytes - length;
    std::memcpy(bytes + length, text, n);
    length += n;
  }
  void add_decimal(std::uint64_t v) noexcept {
    char digits[24];
    int i = 0;
    do {
      digits[i++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (i > 0) add(&digits[--i], 1);
  }
  void add_hex(std::uint64_t v) noexcept {
    static constexpr char kDigits[] = "0123456789abcdef";
    add("0x");
    for (int shift = 60; shift >= 0; shift -= 4) add(&kDigits[(v >> shift) & 0xF], 1);
  }
};

// First line of an entry: time, process and thread.
void add_entry_header(LineBuffer& out) noexcept {
  char time_text[kUtcTextMax];
  out.add(time_text, format_rfc3339_utc_into(utc_now(), time_text));
  out.add(" pid=");
  out.add_decimal(platform::current_process_id());
  out.add(" thread=ThreadId(");
  out.add_decimal(current_thread_serial());
  out.add(")\n");
}

void write_backtrace(int fd) noexcept {
  void* frames[kBacktraceFrames];
  const int count = ::backtrace(frames, kBacktraceFrames);
  ::backtrace_symbols_fd(frames, count, fd);
}

int open_panic_log() noexcept {
  if (!g_panic_path_set.load(std::memory_order_acquire)) return -1;
  return ::open(g_panic_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// "file:line:column", or the words for a failure that has no source location
// (an exception nobody caught).
std::string location_text(const PanicInfo& info) {
  if (info.file.empty()) return "an unknown location";
  return std::string(info.file) + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
}

std::string describe_current_exception() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string type_name = "unknown type";
  if (type != nullptr) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    type_name = status == 0 && demangled != nullptr ? demangled : type->name();
    std::free(demangled);
  }
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return "uncaught exception of type " + type_name + ": " + e.what();
  } catch (...) {
    return "uncaught exception of type " + type_name;
  }
}

[[noreturn]] void on_terminate() {
  g_terminating_thread.store(platform::current_os_thread_id());
  try {
    const std::string message = describe_current_exception();
    const PanicInfo info{"", 0, 0, message};
    write_panic_log(info);
    write_panic_report_to_stderr(info);
  } catch (...) {
  }
  // The handler before ours prints its own account and aborts; the abort
  // reaches the fatal-signal handler, which leaves the marker and ends the
  // process with 101.
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void on_fatal_signal(const platform::FatalSignal& fatal) noexcept {
  std::uint64_t expected = 0;
  if (!g_fatal_owner.compare_exchange_strong(expected, fatal.os_thread_id)) {
    // A fault inside our own report, or another thread already reporting:
    // either way the process ends with the code of an unrecoverable failure.
    if (expected != fatal.os_thread_id) {
      for (int i = 0; i < 100; ++i) {
        timespec pause{0, 100 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
      }
    }
    ::_exit(kFatalExitCode);
  }
  write_native_exception_record(fatal, "unhandled-exception\n");

  const bool already_reported =
      fatal.signal == SIGABRT && g_terminating_thread.load() == fatal.os_thread_id;
  if (!already_reported) {
    char thread_label[kThreadLabelMax];
    const std::size_t label_length = copy_current_thread_label(thread_label);
    LineBuffer description;
    description.add("panicked at ");
    description.add_hex(fatal.instruction_address);
    description.add(":\nfatal signal ");
    description.add(platform::fatal_signal_name(fatal.signal));
    description.add(" (signal ");
    description.add_decimal(static_cast<std::uint64_t>(fatal.signal));
    description.add(", code ");
    description.add_decimal(static_cast<std::uint32_t>(fatal.code));
    if (fatal.has_fault_address) {
      description.add(", address ");
      description.add_hex(fatal.fault_address);
    }
    description.add(")\n");

    int fd = open_panic_log();
    if (fd >= 0) {
      LineBuffer header;
      add_entry_header(header);
      write_all(fd, header.bytes, header.length);
      write_all(fd, description.bytes, description.length);
      write_backtrace(fd);
      ::fsync(fd);
      ::close(fd);
    }
    LineBuffer report;
    report.add("thread '");
    report.add(thread_label, label_length);
    report.add("' ");
    write_all(STDERR_FILENO, report.bytes, report.length);
    write_all(STDERR_FILENO, description.bytes, description.length);
    write_backtrace(STDERR_FILENO);
  }
  ::_exit(kFatalExitCode);
}

}  // namespace

void install_fatal_failure_reporting() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The first backtrace() loads the unwinder, which allocates; do it now
    // rather than inside a crash.
    void* warm[2];
    (void)::backtrace(warm, 2);
    (void)current_thread_label();  // remembers the program's own name
    (void)current_thread_serial();
    g_previous_terminate = std::set_terminate(on_terminate);
    (void)platform::install_fatal_signal_handler(on_fatal_signal);
  });
}

void set_panic_log_folder(const std::string& folder) {
  const std::string path = folder + "/" + kPanicLogFileName;
  if (path.size() >= sizeof g_panic_path || g_panic_path_set.load()) return;
  std::memcpy(g_panic_path, path.c_str(), path.size() + 1);
  g_panic_path_set.store(true, std::memory_order_release);
}

void write_panic_log(const PanicInfo& info) {
  int fd = open_panic_log();
  if (fd < 0) return;
  LineBuffer header;
  add_entry_header(header);
  std::string entry(header.bytes, header.length);
  entry += "panicked at " + location_text(info);
  if (!info.message.empty()) {
    entry += ":\n";
    entry += info.message;
  }
  entry += "\n";
  write_all(fd, entry.data(), entry.size());
  write_backtrace(fd);
  ::fsync(fd);
  ::close(fd);
}

void write_panic_report_to_stderr(const PanicInfo& info) {
  const std::string thread = current_thread_label().value_or("<unnamed>");
  std::string report = "thread '" + thread + "' panicked at " + location_text(info);
  if (!info.message.empty()) {
    report += ":\n";
    report += info.message;
  }
  report += "\n";
  write_all(STDERR_FILENO, report.data(), report.size());
}

}  // namespace vexlo::runtime
