/*
 * Tries out a video encoder by having ffmpeg encode sixteen black frames with the encoder options
 * of an existing argument list and discard the output. build_trial_command turns those options
 * into a command, run_trial_process runs it to one TrialEnd, and generic_trial_reason turns that
 * into text, where nullopt means the trial passed. While the child runs, its process id and group
 * are kept on the BackgroundJob, whose cancel flag is read about every 20 ms.
 */
#include "vexlo/nle/export/run/encoder_trial.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "vexlo/jobs/media_runner.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::sanitize_utf8;

namespace {

constexpr std::size_t kTrialStderrLimit = 64 * 1024;

// Reads what the pipe holds now, without waiting.
void drain(int fd, std::string& into) {
  // Reading goes on past the limit and the surplus is dropped, because a child facing a full pipe
  // would block. With 65,000 bytes held and 4,096 read, only 536 are added.
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file, an empty non-blocking pipe and a read error all end the round alike.
    if (n <= 0) return;
    if (into.size() < kTrialStderrLimit)
      into.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kTrialStderrLimit - into.size()));
  }
}

void end_and_reap(BackgroundJob& job, runtime::MediaChild& child) {
  (void)runtime::terminate_media_job(child);
  // The flag set here makes run_trial_process keep child_pid instead of zeroing it.
  if (!runtime::await_media_child_tree_exit(child).ok()) job.cleanup_unconfirmed.store(true);
}

}  // namespace

// Each name here must take exactly one value, since copied_probe_options copies the argument that
// follows it.
const std::vector<std::string>& probe_option_names() {
  static const std::vector<std::string> names{
      "-c:v", "-preset", "-tune", "-profile:v", "-b:v", "-quality", "-g", "-rc", "-cq", "-global_quality",
      "-qvbr_quality_level", "-rate_control", "-rc_mode", "-allow_skip_frames", "-usage", "-scenario", "-qp",
      "-qp_i", "-qp_p", "-qp_b", "-rdo", "-pix_fmt"};
  return names;
}

// Output follows the order of probe_option_names, not of args, and takes the first occurrence of a
// name: {"-g", "60", "-c:v", "x"} gives {"-c:v", "x", "-g", "60"}. A name that ends args has no
// value and is left out.
std::vector<std::string> copied_probe_options(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& name : probe_option_names()) {
    const auto at = std::find(args.begin(), args.end(), name);
    if (at == args.end() || std::next(at) == args.end()) continue;
    out.push_back(name);
    out.push_back(*std::next(at));
  }
  return out;
}

std::optional<runtime::MediaCommand> build_trial_command(const std::string& ffmpeg, const std::vector<std::string>& args,
                                                         const ProbeGeometry& g) {
  const std::vector<std::string> copied = copied_probe_options(args);
  bool has_codec = false, has_format = false;
  for (std::size_t i = 0; i + 1 < copied.size(); i += 2) {
    if (copied[i] == "-c:v" && !copied[i + 1].empty()) has_codec = true;
    if (copied[i] == "-pix_fmt") has_format = true;
  }
  if (!has_codec) return std::nullopt;
  runtime::MediaCommand command;
  command.program = ffmpeg;
  // ffmpeg applies options before -i to the input and later ones to the output, so the copied
  // encoder options have to come after it.
  command.arguments = {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                       "color=c=black:s=" + std::to_string(g.width) + "x" + std::to_string(g.height) +
                           ":r=" + std::to_string(g.frame_rate),
                       "-frames:v", "16"};
  command.arguments.insert(command.arguments.end(), copied.begin(), copied.end());
  if (!has_format) command.arguments.insert(command.arguments.end(), {"-pix_fmt", "yuv420p"});
  command.arguments.insert(command.arguments.end(), {"-f", "null", "-"});
  return command;
}

TrialEnd run_trial_process(BackgroundJob& job, const runtime::MediaCommand& command, std::chrono::milliseconds deadline) {
  auto spawned = runtime::spawn_media_process_default(command);
  if (!spawned.ok()) return {TrialEnd::Kind::StartFailed, spawned.error().message};
  runtime::MediaChild child = std::move(spawned).value();
  job.child_pid.store(child.process_id);
  job.set_child_group(static_cast<int>(child.process_id));
  const int err = child.stderr_reader.get();
  // Without O_NONBLOCK the read in drain would wait for the child, and neither cancelling nor the
  // deadline would be noticed meanwhile.
  if (err >= 0) (void)::fcntl(err, F_SETFL, ::fcntl(err, F_GETFL) | O_NONBLOCK);
  std::string stderr_text;
  // Sixteen flat frames take a working encoder well under its deadline; one
  // still at it then, busy or not, is not one to export with.
  const auto started = std::chrono::steady_clock::now();
  TrialEnd end;
  bool finished = false;
  for (;;) {
    if (err >= 0) drain(err, stderr_text);
    if (job.cancel_requested.load()) {
      end = {TrialEnd::Kind::Cancelled, "cancelled"};
      break;
    }
    auto polled = runtime::poll_media_job(child);
    if (!polled.ok()) {
      end = {TrialEnd::Kind::PollFailed, polled.error().message};
      break;
    }
    if (polled->exited) {
      finished = true;
      // Picks up what the child wrote between the drain above and its exit, often the very error
      // message.
      if (err >= 0) drain(err, stderr_text);
      end = polled->exit_code == 0 ? TrialEnd{} : TrialEnd{TrialEnd::Kind::Failed, trim_white(sanitize_utf8(stderr_text))};
      break;
    }
    // Tested after the exit check, so a child found finished is judged by its exit code even when
    // the deadline has passed.
    if (std::chrono::steady_clock::now() - started >= deadline) {
      end = {TrialEnd::Kind::TimedOut, ""};
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!finished) end_and_reap(job, child);
  job.clear_child_group();
  if (!job.cleanup_unconfirmed.load()) job.child_pid.store(0);
  return end;
}

std::optional<std::string> generic_trial_reason(const TrialEnd& end) {
  switch (end.kind) {
    case TrialEnd::Kind::Passed:
      return std::nullopt;
    case TrialEnd::Kind::Cancelled:
      return std::string("cancelled");
    case TrialEnd::Kind::StartFailed:
      return "probe did not start: " + end.detail;
    case TrialEnd::Kind::PollFailed:
      return "probe failed: " + end.detail;
    case TrialEnd::Kind::TimedOut:
      return std::string("probe frame timed out");
    case TrialEnd::Kind::Failed:
      break;
  }
  if (end.detail.empty()) return std::string("probe frame failed");
  return "probe frame failed: " + first_characters(end.detail, 600);
}

// Counts UTF-8 characters by their lead byte, so the cut never splits one: "aéb" with limit 2
// advances 1 + 2 bytes and gives "aé". The final min covers a last sequence that is cut short.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0, i = 0;
  while (i < text.size() && count < limit) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    ++count;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

// Text of white space alone becomes empty, which generic_trial_reason reports without a detail.
std::string trim_white(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace vexlo::nle::export_run
