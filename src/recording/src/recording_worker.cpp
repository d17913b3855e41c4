// The capture worker's main line: audio start, countdown, source, first
// frame, converter and writer, warm-up, the capture loop, the end.
#include "vexlo/recording/recording_worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include "vexlo/core/file_at.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/recording_frames.h"
#include "vexlo/recording/presentation_input.h"
#include "vexlo/recording/recording_writer.h"
#include "vexlo/recording/window_alpha.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"
#include "frame_write_queue.h"
#include "picture_pool.h"
#include "worker_internal.h"

namespace vexlo::recording {

namespace {

using namespace std::chrono;
using platform::BgraFrame;
using platform::Nv12Frame;
using Picture = std::shared_ptr<const Nv12Frame>;

constexpr const char* kCancelledBeforeStart = "recording was cancelled before it started";

Error worker_error(std::string message) { return make_error(kRecordingWorkerError, std::move(message)); }
Error prefixed(const std::string& prefix, const Error& e) { return worker_error(prefix + e.message); }

std::uint64_t saturating_u64(unsigned __int128 v) {
  return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(v);
}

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

// ---------------------------------------------------------------------------

class RecordingWorker {
 public:
  RecordingWorker(RecordingWorkerInputs inputs, bool& output_may_exist)
      : in_(std::move(inputs)), output_may_exist_(output_may_exist), fps_(in_.settings.fps) {}

  Result<RecordingOutcome> run() {
    VX_TRY(check_recording_settings(in_.settings));
    VX_TRY(start_audio());
    VX_TRY(countdown());
    CapturePriority priority;
    VX_TRY(open_source());
    VX_TRY(start_conversion());
    VX_TRY(start_writer());
    VX_TRY(warm_up());
    VX_TRY(align_start());
    VX_TRY(capture_loop());
    VX_TRY(end_of_capture());
    send(worker_event::Finalizing{});
    return finalize_recording_outputs({in_.mode, in_.directory, mp4_, mixed_track_, system_track_, microphone_track_,
                                       system_had_data_, microphone_had_data_, frames_, cadence_rejected_,
                                       dropped_frames(), end_time_100ns_, out_w_, out_h_, input_capture_});
  }

  // ---- state shared with the finalisation --------------------------------
  RecordingWorkerInputs in_;
  std::unique_ptr<AudioCapture> audio_;
  std::unique_ptr<platform::RecordingFrameSource> source_;
  std::unique_ptr<platform::FrameConverter> converter_;
  std::shared_ptr<PicturePool> pictures_;
  fs::UniqueFd dir_;
  std::unique_ptr<OutputWriter> mp4_;
  // Feeds mp4_ from its own thread; goes first.
  std::unique_ptr<FrameWriteQueue> queue_;
  SeparateAudioTrack mixed_track_, system_track_, microphone_track_;
  bool system_had_data_ = false, microphone_had_data_ = false;
  std::uint64_t frames_ = 0, cadence_rejected_ = 0;
  std::int64_t end_time_100ns_ = 0;

 private:
  bool audio_live() const { return audio_ != nullptr; }
  bool split_routing() const { return in_.mode == RecordingMode::Presentation && in_.settings.separateAudioFile; }
  bool stopped() const { return in_.handles.stop->load(); }
  bool muted() const { return in_.handles.microphone_muted->load(); }
  // The source's lost pictures and those the writer had no room for.
  std::uint64_t dropped_frames() const { return source_->dropped_frames() + queue_dropped_; }
  void send(RecordingWorkerEvent e) {
    if (in_.send) in_.send(std::move(e));
  }

  Status start_audio() {
    const auto& s = in_.settings;
    AudioCaptureConfig config{s.captureSystemAudio, s.captureMicrophone, s.systemAudioDeviceId, s.microphoneDeviceId,
                              s.audioSampleRate, s.audioChannels};
    auto started = start_audio_capture(config, in_.handles.tracker, in_.audio_services);
    if (!started) return prefixed("WASAPI audio startup failed: ", started.error());
    audio_ = std::move(started).value();
    audio_start_ = steady_clock::now();
    if (audio_)
      for (const auto& e : audio_->endpoints()) {
        if (e.fallback_from.empty()) continue;
        // The user chose another device: say which one is recorded.
        runtime::record_diagnostic_event("recording", "audio-device-fallback",
                                         {{"used", e.id}, {"reason", e.fallback_from}});
        if (in_.audio_fallback_notice) in_.audio_fallback_notice(e.name);
      }
    return ok_status();
  }

