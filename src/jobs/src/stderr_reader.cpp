/*
 * Splits a child's standard error into lines on a thread of its own and hands them to a queue.
 * Bytes gather in a pending buffer across reads until a line feed completes the line, which is
 * then cleaned to UTF-8, logged within a budget and sent.
 */
#include "stderr_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/jobs/media_runner.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::jobs {

namespace {

// Holds references to the reader's queue and job id, so it must not outlive that call.
struct LineSink {
  LineQueue& queue;
  const std::string& job_id;
  std::uint32_t child_pid;
  bool copy_to_event_log;
  std::size_t logged = 0;

  void deliver(std::string raw, bool ended_by_lf) {
    if (ended_by_lf && !raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = sanitize_utf8(raw);
    // The budget is tested before adding, so the last logged line may overrun it. Lines past it
    // still reach the queue in full.
    if (copy_to_event_log && logged < kStderrEventLogLimit) {
      std::string shortened = line.substr(0, kStderrEventLineLimit);
      logged += shortened.size();
      nlohmann::json data;
      data["jobId"] = job_id;
      data["childPid"] = child_pid;
      data["line"] = shortened;
      runtime::record_diagnostic_event("media", "process-stderr", std::move(data));
    }
    queue.send(std::move(line));
  }
};

}  // namespace

void read_child_stderr_lines(std::shared_ptr<LineQueue> queue, fs::UniqueFd pipe, int stop, std::string job_id,
                             std::uint32_t child_pid, bool copy_to_event_log) {
  runtime::begin_diagnosed_thread("media-stderr");
  LineSink sink{*queue, job_id, child_pid, copy_to_event_log};
  std::string pending;
  bool overlong = false;  // the rest of the current line is dropped
  char buffer[8192];
  for (;;) {
    pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {stop, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The stop signal wins even when the pipe still has data.
    if (ready < 0 || fds[1].revents != 0) break;
    const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::size_t start = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      if (buffer[i] != '\n') continue;
      // For an overlong line the kept head is already in `pending`; its line feed only delivers
      // that head and ends the dropping.
      if (!overlong) pending.append(buffer + start, i - start);
      sink.deliver(std::move(pending), true);
      pending.clear();
      overlong = false;
      start = i + 1;
    }
    if (!overlong) pending.append(buffer + start, static_cast<std::size_t>(n) - start);
    // Bounds memory when a child writes without line feeds.
    if (pending.size() > kStderrLineLimit) {
      pending.resize(kStderrLineLimit);
      overlong = true;
    }
  }
  // The last line, without its LF, keeps a trailing CR.
  if (!pending.empty()) sink.deliver(std::move(pending), false);
  // Every break of the loop leads here, so the receiver learns that no more lines come.
  queue->close_sender();
}

}  // namespace vexlo::jobs
