#include "vexlo/media_probe/decode_child.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "vexlo/core/io_error.h"
#include "vexlo/media_probe/media_tools.h"

namespace vexlo::media_probe {

using vexlo::jobs::BackgroundJob;

using Clock = std::chrono::steady_clock;

namespace {

// FFmpeg flushes its pipe output after every packet (under 1 KiB of
// 8 kHz samples). Woken for each, the reader preempts the lower-priority
// decoder tens of thousands of times a minute of audio and doubles its run;
// it reads at most every `kGatherInterval` instead, from a pipe large enough
// to hold what a fast decode writes meanwhile.
constexpr std::size_t kChildPipeBytes = 1024 * 1024;
constexpr auto kGatherInterval = std::chrono::milliseconds(20);

}  // namespace

Result<DecodeChild> start_decode_child(BackgroundJob& job, std::vector<std::string> args, fs::UniqueFd stdin_fd) {
  VX_ASSIGN_OR_RETURN(std::string program, locate_media_tool(kFfmpeg));
  platform::ChildOptions options;
  options.program = std::move(program);
  options.arguments = std::move(args);
  options.stdin_fd = stdin_fd.valid() ? stdin_fd.get() : -1;
  options.capture_stdout = true;
  options.capture_stderr = false;
  options.nice_increment = kMediaToolNice;
  VX_ASSIGN_OR_RETURN(platform::ChildProcess process, platform::ChildProcess::spawn(options));
  job.set_child_group(process.pid());
  job.child_pid.store(static_cast<std::uint32_t>(process.pid()));
  DecodeChild child{std::move(process), {}};
  child.out = child.process.take_stdout();
  // Room for what the child writes while the reader gathers (see below); a
  // smaller pipe only makes the child wait, so a refusal is not an error.
  (void)::fcntl(child.out.get(), F_SETPIPE_SZ, static_cast<int>(kChildPipeBytes));
  return child;
}

std::optional<platform::ChildTermination> reap_decode_child(BackgroundJob& job, DecodeChild& child, Clock::time_point deadline) {
  child.out.reset();
  for (;;) {
    auto ended = child.process.main_exit();
    if (!ended.ok()) break;
    if (ended.value()) {
      // Anything it left in its group goes with it.
      (void)child.process.kill_group();
      job.clear_child_group();
      job.child_pid.store(0);
      return ended.value();
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  job.cleanup_unconfirmed.store(true);
  return std::nullopt;
}

void stop_decode_child(BackgroundJob& job, DecodeChild& child) {
  (void)child.process.kill_group();
  (void)reap_decode_child(job, child, Clock::now() + std::chrono::seconds(5));
}

ReadOutcome read_decode_output(BackgroundJob& job, DecodeChild& child, std::chrono::nanoseconds inactivity,
                              const std::function<bool(std::string_view)>& sink,
                               const std::function<bool()>& go_on) {
  std::string buffer(kChildPipeBytes, '\0');
  auto last = Clock::now();
  bool gather = false;
  for (;;) {
    if (gather) std::this_thread::sleep_for(kGatherInterval);
    gather = false;
    if (go_on ? !go_on() : job.cancel_requested.load()) return {ReadEnd::Cancelled, {}};
    pollfd p{child.out.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return {ReadEnd::Failed, io::errno_text(errno)};
    if (ready <= 0) {
      if (Clock::now() - last >= inactivity) return {ReadEnd::Stalled, {}};
      continue;
    }
    const ssize_t n = ::read(child.out.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {ReadEnd::Failed, io::errno_text(errno)};
    }
    if (n == 0) return {ReadEnd::Finished, {}};
    last = Clock::now();
    gather = static_cast<std::size_t>(n) < buffer.size();
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return {ReadEnd::OverLimit, {}};
  }
}

}  // namespace vexlo::media_probe
