/*
 * Leaves a short text record of a fatal signal in a file opened ahead of time. Installing creates
 * the file and parks its descriptor in an atomic, so the write at crash time needs no path and no
 * open. The record is put together in a fixed-size buffer, then written and synced. A session that
 * ends with the file still empty can have it removed again. A separate function reports process
 * and system memory as JSON.
 */
#include "vexlo/runtime/native_crash_markers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "diagnostics_time.h"
#include "vexlo/core/io_error.h"
#include "vexlo/platform/crash_signals.h"
#include "vexlo/platform/memory_info.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::runtime {
namespace {

// Stays -1 until the first successful install, then holds that descriptor for the writer and the
// removal check.
std::atomic<int> g_marker_fd{-1};
std::atomic<bool> g_marker_busy{false};

}  // namespace

// Text that does not fit is cut, not refused. Since at most the remaining room is added, length
// never passes kExceptionMarkerBytes and the subtraction cannot wrap.
void ExceptionMarkerBuffer::append(std::string_view text) noexcept {
  const std::size_t room = kExceptionMarkerBytes - length;
  const std::size_t n = text.size() < room ? text.size() : room;
  std::memcpy(bytes + length, text.data(), n);
  length += n;
}

// Writes the key, then the value as 16 hex digits from the highest four bits down, so 42 under
// "processId" reads processId=0x000000000000002a and a newline. A full buffer ends the line early.
void append_hex_field(ExceptionMarkerBuffer& buffer, std::string_view key, std::uint64_t value) noexcept {
  static constexpr char kDigits[] = "0123456789abcdef";
  buffer.append(key);
  buffer.append("=0x");
  for (int shift = 60; shift >= 0; shift -= 4) {
    if (buffer.length >= kExceptionMarkerBytes) return;
    buffer.bytes[buffer.length++] = kDigits[(value >> shift) & 0xF];
  }
  if (buffer.length < kExceptionMarkerBytes) buffer.bytes[buffer.length++] = '\n';
}

Status install_native_crash_handler(const std::string& session_folder) {
  const std::string path = session_folder + "/" + kNativeExceptionFileName;
  // O_EXCL makes this fail if the name is already taken, so an earlier record is never appended
  // to.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    return io::from_errno(errno, "cannot create " + path);
  }
  int expected = -1;
  // Only the first install sets the descriptor; a later one closes its own and still reports
  // success.
  if (!g_marker_fd.compare_exchange_strong(expected, fd)) ::close(fd);
  return ok_status();
}

void remove_unused_native_exception_file(const std::string& session_folder) noexcept {
  const int fd = g_marker_fd.load();
  struct stat facts {};
  // Any content means a record was written, so the file stays.
  if (fd < 0 || ::fstat(fd, &facts) != 0 || facts.st_size != 0) return;
  try {
    const std::string path = session_folder + "/" + kNativeExceptionFileName;
    // Only the file this process keeps open: another one at the name is not ours.
    struct stat named {};
    // Device and inode together identify the file; lstat keeps a symbolic link at the name from
    // passing for its target.
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == facts.st_dev && named.st_ino == facts.st_ino)
      (void)::unlink(path.c_str());
  } catch (...) {
  }
}

void build_native_exception_record(const platform::FatalSignal& signal, std::string_view marker,
                                   ExceptionMarkerBuffer& out) noexcept {
  out.length = 0;
  out.append(marker);
  append_hex_field(out, "utcFileTime100ns", file_time_100ns(utc_now()));
  append_hex_field(out, "processId", platform::current_process_id());
  append_hex_field(out, "threadId", signal.os_thread_id);
  // Going through 32 bits keeps a negative number from being sign-extended: a code of -6 prints as
  // 0x00000000fffffffa.
  append_hex_field(out, "exceptionCode", static_cast<std::uint32_t>(signal.signal));
  append_hex_field(out, "exceptionAddress", signal.instruction_address);
  append_hex_field(out, "exceptionFlags", static_cast<std::uint32_t>(signal.code));
  // The one parameter a signal has: the data address of a memory or
  // arithmetic fault. Aborts and other signals raised by a call carry none.
  if (signal.has_fault_address) append_hex_field(out, "parameter", signal.fault_address);
  platform::ProcessMemory memory;
  // The memory lines are left out when the reading fails. Coming last, they are also the first to
  // be lost if the buffer fills.
  if (platform::read_process_memory(memory)) {
    append_hex_field(out, "privateBytes", memory.private_bytes);
    append_hex_field(out, "workingSetBytes", memory.working_set_bytes);
  }
}

void write_native_exception_record(const platform::FatalSignal& signal, std::string_view marker) noexcept {
  const int fd = g_marker_fd.load();
  if (fd < 0) return;
  // A second caller, such as a fault raised while this record is being built, drops its record
  // instead of waiting, which could otherwise hang on itself.
  if (g_marker_busy.exchange(true)) return;
  ExceptionMarkerBuffer buffer;
  build_native_exception_record(signal, marker, buffer);
  ssize_t ignored = ::write(fd, buffer.bytes, buffer.length);
  (void)ignored;
  ::fsync(fd);
  g_marker_busy.store(false);
}

nlohmann::json process_memory_snapshot() {
  platform::ProcessMemory process;
  platform::SystemMemory system;
  const bool have_process = platform::read_process_memory(process);
  const bool have_system = platform::read_system_memory(system);
  // A failed reading gives null for its values, so the keys are present either way and a null is
  // not mistaken for zero bytes.
  auto value = [](bool ok, std::uint64_t v) { return ok ? nlohmann::json(v) : nlohmann::json(nullptr); };
  return nlohmann::json{
      {"peakWorkingSetBytes", value(have_process, process.peak_working_set_bytes)},
      {"privateBytes", value(have_process, process.private_bytes)},
      {"systemAvailableCommitBytes", value(have_system, system.available_commit_bytes)},
      {"systemAvailablePhysicalBytes", value(have_system, system.available_physical_bytes)},
      {"systemTotalCommitBytes", value(have_system, system.total_commit_bytes)},
      {"systemTotalPhysicalBytes", value(have_system, system.total_physical_bytes)},
      {"workingSetBytes", value(have_process, process.working_set_bytes)},
  };
}

}  // namespace vexlo::runtime
