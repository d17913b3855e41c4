#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "panic_log.h"
#include "thread_identity.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/core/time_format.h"
#include "vexlo/platform/crash_signals.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/event_log.h"
#include "vexlo/runtime/native_crash_markers.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::runtime {
namespace {

constexpr std::chrono::seconds kMemorySampleInterval{15};

struct Session {
  std::string folder;
  std::chrono::steady_clock::time_point start;
  std::unique_ptr<EventLog> log;
};

// Set once and never freed: the sampler and the crash handlers may use it
// until the very end of the process.
std::atomic<Session*> g_session{nullptr};
std::mutex g_init_mutex;

// The memory sampler: one owned thread, stopped and joined when the session
// ends, so session-end is written after its last sample.
class MemorySampler {
 public:
  void start() {
    // The log works without memory samples.
    (void)thread_.start([this] { run(); });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.close();
  }

 private:
  void run() {
    begin_diagnosed_thread("runtime-diagnostics");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      record_diagnostic_event("app", "memory", process_memory_snapshot());
      lock.lock();
      wake_.wait_for(lock, kMemorySampleInterval, [&] { return stopping_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  ThreadGroup thread_{"runtime-diagnostics"};
};

MemorySampler& memory_sampler() {
  // Lives as long as the process: the crash handlers may end it at any time.
  static MemorySampler* sampler = new MemorySampler();
  return *sampler;
}

// The local application-data folder; without one (no usable HOME) the
// temporary folder, so a session is still kept.
std::string local_app_data_folder() {
  if (auto dir = local_app_data_dir(); dir.ok()) return dir->string();
  return platform::temp_directory() + "/vexlo";
}

Result<std::string> create_session_folder() {
  const std::string folder = local_app_data_folder() + "/logs/runtime/session-" + format_utc_compact_micros(std::chrono::system_clock::now()) +
                             "-" + std::to_string(platform::current_process_id());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return io::from_errno(ec.value(), "cannot create " + folder);
  return folder;
}

nlohmann::json session_start_data() {
  nlohmann::json data = nlohmann::json::object();
#ifdef NDEBUG
  data["debugBuild"] = false;
#else
  data["debugBuild"] = true;
#endif
  data["executable"] = nullptr;
  data["executableModifiedUtc"] = nullptr;
  if (auto exe = platform::executable_path()) {
    data["executable"] = *exe;
    struct stat st {};
    if (::stat(exe->c_str(), &st) == 0) {
      const auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
      data["executableModifiedUtc"] = format_rfc3339_utc(
          SystemTime(std::chrono::duration_cast<SystemTime::duration>(since_epoch)));
    }
  }
  data["version"] = VEXLO_VERSION;
  return data;
}

// Builds the record's line outside the lock; nothing when it cannot be built.
std::optional<std::string> build_record_line(Session* session, std::string_view component, std::string_view event,
                                             nlohmann::json data) {
  std::string line;
  try {
    EventRecordFields fields;
    fields.component = component;
    fields.event = event;
    fields.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - session->start)
            .count());
    fields.process_id = platform::current_process_id();
    fields.thread = current_thread_label();
    fields.thread_serial = current_thread_serial();
    fields.time_utc = format_rfc3339_utc(std::chrono::system_clock::now());
    line = serialize_event_record(fields, std::move(data));
  } catch (const std::exception& e) {
    write_stderr_line(std::string("Runtime diagnostics stopped: ") + e.what());
    return std::nullopt;
  }
  return line;
}

}  // namespace

void init_runtime_diagnostics() {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  if (g_session.load() != nullptr) return;
  // The main thread asks first and so is ThreadId(1).
  (void)current_thread_serial();
  // Before anything can fail: even a process without a session ends an
  // unrecoverable failure with its report and exit code 101.
  install_fatal_failure_reporting();

  auto folder = create_session_folder();
  if (!folder.ok()) {
    write_stderr_line("Could not initialize runtime diagnostics: " + folder.error().message);
    return;
  }
  auto log = EventLog::create(*folder);
  if (!log.ok()) {
    write_stderr_line("Could not initialize runtime diagnostics: " + log.error().message);
    return;
  }
  auto* session = new Session{*folder, std::chrono::steady_clock::now(), std::move(*log)};
  g_session.store(session, std::memory_order_release);

  record_diagnostic_event("app", "session-start", session_start_data());
  set_panic_log_folder(session->folder);
  Status crash_handler = install_native_crash_handler(session->folder);
  if (!crash_handler.ok()) {
    record_diagnostic_event("app", "crash-handler-unavailable", {{"error", crash_handler.error().message}});
  }
  memory_sampler().start();
  write_stderr_line("[diagnostics] " + session->folder);
}

void record_diagnostic_event(std::string_view component, std::string_view event, nlohmann::json data) {
  Session* session = g_session.load(std::memory_order_acquire);
  if (session == nullptr) return;
  auto line = build_record_line(session, component, event, std::move(data));
  if (!line) return;
  if (auto stopped = session->log->append(*line)) write_stderr_line("Runtime diagnostics stopped: " + stopped->message);
}

void record_native_stderr_line(std::string_view line) {
  if (g_session.load(std::memory_order_acquire) == nullptr) return;
  try {
    if (auto message = native_stderr_message(line)) {
      record_diagnostic_event("native", "stderr", {{"message", std::move(*message)}});
    }
  } catch (...) {
    // The log never fails its caller.
  }
}

void end_runtime_diagnostics_session(std::int32_t exit_code) {
  Session* session = g_session.load(std::memory_order_acquire);
  if (session == nullptr) return;
  memory_sampler().stop();
  try {
    if (auto line = build_record_line(session, "app", "session-end", {{"exitCode", exit_code}})) {
      // The process ends next; other threads may still try to record, but
      // session-end stays the last line.
      if (auto stopped = session->log->append_last(*line))
        write_stderr_line("Runtime diagnostics stopped: " + stopped->message);
    }
  } catch (...) {
  }
  session->log->flush();
  remove_unused_native_exception_file(session->folder);
}

std::optional<std::string> diagnostics_session_folder() {
  if (Session* session = g_session.load(std::memory_order_acquire)) return session->folder;
  return std::nullopt;
}

void report_panic(const PanicInfo& info) {
  try {
    write_panic_log(info);
    write_panic_report_to_stderr(info);
  } catch (...) {
  }
}

void begin_diagnosed_thread(std::string_view name) {
  set_current_thread_label(name);
  (void)platform::ensure_thread_signal_stack();
}

}  // namespace vexlo::runtime
