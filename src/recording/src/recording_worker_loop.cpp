// The capture worker's loop: pictures on their stamps, pause and resume,
// area changes, the padding and the end of the capture.
#include <algorithm>
#include <mutex>
#include <thread>

#include "recording_worker_steps.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::recording {

using namespace std::chrono;

// The newest frame the source has, waiting at most `timeout_ms` for one.
Result<std::optional<BgraFrame>> RecordingWorker::next_newest(std::uint32_t timeout_ms) {
  auto frame = source_->next_frame(timeout_ms);
  source_->discard_queued();
  return frame;
}

// Queues the runs on the next stamps, waiting for room when needed.
Status RecordingWorker::write_runs(std::vector<PictureRun> runs) {
  std::uint64_t count = 0;
  for (const auto& run : runs) count += run.count;
  if (count == 0) return ok_status();
  VX_TRY(queue_->put_pictures(frames_, std::move(runs)));
  frames_ += count;
  return ok_status();
}

// Repeats the last picture until the stamps reach `until` (100 ns).
Status RecordingWorker::pad_to(std::int64_t until) {
  if (!last_sample_) return ok_status();
  std::uint64_t count = 0;
  while (frame_stamp(frames_ + count, fps_) < until) ++count;
  return write_runs({{last_sample_, count}});
}

