/*
 * Runs an external tool, collects its output and error text up to fixed limits, and returns how it
 * ended. One deadline covers both the reading and the wait for the exit; passing it kills the
 * tool's process group. A nonzero exit code is returned as a result, not as an error, so callers
 * must look at it.
 */
#include "vexlo/media/tool_capture.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "vexlo/platform/process.h"

namespace vexlo::media {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what is there; false at the end of the stream.
bool drain(fs::UniqueFd& fd, std::string& into, std::size_t limit) {
  char buf[65536];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    fd.reset();
    return false;
  }
  // Bytes past the limit are read and dropped, since a tool facing a full pipe would block. With a
  // limit of 100 and 90 held, a read of 30 adds 10.
  const std::size_t room = limit > into.size() ? limit - into.size() : 0;
  into.append(buf, std::min(room, static_cast<std::size_t>(n)));
  return true;
}

}  // namespace

Result<ToolCapture> run_tool_capture(const std::string& program, const std::vector<std::string>& args, int stdin_fd,
                                     std::chrono::milliseconds deadline) {
  platform::ChildOptions options;
  options.program = program;
  options.arguments = args;
  options.stdin_fd = stdin_fd;
  options.capture_stdout = true;
  options.capture_stderr = true;
  options.nice_increment = 5;
  auto spawned = platform::ChildProcess::spawn(options);
  if (!spawned.ok()) return make_error(kToolStartCode, spawned.error().message);
  platform::ChildProcess child = std::move(spawned).value();
  fs::UniqueFd out = child.take_stdout();
  fs::UniqueFd err = child.take_stderr();
  ToolCapture capture;
  const auto end = Clock::now() + deadline;
  auto timed_out = [&] {
    (void)child.kill_group();
    return make_error(kToolTimedOutCode, program + " did not finish within " +
                                             std::to_string(deadline.count() / 1000) + " s");
  };
  while (out.valid() || err.valid()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return timed_out();
    // poll skips an entry whose descriptor is -1 and sets its revents to 0, so a stream that has
    // ended is no longer drained.
    pollfd fds[2] = {{out.valid() ? out.get() : -1, POLLIN, 0}, {err.valid() ? err.get() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 100)));
    if (ready < 0 && errno != EINTR) return timed_out();
    if (ready <= 0) continue;
    // Tests for any event, not just POLLIN: a hang-up alone must also reach drain, whose read
    // finds the end and closes the descriptor. Otherwise the loop would spin until the deadline.
    if (fds[0].revents != 0) drain(out, capture.out, kToolStdoutLimit);
    if (fds[1].revents != 0) drain(err, capture.err, kToolStderrLimit);
  }
  // Both streams have ended; the tool is ending too.
  for (;;) {
    VX_ASSIGN_OR_RETURN(auto ended, child.main_exit());
    if (ended) {
      capture.exited_by_signal = ended->by_signal;
      capture.exit_code = ended->by_signal ? -1 : ended->exit_code;
      return capture;
    }
    if (Clock::now() >= end) return timed_out();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace vexlo::media
