// The capture worker's start: audio, countdown, the source and its first
// frame, the converter, the writer, the warm-up and the aligned first picture.
#include <algorithm>
#include <thread>

#include "recording_worker_steps.h"
#include "vexlo/recording/window_alpha.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::recording {

using namespace std::chrono;

void log_worker_line(const std::string& line) {
  runtime::record_native_stderr_line(line);
  runtime::write_stderr_line(line);
}

Status RecordingWorker::start_audio() {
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
      in_.audio_fallback_notice(e.name);
    }
  return ok_status();
}

// Waits until `until`, resetting the audio clock so only sound after the
// wait is kept.
Status RecordingWorker::wait_resetting_audio(steady_clock::time_point until, const char* cancelled) {
  for (;;) {
    if (stopped()) return worker_error(cancelled);
    if (audio_live()) VX_TRY(audio_->restart_audio_epoch());
    const auto now = steady_clock::now();
    if (now >= until) return ok_status();
    std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, milliseconds(20)));
  }
}

Status RecordingWorker::countdown() {
  for (int n = in_.settings.countdownSeconds; n >= 1; --n) {
    if (stopped()) return worker_error(kCancelledBeforeStart);
    send(worker_event::Countdown{static_cast<std::uint8_t>(n)});
    VX_TRY(wait_resetting_audio(steady_clock::now() + seconds(1), kCancelledBeforeStart));
  }
  return ok_status();
}

Status RecordingWorker::open_source() {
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
  log_worker_line(backend_line);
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

Result<Picture> RecordingWorker::convert(BgraFrame& frame) {
  if (in_.target.window) apply_window_alpha(frame);
  VX_ASSIGN_OR_RETURN(Nv12Frame converted, converter_->convert(frame, pictures_->take()));
  return pictures_->share(std::move(converted));
}

Status RecordingWorker::start_conversion() {
  const auto crop = source_->crop();
  std::tie(out_w_, out_h_) = output_size_for(crop.right - crop.left, crop.bottom - crop.top);
  if (in_.target.window) {
    if (Status fits = check_window_alpha_dimensions(first_frame_->width, first_frame_->height); !fits.ok())
      return prefixed("D3D11 GPU conversion startup failed: ", fits.error());
  }
  auto converter = platform::create_frame_converter(first_frame_->width, first_frame_->height, crop, out_w_, out_h_);
  if (!converter) return prefixed("D3D11 GPU conversion startup failed: ", converter.error());
  converter_ = std::move(converter).value();
  pictures_ = PicturePool::create(FrameWriteQueue::spares_for(fps_, out_w_, out_h_));
  converter_setup_ = {first_frame_->width, first_frame_->height, crop, platform::Placement{0, 0, out_w_, out_h_}};
  auto sample = convert(*first_frame_);
  if (!sample) return prefixed("D3D11 startup frame conversion failed: ", sample.error());
  startup_sample_ = std::move(sample).value();
  return ok_status();
}

Status RecordingWorker::start_writer() {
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

Status RecordingWorker::ensure_free_space(std::uint64_t required) {
  VX_ASSIGN_OR_RETURN(const std::uint64_t available, in_.free_disk_space(in_.directory));
  return check_free_disk_space(available, required);
}

Status RecordingWorker::warm_up() {
  // The sound server needs a moment before its first packets arrive.
  return wait_resetting_audio(audio_start_ + milliseconds(1200), kCancelledBeforeStart);
}

Status RecordingWorker::align_start() {
  // The source's clock has run on unread through the warm-up: the first
  // call catches it up, the second waits for its next tick, so the first
  // picture is fresh and the sound starts with it.
  auto newest = next_newest(80);
  VX_TRY(newest);
  if (*newest) {
    VX_ASSIGN_OR_RETURN(auto next, source_->next_frame(80));
    if (next) *newest = std::move(next);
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
  // The media clock's zero on the machine's monotonic clock, in the
  // diagnostics: what the control bar's time and the recording's own
  // times are measured against, on a machine too busy to show either on
  // time.
  // A component of its own: the runtime records of "recording" are read
  // for the last phase.
  runtime::record_diagnostic_event(
      "recording-clock", "media-clock-started",
      {{"monotonicNs", duration_cast<nanoseconds>(recording_start_.time_since_epoch()).count()}});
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
  send(worker_event::Started{duration_cast<nanoseconds>(recording_start_.time_since_epoch()).count()});
  return ok_status();
}

}  // namespace vexlo::recording