  // Waits until `until`, resetting the audio clock so only sound after the
  // wait is kept.
  Status wait_resetting_audio(steady_clock::time_point until, const char* cancelled) {
    for (;;) {
      if (stopped()) return worker_error(cancelled);
      if (audio_live()) VX_TRY(audio_->restart_audio_epoch());
      const auto now = steady_clock::now();
      if (now >= until) return ok_status();
      std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, milliseconds(20)));
    }
  }

  Status countdown() {
    for (int n = in_.settings.countdownSeconds; n >= 1; --n) {
      if (stopped()) return worker_error(kCancelledBeforeStart);
      send(worker_event::Countdown{static_cast<std::uint8_t>(n)});
      VX_TRY(wait_resetting_audio(steady_clock::now() + seconds(1), kCancelledBeforeStart));
    }
    return ok_status();
  }

  Status open_source() {
    platform::FrameSourceTarget target{in_.target.window, in_.target.window_id, in_.target.x, in_.target.y,
                                       in_.target.width, in_.target.height};
    auto source = platform::open_recording_frame_source(target, in_.mode == RecordingMode::Quick, fps_);
    if (!source) return prefixed("Windows capture startup failed: ", source.error());
    source_ = std::move(source).value();
    if (in_.target.window) {
      // The telemetry and the canvas describe the picture: the window's own
      // rectangle, not the frame around it that the launcher listed.
      const platform::FrameSourceTarget recorded = source_->recorded();
      in_.target.x = recorded.x;
      in_.target.y = recorded.y;
      in_.target.width = recorded.width;
      in_.target.height = recorded.height;
    }
    const std::string backend_line = "[video] capture backend=" + std::string(source_->backend());
    runtime::record_native_stderr_line(backend_line);
    runtime::write_stderr_line(backend_line);
    in_.handles.tracker->mark_capture_source_started();
    const auto deadline = steady_clock::now() + seconds(5);
    while (steady_clock::now() < deadline) {
      if (stopped()) return worker_error("Windows capture first frame failed: recording was cancelled before the first frame");
      auto frame = source_->next_frame(250);
      if (!frame) return prefixed("Windows capture first frame failed: ", frame.error());
      if (*frame) {
        first_frame_ = std::move(**frame);
        return ok_status();
      }
    }
    return worker_error("Windows capture first frame failed: Windows Graphics Capture did not deliver a frame within 5 seconds");
  }

  Result<Picture> convert(BgraFrame& frame) {
    if (in_.target.window) apply_window_alpha(frame);
    VX_ASSIGN_OR_RETURN(Nv12Frame converted, converter_->convert(frame, pictures_->take()));
    return pictures_->share(std::move(converted));
  }

  Status start_conversion() {
    const auto crop = source_->crop();
    std::tie(out_w_, out_h_) = output_size_for(crop.right - crop.left, crop.bottom - crop.top);
    if (in_.target.window) {
      if (Status fits = check_window_alpha_dimensions(first_frame_->width, first_frame_->height); !fits.ok())
        return prefixed("D3D11 GPU conversion startup failed: ", fits.error());
    }
    auto converter = platform::create_frame_converter(first_frame_->width, first_frame_->height, crop, out_w_, out_h_);
    if (!converter) return prefixed("D3D11 GPU conversion startup failed: ", converter.error());
    converter_ = std::move(converter).value();
    // The queue's pictures, the one repeats use, the start-up one and the
    // one being converted.
    pictures_ = PicturePool::create(FrameWriteQueue::depth_for(fps_, out_w_, out_h_) + 3);
    converter_setup_ = {first_frame_->width, first_frame_->height, crop, platform::Placement{0, 0, out_w_, out_h_}};
    auto sample = convert(*first_frame_);
    if (!sample) return prefixed("D3D11 startup frame conversion failed: ", sample.error());
    startup_sample_ = std::move(sample).value();
    return ok_status();
  }

