#pragma once
// The file side of the diagnostics event log: one events.jsonl that is only
// ever appended to, rotated to events.previous.jsonl before it would pass its
// size limit, and stopped for good after a failed write or rotation.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexlo/core/result.h"

namespace vexlo::runtime {

inline constexpr std::uint64_t kEventLogSizeLimit = 8 * 1024 * 1024;
inline constexpr std::size_t kEventRecordLimit = 128 * 1024;
inline constexpr std::size_t kNativeStderrMessageChars = 32 * 1024;
inline constexpr const char* kEventsFileName = "events.jsonl";
inline constexpr const char* kPreviousEventsFileName = "events.previous.jsonl";

class EventLog {
 public:
  // Creates events.jsonl in `folder`; fails when it exists already.
  static Result<std::unique_ptr<EventLog>> create(std::string folder, std::uint64_t size_limit = kEventLogSizeLimit);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Appends one whole line (its line feed included), rotating first when the
  // file holds something and the line would take it past the limit. A line on
  // a stopped log is dropped. Returns the error that stopped the log during
  // this call, which the caller reports once.
  std::optional<Error> append(std::string_view line);
  // Appends the session's closing line; every later line is dropped, so the
  // closing line stays the last one whatever other threads still record.
  std::optional<Error> append_last(std::string_view line);

  // Flushes the events file to the disk; failures are ignored.
  void flush();

  bool stopped() const;
  std::uint64_t bytes_written() const;
  const std::string& folder() const { return folder_; }

 private:
  EventLog(std::string folder, int fd, std::uint64_t size_limit);
  std::optional<Error> rotate_locked();
  std::optional<Error> write_locked(std::string_view line);
  void stop_locked();

  const std::string folder_;
  const std::uint64_t size_limit_;
  mutable std::mutex mutex_;  // guards the fields below
  int fd_ = -1;               // -1 once stopped
  std::uint64_t bytes_written_ = 0;
  bool closed_ = false;       // the closing line is written
};

// One record as its compact JSON line (line feed included). `data` is
// replaced by the omission note when the compact record would pass 128 KiB.
struct EventRecordFields {
  std::string_view component;
  std::string_view event;
  std::uint64_t elapsed_ms = 0;
  std::uint32_t process_id = 0;
  std::optional<std::string> thread;
  std::uint64_t thread_serial = 0;
  std::string time_utc;
};
std::string serialize_event_record(const EventRecordFields& fields, nlohmann::json data);

// What record_native_stderr_line records for `line`: nothing for encoder
// progress lines, else the message cut to its first 32,768 characters (at a
// character boundary).
std::optional<std::string> native_stderr_message(std::string_view line);

}  // namespace vexlo::runtime
