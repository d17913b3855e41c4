/*
 * Renders the visual master of a GIF export in a child process and reports its progress on the
 * job. The settings go into a JSON request file beside the master, whose path is the child's last
 * argument. While the child is supervised, the policy class turns its progress lines into job
 * updates and leaves other text for the error message. The outcome is then judged in a fixed
 * order: cancellation, wait failure, success, stall, plain failure. Request and work files are
 * removed on the way out.
 */
#include "vexlo/nle/recording_import/gif_worker.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "vexlo/core/durable_write.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::nle::recording_import {

using vexlo::jobs::LinePolicy;
using vexlo::jobs::MediaProcessOutcome;
using vexlo::jobs::MediaWaitFailure;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::jobs::supervise_media_process;

namespace {

using Clock = std::chrono::steady_clock;

Error gif_error(std::string text) { return make_error("NLE_GIF_WORKER", std::move(text)); }

std::filesystem::path with_extension(const std::filesystem::path& master, const std::string& ext) {
  // Replaces the last extension: "a.mp4" with ".d3d11-worker.json" becomes "a.d3d11-worker.json".
  std::filesystem::path p = master;
  p.replace_extension(ext);
  return p;
}

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

bool regular_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Progress of the worker: "out_time_us=N" moves completed to 0.7 of the
// rendered share, published at most every 100 ms (and at the end); every
// other line is collected for the failure text.
class GifWorkerPolicy final : public LinePolicy {
 public:
  // Setting the last publish one second before the start lets the first progress line through the
  // 100 ms limit.
  GifWorkerPolicy(const commands::App& app, BackgroundJob& job, const GifWorkerRun& run)
      : app_(app), job_(job), run_(run), started_(Clock::now()), last_publish_(started_ - std::chrono::seconds(1)) {}

  // Returns true for a line to be kept for the failure text, false for one that is used up here. A
  // progress line with a malformed number counts as text and is kept.
  bool handle(std::string_view line) override {
    if (line.starts_with("worker_stage=")) return false;
    constexpr std::string_view kKey = "out_time_us=";
    if (!line.starts_with(kKey)) return true;
    std::string_view rest = line.substr(kKey.size());
    // from_chars does not accept a leading plus sign.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The whole rest must be one number that fits 64 bits: "12x", an empty value or an overflow is
    // not progress.
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) return true;
    const auto now = Clock::now();
    // A value at or past the export duration skips the limit, so the final position is not lost to
    // throttling.
    if (now - last_publish_ < std::chrono::milliseconds(100) && value < run_.export_duration_us) return false;
    // The floor of 1 ms keeps the speed below from dividing by zero.
    const double elapsed = std::max(0.001, std::chrono::duration<double>(now - started_).count());
    job_.with_progress([&](JobProgress& p) {
      p.phase = "running";
      // With a total of 10,000,000, a value of 5,000,000 gives 3,500,000; the cap at 7,000,000
      // leaves the last 30 percent for the palette pass.
      p.completed = std::min(0.7 * static_cast<double>(value), 0.7 * p.total);
      // Rendered seconds per elapsed second, times the frame rate: 2,000,000 us after 4 s at 30
      // fps shows 15.
      p.fps = static_cast<double>(value) / 1e6 / elapsed * run_.fps;
      p.eta_ms.reset();
    });
    publish_nle_job_progress(app_, job_);
    last_publish_ = now;
    return false;
  }

 private:
  const commands::App& app_;
  BackgroundJob& job_;
  const GifWorkerRun& run_;
  Clock::time_point started_, last_publish_;
};

json::Value worker_request(const GifWorkerRun& run) {
  return json::Value{{"document", run.document},
                     {"sequenceId", run.sequence_id},
                     {"videoOutput", run.master_path.string()},
                     {"width", run.width},
                     {"height", run.height},
                     {"fps", run.fps},
                     {"quality", "quality"}};
}