  Status start_writer() {
    const auto& s = in_.settings;
    const auto params = recording_encoder_parameters(s.quality, s.codec, fps_, out_w_, out_h_);
    const bool any_audio = s.captureSystemAudio || s.captureMicrophone;
    total_bitrate_ = std::uint64_t{params.bitrate} + (any_audio ? std::uint64_t{s.audioBitrateKbps} * 1000 : 0);
    if (any_audio) audio_config_ = platform::AudioEncodeConfig{s.audioSampleRate, s.audioBitrateKbps * 1000u, s.audioChannels};
    // Two minutes at the full rate and 128 MiB of room before any file exists.
    VX_TRY(ensure_free_space(saturating_u64(static_cast<unsigned __int128>(total_bitrate_ / 8) * 120) + (128u << 20)));
    mixed_track_ = {nullptr, in_.base + ".partial.m4a", in_.base + ".m4a"};
    system_track_ = {nullptr, in_.base + ".partial.system.m4a", in_.base + ".system.m4a"};
    microphone_track_ = {nullptr, in_.base + ".partial.microphone.m4a", in_.base + ".microphone.m4a"};
    VX_ASSIGN_OR_RETURN(dir_, fs::open_dir(in_.directory));
    output_may_exist_ = true;
    platform::VideoEncodeConfig video{params.quality, params.qualityVsSpeed, s.codec, out_w_, out_h_, fps_,
                                      params.bitrate, params.lowLatency};
    auto writer = OutputWriter::create(dir_.get(), in_.base + ".partial.mp4", in_.base + ".mp4", video,
                                       s.separateAudioFile ? std::nullopt : audio_config_, in_.handles.tracker);
    if (!writer) return prefixed("Media Foundation " + s.codec + " encoder startup failed: ", writer.error());
    mp4_ = std::move(writer).value();
    OutputWriter* mp4 = mp4_.get();
    queue_ = std::make_unique<FrameWriteQueue>(
        FrameWriteSink{[mp4](const Picture& frame, std::int64_t time, std::int64_t duration) {
                         return mp4->write_video_frame(frame, time, duration);
                       },
                       [mp4](std::span<const float> samples, std::uint64_t position) {
                         return mp4->write_recording_audio(samples, position);
                       }},
        fps_, FrameWriteQueue::depth_for(fps_, out_w_, out_h_));
    if (auto started = queue_->start(); !started) return prefixed("recording writer startup failed: ", started.error());
    return ok_status();
  }

  Status ensure_free_space(std::uint64_t required) {
    if (!in_.free_disk_space) return ok_status();
    VX_ASSIGN_OR_RETURN(const std::uint64_t available, in_.free_disk_space(in_.directory));
    return check_free_disk_space(available, required);
  }

  Status warm_up() {
    // The sound server needs a moment before its first packets arrive.
    return wait_resetting_audio(audio_start_ + milliseconds(1200), kCancelledBeforeStart);
  }

  Status align_start() {
    // The source's clock has run on unread through the warm-up: the first
    // call catches it up, the second waits for its next tick, so the first
    // picture is fresh and the sound starts with it.
    auto newest = next_newest(80);
    if (!newest) return std::move(newest).error();
    if (*newest) {
      auto next = source_->next_frame(80);
      if (!next) return std::move(next).error();
      if (*next) *newest = std::move(*next);
    }
    start_reference_ = *newest ? (*newest)->time : first_frame_->time;
    if (*newest) pending_ = std::move(**newest);
    if (audio_live()) VX_TRY(audio_->restart_audio_epoch());
    if (!pending_) {
      VX_TRY(write_runs({{startup_sample_, 1}}));
      last_sample_ = std::move(startup_sample_);
    }
    keep_raw(std::move(first_frame_));
    // The media clock starts on the first picture's tick (the same monotonic
    // clock), so every later picture's tick falls on its own stamp and not
    // near the middle between two.
    recording_start_ = std::min(steady_clock::now(),
                                steady_clock::time_point(duration_cast<steady_clock::duration>(
                                    nanoseconds(start_reference_ * 100))));
    {
      std::lock_guard guard(in_.handles.control->lock);
      in_.handles.control->recording_start = recording_start_;
      in_.handles.control->canvas = RecordingCanvas{in_.target, 0, 0, out_w_, out_h_, out_w_, out_h_};
    }
    if (in_.mode == RecordingMode::Presentation) {
      auto sampler = start_presentation_input_sampler(in_.target, in_.settings, in_.handles);
      if (!sampler) return worker_error(sampler.error().message);
      input_sampler_.emplace(std::move(sampler).value());
    }
    send(worker_event::Started{});
    return ok_status();
  }