// A pause as a whole number of frame periods, so the pictures after it
// stay on the source's ticks.
nanoseconds RecordingWorker::whole_frames(nanoseconds pause) const {
  const auto n = static_cast<std::uint64_t>((static_cast<unsigned __int128>(pause.count()) * fps_ + 500'000'000) /
                                            1'000'000'000);
  return nanoseconds(frame_stamp(n, fps_) * 100);
}

// The newest grabbed picture, kept for area changes and the resume; the
// one it replaces goes back to the source to grab into.
void RecordingWorker::keep_raw(std::optional<BgraFrame> frame) {
  if (!frame) return;
  if (last_raw_) source_->reuse(std::move(last_raw_->pixels));
  last_raw_ = std::move(frame);
}

nanoseconds RecordingWorker::media_time() const {
  const auto elapsed = duration_cast<nanoseconds>(steady_clock::now() - recording_start_);
  return elapsed > paused_total_ ? elapsed - paused_total_ : nanoseconds(0);
}

std::pair<std::uint64_t, std::int64_t> RecordingWorker::elapsed_report(nanoseconds media) const {
  const milliseconds ms = duration_cast<milliseconds>(media);
  const auto at = recording_start_ + duration_cast<steady_clock::duration>(paused_total_ + ms);
  return {static_cast<std::uint64_t>(ms.count()), duration_cast<nanoseconds>(at.time_since_epoch()).count()};
}

Status RecordingWorker::capture_loop() {
  for (;;) {
    if (stopped()) return ok_status();
    if (in_.handles.pause->load()) {
      VX_TRY(pause_pass());
      std::this_thread::sleep_for(milliseconds(20));
      continue;
    }
    if (pause_start_) VX_TRY(resume());
    VX_TRY(capture_pass());
  }
}

Status RecordingWorker::pause_pass() {
  if (auto countdown = poll_resume_countdown(in_.handles, steady_clock::now())) {
    if (countdown->remaining > 0 &&
        (!last_countdown_ || last_countdown_->generation != countdown->generation ||
         last_countdown_->remaining != countdown->remaining))
      send(worker_event::ResumeCountdown{countdown->generation, countdown->remaining});
    last_countdown_ = countdown;
  } else {
    last_countdown_.reset();
  }
  if (!pause_start_) {
    pause_start_ = steady_clock::now();
    if (audio_live()) VX_TRY(audio_->pause_audio_capture());
    {
      std::lock_guard guard(in_.handles.control->lock);
      in_.handles.control->pause_start = pause_start_;
    }
    VX_TRY(pad_to(duration_cast<nanoseconds>(media_time()).count() / 100));
    const nanoseconds held = duration_cast<nanoseconds>(*pause_start_ - recording_start_);
    const auto [ms, at] = elapsed_report(held > paused_total_ ? held - paused_total_ : nanoseconds(0));
    send(worker_event::PauseChanged{true, ms, at});
  }
  if (audio_live()) VX_TRY(audio_->pause_audio_capture());
  pending_.reset();
  VX_ASSIGN_OR_RETURN(auto frame, source_->next_frame(1));
  if (frame) keep_raw(std::move(*frame));
  apply_pending_area_changes(in_.handles, {*source_, *converter_, converter_setup_, last_raw_, last_sample_},
                             static_cast<std::uint64_t>(frame_stamp(frames_, fps_) / 10'000));
  source_->discard_queued();
  return ok_status();
}

Status RecordingWorker::resume() {
  VX_ASSIGN_OR_RETURN(auto frame, next_newest(1));
  if (frame) keep_raw(std::move(*frame));
  if (last_raw_) {
    auto sample = convert(*last_raw_);
    if (!sample) return prefixed("D3D11 resume frame conversion failed: ", sample.error());
    last_sample_ = std::move(sample).value();
  }
  if (audio_live()) VX_TRY(audio_->resume_audio_capture());
  paused_total_ += whole_frames(duration_cast<nanoseconds>(steady_clock::now() - *pause_start_));
  pause_start_.reset();
  {
    std::lock_guard guard(in_.handles.control->lock);
    in_.handles.control->pause_start.reset();
    in_.handles.control->paused_total = paused_total_;
  }
  const auto [ms, at] = elapsed_report(media_time());
  send(worker_event::PauseChanged{false, ms, at});
  return ok_status();
}

Status RecordingWorker::capture_pass() {
  std::optional<BgraFrame> frame;
  if (pending_) {
    frame = std::move(pending_);
    pending_.reset();
  } else {
    const std::uint32_t timeout = in_.mode == RecordingMode::Presentation ? 8 : audio_live() ? 20 : 250;
    VX_ASSIGN_OR_RETURN(frame, source_->next_frame(timeout));
  }
  const nanoseconds media = media_time();
  if (audio_live()) VX_TRY(feed_audio(media > milliseconds(100) ? media - milliseconds(100) : nanoseconds(0), false));
  if (frame) VX_TRY(take_frame(std::move(*frame), media));
  return ok_status();
}

Status RecordingWorker::take_frame(BgraFrame frame, nanoseconds media) {
  const std::int64_t paused_100ns = paused_total_.count() / 100;
  const std::int64_t frame_time = std::max<std::int64_t>(0, frame.time - start_reference_ - paused_100ns);
  const std::int64_t half = (10'000'000 / static_cast<std::int64_t>(fps_)) / 2;
  const std::int64_t presentation = std::min(frame_time, media.count() / 100 + half);
  const CadenceDecision cadence = decide_cadence(presentation, frames_, fps_, last_sample_ != nullptr);
  if (cadence.reject) {
    ++cadence_rejected_;
    source_->reuse(std::move(frame.pixels));
    return ok_status();
  }
  // A writer still busy with earlier pictures leaves no room: this one
  // is dropped, and the next one's repeats fill its stamp.
  VX_ASSIGN_OR_RETURN(const bool room, queue_->has_room());
  if (auto line = queue_drops_.note(room, frames_, queue_->depth())) log_worker_line(*line);
  if (!room) {
    source_->reuse(std::move(frame.pixels));
    return ok_status();
  }
  auto sample = convert(frame);
  if (!sample) return prefixed("D3D11 frame conversion failed: ", sample.error());
  std::vector<PictureRun> runs;
  if (cadence.repeats > 0) runs.push_back({last_sample_, cadence.repeats});
  runs.push_back({*sample, 1});
  VX_TRY(write_runs(std::move(runs)));
  last_sample_ = std::move(sample).value();
  keep_raw(std::move(frame));
  if (frames_ % fps_ == 0) {
    const auto [ms, at] = elapsed_report(media);
    send(worker_event::Progress{frames_, dropped_frames(), ms,
                                saturating_u64(static_cast<unsigned __int128>(total_bitrate_) * ms / 8000), at});
  }
  if (frames_ % (std::uint64_t{5} * fps_) == 0) VX_TRY(ensure_free_space(64u << 20));
  return ok_status();
}

Status RecordingWorker::end_of_capture() {
  if (input_sampler_) {
    // Joined before the files are finished: what it collected is the
    // presentation's telemetry.
    auto capture = finish_presentation_input_sampler(*input_sampler_);
    if (!capture) return worker_error(capture.error().message);
    input_capture_ = std::move(capture).value();
  }
  if (pause_start_) {
    paused_total_ += duration_cast<nanoseconds>(steady_clock::now() - *pause_start_);
    pause_start_.reset();
  }
  const nanoseconds end = media_time();
  // Where the recorder's clock stopped, on the machine's monotonic clock:
  // what the file's length and the control bar's last time are measured
  // against.
  runtime::record_diagnostic_event(
      "recording-clock", "media-clock-stopped",
      {{"monotonicNs", duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()},
       {"mediaMs", duration_cast<milliseconds>(end).count()}});
  end_time_100ns_ = end.count() / 100;
  if (audio_live()) VX_TRY(feed_audio(end, true));
  VX_TRY(pad_to(end_time_100ns_));
  // Everything queued is in the file before it is finished.
  return queue_->finish();
}

}  // namespace vexlo::recording