// The limit counts characters, not bytes, after outer white space is dropped; blank text gives an
// empty string.
std::string first_chars_trimmed(const std::string& text, std::size_t limit) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  std::string out = text.substr(first, last - first + 1);
  // Whole UTF-8 characters only.
  std::size_t count = 0, i = 0;
  for (; i < out.size() && count < limit; ++count) {
    const auto c = static_cast<unsigned char>(out[i]);
    // The lead byte tells the length of the sequence: 0xC3 steps 2 bytes, 0xE2 steps 3, 0xF0 steps
    // 4.
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
  }
  // A sequence cut off at the end of the text can carry the index past the size, hence the
  // minimum.
  return out.substr(0, std::min(i, out.size()));
}

}  // namespace

std::filesystem::path gif_worker_request_path(const std::filesystem::path& master) {
  return with_extension(master, ".d3d11-worker.json");
}

std::vector<std::filesystem::path> gif_worker_work_files(const std::filesystem::path& master, std::uint32_t segments) {
  std::vector<std::filesystem::path> files;
  // Two segments give parts 0 and 1 plus the list file, three paths in all; zero segments still
  // give the list file.
  for (std::uint32_t i = 0; i < segments; ++i) files.push_back(with_extension(master, ".d3d11-part-" + std::to_string(i) + ".mp4"));
  files.push_back(with_extension(master, ".d3d11-concat.txt"));
  return files;
}

Status render_gif_visual_master(const commands::App& app, BackgroundJob& job, const GifWorkerRun& run) {
  // A master left from an earlier run would otherwise pass the file check at the end as this run's
  // result.
  remove_quietly(run.master_path);
  job.with_progress([](JobProgress& p) {
    p.backend = std::string(kGifWorkerBackend);
    p.phase = "running";
    p.completed = 0;
    p.fps = 0;
    p.eta_ms.reset();
  });
  publish_nle_job_progress(app, job);

  const std::filesystem::path request = gif_worker_request_path(run.master_path);
  const auto work_files = gif_worker_work_files(run.master_path, run.worker_segments);
  // Its destructor runs on each return below, so the child must have been supervised to its end
  // before this scope closes. The master is not on the list.
  struct Cleanup {
    std::vector<std::filesystem::path> files;
    ~Cleanup() {
      for (const auto& f : files) remove_quietly(f);
    }
  } cleanup{work_files};

  auto written = durable_write_file_message(request, json::to_compact(worker_request(run)));
  if (!written.ok()) return gif_error("write GIF GPU worker request: " + written.error().message);
  cleanup.files.push_back(request);

  std::string program = run.program;
  if (program.empty()) {
    auto own = platform::process_executable_path(static_cast<int>(platform::current_process_id()));
    if (!own.ok())
      return gif_error("resolve GIF GPU worker executable: " + std::generic_category().message(platform::system_error_number(own.error())));
    program = std::move(*own);
  }
  runtime::MediaCommand command;
  command.program = program;
  command.arguments = run.leading_arguments;
  // The flag follows the leading arguments, and the request path must come directly after it.
  command.arguments.push_back(std::string(kExportWorkerFlag));
  command.arguments.push_back(request.string());
  auto child = runtime::spawn_media_process_default(command);
  if (!child.ok()) return gif_error("start isolated GIF GPU worker: " + child.error().message);

  GifWorkerPolicy policy(app, job, run);
  MediaProcessOutcome outcome = supervise_media_process(job, std::move(child).value(), run.inactivity, policy);

  // Checked first, so a cancelled job reports "cancelled" even when the child finished cleanly,
  // and its master is removed.
  if (job.cancel_requested.load()) {
    remove_quietly(run.master_path);
    return gif_error("cancelled");
  }
  // The exit variant holds either a wait failure or a code; std::get below would throw if this
  // case were not taken out first.
  if (const auto* failure = std::get_if<MediaWaitFailure>(&outcome.exit))
    return gif_error("wait for isolated GIF GPU worker: " + failure->message);
  const auto code = std::get<std::int32_t>(outcome.exit);
  // Exit code 0 without a master file is no success and falls through to the failure texts.
  if (code == 0 && regular_file(run.master_path)) return ok_status();
  if (outcome.stalled) return gif_error("isolated GIF GPU worker stalled without progress");
  return gif_error("isolated GIF GPU worker failed: " + first_chars_trimmed(outcome.stderr_text, 1200));
}

}  // namespace vexlo::nle::recording_import