  // The newest frame the source has, waiting at most `timeout_ms` for one.
  Result<std::optional<BgraFrame>> next_newest(std::uint32_t timeout_ms) {
    auto frame = source_->next_frame(timeout_ms);
    source_->discard_queued();
    return frame;
  }

  // Queues the runs on the next stamps, waiting for room when needed.
  Status write_runs(std::vector<PictureRun> runs) {
    std::uint64_t count = 0;
    for (const auto& run : runs) count += run.count;
    if (count == 0) return ok_status();
    VX_TRY(queue_->put_pictures(frames_, std::move(runs)));
    frames_ += count;
    return ok_status();
  }

  // Repeats the last picture until the stamps reach `until` (100 ns).
  Status pad_to(std::int64_t until) {
    if (!last_sample_) return ok_status();
    std::uint64_t count = 0;
    while (frame_stamp(frames_ + count, fps_) < until) ++count;
    return write_runs({{last_sample_, count}});
  }

  // A pause as a whole number of frame periods, so the pictures after it
  // stay on the source's ticks.
  nanoseconds whole_frames(nanoseconds pause) const {
    const auto n = static_cast<std::uint64_t>((static_cast<unsigned __int128>(pause.count()) * fps_ + 500'000'000) /
                                              1'000'000'000);
    return nanoseconds(frame_stamp(n, fps_) * 100);
  }

  // The newest grabbed picture, kept for area changes and the resume; the
  // one it replaces goes back to the source to grab into.
  void keep_raw(std::optional<BgraFrame> frame) {
    if (!frame) return;
    if (last_raw_) source_->reuse(std::move(last_raw_->pixels));
    last_raw_ = std::move(frame);
  }

  nanoseconds media_time() const {
    const auto elapsed = duration_cast<nanoseconds>(steady_clock::now() - recording_start_);
    return elapsed > paused_total_ ? elapsed - paused_total_ : nanoseconds(0);
  }

  Status capture_loop() {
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

  Status pause_pass() {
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
      send(worker_event::PauseChanged{true});
    }
    if (audio_live()) VX_TRY(audio_->pause_audio_capture());
    pending_.reset();
    auto frame = source_->next_frame(1);
    if (!frame) return std::move(frame).error();
    if (*frame) keep_raw(std::move(**frame));
    apply_pending_area_changes(in_.handles, {*source_, *converter_, converter_setup_, last_raw_, last_sample_},
                               static_cast<std::uint64_t>(frame_stamp(frames_, fps_) / 10'000));
    source_->discard_queued();
    return ok_status();
  }

  Status resume() {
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
    send(worker_event::PauseChanged{false});
    return ok_status();
  }

  Status capture_pass() {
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

  std::uint64_t audio_target(nanoseconds time) const {
    return saturating_u64(static_cast<unsigned __int128>(time.count()) * in_.settings.audioSampleRate / 1'000'000'000);
  }

  static std::uint64_t missing(std::uint64_t target, std::uint64_t written) { return target > written ? target - written : 0; }

  Status feed_audio(nanoseconds time, bool final) {
    const std::uint64_t target = audio_target(time);
    const std::uint64_t ch = std::max<std::uint16_t>(in_.settings.audioChannels, 1);
    const bool mute = muted();
    if (split_routing()) {
      SeparateAudio chunk;
      if (final) {
        VX_ASSIGN_OR_RETURN(chunk, drain_separate_audio(*audio_, mute, missing(target, system_written_),
                                                        missing(target, microphone_written_), in_.settings.audioChannels));
      } else {
        VX_ASSIGN_OR_RETURN(chunk, audio_->read_separate_audio(mute, missing(target, system_written_),
                                                               missing(target, microphone_written_)));
      }
      system_had_data_ = system_had_data_ || chunk.system_had_data;
      microphone_had_data_ = microphone_had_data_ || chunk.microphone_had_data;
      if (chunk.system) {
        VX_TRY(write_separate_audio_chunk(system_track_, dir_.get(), audio_config_, in_.handles.tracker, *chunk.system,
                                          system_written_));
        system_written_ += chunk.system->size() / ch;
      }
      if (chunk.microphone) {
        VX_TRY(write_separate_audio_chunk(microphone_track_, dir_.get(), audio_config_, in_.handles.tracker,
                                          *chunk.microphone, microphone_written_));
        microphone_written_ += chunk.microphone->size() / ch;
      }
      return ok_status();
    }
    std::vector<float> chunk;
    if (final) {
      VX_ASSIGN_OR_RETURN(chunk, drain_mixed_audio(*audio_, mute, missing(target, mixed_written_), in_.settings.audioChannels));
    } else {
      VX_ASSIGN_OR_RETURN(chunk, audio_->read_mixed_audio(mute, missing(target, mixed_written_)));
    }
    if (chunk.empty()) return ok_status();
    const std::uint64_t position = mixed_written_;
    mixed_written_ += chunk.size() / ch;
    if (!in_.settings.separateAudioFile) return queue_->put_audio(std::move(chunk), position);
    VX_TRY(write_separate_audio_chunk(mixed_track_, dir_.get(), audio_config_, in_.handles.tracker, chunk, position));
    return ok_status();
  }

  Status take_frame(BgraFrame frame, nanoseconds media) {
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
    if (!room) {
      ++queue_dropped_;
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
      const std::uint64_t ms = static_cast<std::uint64_t>(duration_cast<milliseconds>(media).count());
      send(worker_event::Progress{frames_, dropped_frames(), ms,
                                  saturating_u64(static_cast<unsigned __int128>(total_bitrate_) * ms / 8000)});
    }
    if (frames_ % (std::uint64_t{5} * fps_) == 0) VX_TRY(ensure_free_space(64u << 20));
    return ok_status();
  }

  Status end_of_capture() {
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
    end_time_100ns_ = end.count() / 100;
    if (audio_live()) VX_TRY(feed_audio(end, true));
    VX_TRY(pad_to(end_time_100ns_));
    // Everything queued is in the file before it is finished.
    return queue_->finish();
  }

  bool& output_may_exist_;
  std::uint32_t fps_;
  steady_clock::time_point audio_start_, recording_start_;
  std::optional<BgraFrame> first_frame_, pending_, last_raw_;
  Picture startup_sample_;
  Picture last_sample_;  // the picture repeats and padding use
  ConverterSetup converter_setup_;
  std::uint32_t out_w_ = 2, out_h_ = 2;
  std::uint64_t total_bitrate_ = 0;
  std::optional<platform::AudioEncodeConfig> audio_config_;
  std::int64_t start_reference_ = 0;
  nanoseconds paused_total_{0};
  std::optional<steady_clock::time_point> pause_start_;
  std::optional<ResumeCountdown> last_countdown_;
  std::optional<PresentationInputSampler> input_sampler_;
  std::optional<PresentationInputCapture> input_capture_;
  std::uint64_t mixed_written_ = 0, system_written_ = 0, microphone_written_ = 0;
  std::uint64_t queue_dropped_ = 0;
};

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

Result<std::thread> start_recording_worker_thread(RecordingWorkerInputs inputs) {
  try {
    return std::thread([inputs = std::move(inputs)]() mutable {
      platform::set_current_thread_name("vexlo-video-capture");
      RecordingHandles handles = inputs.handles;
      auto send = inputs.send;
      bool output_may_exist = false;
      Result<RecordingOutcome> result = run_recording_worker(std::move(inputs), output_may_exist);
      if (!result.ok() && output_may_exist)
        result = make_error(result.error().code, "RECORDING_PUBLICATION_UNCONFIRMED: " + result.error().message);
      if (handles.tracker->failed())
        result = make_error(kRecordingWorkerError, "RECORDING_CAPTURE_CLEANUP_UNCONFIRMED: " +
                                                       (result.ok() ? std::string("native teardown failed")
                                                                    : result.error().message));
      if (send) send(worker_event::Finished{std::move(result)});
      close_recording_session(handles, kRecordingWorkerStopped);
    });
  } catch (const std::exception& e) {
    return worker_error(std::string("Start recording worker: ") + e.what());
  }
}

}  // namespace vexlo::recording
