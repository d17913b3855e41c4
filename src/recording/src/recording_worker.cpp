// The capture worker's main line: audio start, countdown, source, first
// frame, converter and writer, warm-up, the capture loop, the end.
#include "vexlo/recording/recording_worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <thread>

#include "recording_worker_steps.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::recording {

namespace {

using namespace std::chrono;

// Raises the thread's priority while it records, as far as it is allowed.
class CapturePriority {
 public:
  CapturePriority() : tid_(static_cast<id_t>(platform::current_os_thread_id())) {
    errno = 0;
    old_ = ::getpriority(PRIO_PROCESS, tid_);
    raised_ = errno == 0 && ::setpriority(PRIO_PROCESS, tid_, -5) == 0;
  }
  ~CapturePriority() {
    if (raised_) ::setpriority(PRIO_PROCESS, tid_, old_);
  }

 private:
  id_t tid_;
  int old_ = 0;
  bool raised_ = false;
};

}  // namespace

Status check_recording_settings(const settings::VideoSettings& settings) {
  if (settings.fps < 1 || settings.fps > 240) return worker_error("recording frame rate must be between 1 and 240");
  return ok_status();
}

std::string recording_base_name(system_clock::time_point now) {
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &local);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char out[96];
  std::snprintf(out, sizeof out, "Vexlo_%s-%03d", buf, static_cast<int>(ms));
  return out;
}

std::int64_t frame_stamp(std::uint64_t n, std::uint32_t fps) {
  return static_cast<std::int64_t>(static_cast<unsigned __int128>(n) * 10'000'000 / std::max<std::uint32_t>(fps, 1));
}

CadenceDecision decide_cadence(std::int64_t presentation, std::uint64_t next_index, std::uint32_t fps,
                               bool have_last) {
  CadenceDecision d;
  if (!have_last) return d;
  const std::int64_t half = (10'000'000 / static_cast<std::int64_t>(fps)) / 2;
  if (presentation < frame_stamp(next_index, fps) - half) {
    d.reject = true;
    return d;
  }
  while (presentation > frame_stamp(next_index + d.repeats, fps) + half) ++d.repeats;
  return d;
}

std::pair<std::uint32_t, std::uint32_t> output_size_for(std::int64_t width, std::int64_t height) {
  auto even = [](std::int64_t v) { return static_cast<std::uint32_t>(std::max<std::int64_t>(v, 2) & ~std::int64_t{1}); };
  return {even(width), even(height)};
}

Result<RecordingOutcome> RecordingWorker::run() {
  VX_TRY(check_recording_settings(in_.settings));
  VX_TRY(start_audio());
  VX_TRY(countdown());
  VX_TRY(open_source());
  VX_TRY(start_conversion());
  VX_TRY(start_writer());
  // Raised only once the converter and the writer have started their
  // threads: a thread starts at the priority of the thread that makes it,
  // and an encoder raised above the windows could take the processor from
  // them under load.
  CapturePriority priority;
  VX_TRY(warm_up());
  VX_TRY(align_start());
  VX_TRY(capture_loop());
  VX_TRY(end_of_capture());
  send(worker_event::Finalizing{});
  return finalize_recording_outputs({in_.mode, in_.directory, mp4_, mixed_track_, system_track_, microphone_track_,
                                     system_had_data_, microphone_had_data_, frames_, cadence_rejected_,
                                     dropped_frames(), end_time_100ns_, out_w_, out_h_, input_capture_});
}

Result<RecordingOutcome> run_recording_worker(RecordingWorkerInputs inputs, bool& output_may_exist) {
  RecordingWorker worker(std::move(inputs), output_may_exist);
  auto result = worker.run();
  // Release order: the writing thread (what it has queued written), writers
  // not finalised, the picture side, then the sound.
  worker.queue_.reset();
  worker.mp4_.reset();
  worker.microphone_track_.writer.reset();
  worker.system_track_.writer.reset();
  worker.mixed_track_.writer.reset();
  worker.converter_.reset();
  if (worker.source_) {
    worker.source_.reset();
    worker.in_.handles.tracker->mark_capture_source_released(true);
  }
  worker.audio_.reset();
  return result;
}

namespace {

// A failure once the MP4 may exist. When every writer has let its file go
// and the partial video is on disk for the recovery listing, the stop is
// confirmed: nothing of the recording is left to clean up, and the next
// recording may start. Otherwise the publication prefix says the output is
// unknown, and the clean-up prefix a resource not let go cleanly.
Error failure_after_writer(const Error& failure, const EncoderTeardownTracker& tracker,
                           const std::filesystem::path& partial_video) {
  std::error_code ec;
  if (!tracker.failed() && std::filesystem::is_regular_file(partial_video, ec))
    return make_error(failure.code, failure.message, KeptPartialRecording{partial_video.string()});
  return make_error(failure.code, "RECORDING_PUBLICATION_UNCONFIRMED: " + failure.message);
}

}  // namespace

Result<std::thread> start_recording_worker_thread(RecordingWorkerInputs inputs) {
  try {
    return std::thread([inputs = std::move(inputs)]() mutable {
      platform::set_current_thread_name("vexlo-video-capture");
      RecordingHandles handles = inputs.handles;
      auto send = inputs.send;
      const std::filesystem::path partial_video = inputs.directory / (inputs.base + ".partial.mp4");
      bool output_may_exist = false;
      Result<RecordingOutcome> result = run_recording_worker(std::move(inputs), output_may_exist);
      if (!result.ok() && output_may_exist)
        result = failure_after_writer(result.error(), *handles.tracker, partial_video);
      // A failure keeps its code (a full disk stays one) under the prefix.
      if (handles.tracker->failed())
        result = make_error(result.ok() ? std::string(kRecordingWorkerError) : result.error().code,
                            "RECORDING_CAPTURE_CLEANUP_UNCONFIRMED: " +
                                (result.ok() ? std::string("native teardown failed") : result.error().message));
      send(worker_event::Finished{std::move(result)});
      close_recording_session(handles, kRecordingWorkerStopped);
    });
  } catch (const std::exception& e) {
    return worker_error(std::string("Start recording worker: ") + e.what());
  }
}

}  // namespace vexlo::recording
