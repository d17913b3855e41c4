// The capture thread's life and the worker's reads (pause, resume, mixing).
#include "vexlo/recording/audio_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include "audio_capture_internal.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::recording {
namespace {

using Opened = Result<std::vector<ResolvedAudioEndpoint>>;

Error capture_error(std::string message) { return make_error(kAudioCaptureError, std::move(message)); }

// Moved whole into the thread. `shared` and `tracker` are co-owned with the `AudioCapture`, while
// `report` must be set once on each path through startup, because `start_audio_capture` blocks on
// its future.
struct ThreadContext {
  std::shared_ptr<AudioCaptureShared> shared;
  std::shared_ptr<EncoderTeardownTracker> tracker;
  std::vector<AudioCaptureSource> sources;
  AudioServiceFactory services;
  std::promise<Opened> report;
};

// Opens every source in order; stops at the first failure.
Result<std::vector<CaptureEndpoint>> collect_audio_capture_endpoints(platform::AudioEndpointService& service,
                                                                     const std::vector<AudioCaptureSource>& sources,
                                                                     std::vector<ResolvedAudioEndpoint>& resolved) {
  // Filled in step with `resolved`, so index i means the same source here, in `shared.slots` and
  // in the reader's `pending_` and `deficits_`.
  std::vector<CaptureEndpoint> endpoints;
  for (const auto& source : sources) {
    VX_ASSIGN_OR_RETURN(auto endpoint, resolve_capture_endpoint(service, source.kind, source.configured_id));
    VX_ASSIGN_OR_RETURN(auto stream, service.open_capture(audio_flow_of(source.kind), endpoint.id));
    endpoints.push_back(make_capture_endpoint(std::move(stream)));
    resolved.push_back(std::move(endpoint));
  }
  return endpoints;
}

// A stream that fails to stop marks the tracker failed, but the loop goes on so the remaining
// streams are stopped too.
void release_endpoints(std::vector<CaptureEndpoint>& endpoints, EncoderTeardownTracker& tracker) {
  for (auto& e : endpoints)
    if (!e.stream->stop()) tracker.set_failed();
  endpoints.clear();
}

void run_capture_thread(ThreadContext context) {
  platform::set_current_thread_name("vexlo-audio-cap");
  AudioCaptureShared& shared = *context.shared;
  auto service = context.services();
  if (!service) {
    context.report.set_value(std::move(service).error());
    return;
  }
  std::vector<ResolvedAudioEndpoint> resolved;
  auto opened = collect_audio_capture_endpoints(**service, context.sources, resolved);
  if (!opened) {
    context.report.set_value(std::move(opened).error());
    return;
  }
  std::vector<CaptureEndpoint> endpoints = std::move(opened).value();
  // Reported only once every stream is open, which lets the starter return with the resolved
  // endpoints. `resolved` is moved from and not usable afterwards.
  context.report.set_value(std::move(resolved));
  CommitCounters counters;
  counters.written.assign(endpoints.size(), 0);
  counters.last_seen_epoch = shared.epoch.load();
  while (!shared.stop.load()) {
    for (std::size_t i = 0; i < endpoints.size() && !shared.stop.load(); ++i) {
      // Read before the pass, so the commit is told the epoch in force when the batch was begun,
      // even if a restart or resume stores a new one meanwhile.
      const std::uint64_t pass_epoch = shared.epoch.load();
      auto batch = run_endpoint_pass(endpoints[i], shared.target_rate, shared.target_channels, *context.tracker);
      if (!batch) {
        // One failing source ends the capture of all: the message waits in its slot until the
        // worker's next drain or restart returns it, and `stop` ends both loops.
        std::lock_guard guard(shared.lock);
        shared.slots[i].error = std::move(batch).error().message;
        shared.stop.store(true);
        break;
      }
      commit_audio_batch(shared, counters, i, std::move(batch).value(), pass_epoch);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Runs before the thread ends, so the join in `stop_audio_capture_thread` also waits for the
  // streams to be stopped.
  release_endpoints(endpoints, *context.tracker);
}

// Takes a stored capture failure out of its slot (it is reported once).
std::optional<std::string> take_error(SourceSlot& slot) {
  // Moving from an optional leaves it engaged, so without the reset the same slot would report a
  // second, moved-from error. Callers hold the shared lock.
  std::optional<std::string> error = std::move(slot.error);
  slot.error.reset();
  return error;
}

}  // namespace

Result<std::uint64_t> read_audio_epoch() {
  auto now = platform::audio_clock_now();
  if (!now) return capture_error(now.error().message);
  return *now;
}

// With neither source enabled the result is a success holding a null pointer, which callers must
// test for. Indices follow the order of adding: with the microphone alone, `microphone_index_` is
// 0 and `system_index_` stays empty.
Result<std::unique_ptr<AudioCapture>> start_audio_capture(const AudioCaptureConfig& config,
                                                          std::shared_ptr<EncoderTeardownTracker> tracker,
                                                          AudioServiceFactory services) {
  std::vector<AudioCaptureSource> sources;
  std::unique_ptr<AudioCapture> capture(new AudioCapture());
  if (config.capture_system) {
    capture->system_index_ = sources.size();
    sources.push_back({AudioSourceKind::System, config.system_id});
  }
  if (config.capture_microphone) {
    capture->microphone_index_ = sources.size();
    sources.push_back({AudioSourceKind::Microphone, config.microphone_id});
  }
  if (sources.empty()) return std::unique_ptr<AudioCapture>();
  auto shared = std::make_shared<AudioCaptureShared>(sources.size(), config.sample_rate, config.channels);
  // Read before the tracker is marked and `shared_` is set: if the clock fails, the tracker is
  // untouched and the capture's destructor has nothing to undo.
  VX_ASSIGN_OR_RETURN(const std::uint64_t epoch, read_audio_epoch());
  shared->epoch.store(epoch);
  tracker->mark_audio_started();
  capture->shared_ = shared;
  capture->tracker_ = tracker;
  // At least 1, because the reads divide sample counts by it.
  capture->channels_ = std::max<std::uint16_t>(config.channels, 1);
  capture->pending_.resize(sources.size());
  capture->deficits_.assign(sources.size(), 0);
  ThreadContext context{shared, tracker, std::move(sources), std::move(services), {}};
  auto report = context.report.get_future();
  try {
    capture->thread_ = std::thread(run_capture_thread, std::move(context));
  } catch (const std::exception& e) {
    tracker->set_failed();
    return capture_error(std::string("start WASAPI capture thread: ") + e.what());
  }
  Opened opened = report.valid() ? report.get() : Opened(capture_error("WASAPI capture thread stopped during startup"));
  if (!opened) {
    tracker->set_failed();
    return std::move(opened).error();  // the capture's destructor joins the thread
  }
  capture->endpoints_ = std::move(opened).value();
  return capture;
}

AudioCapture::~AudioCapture() { stop_audio_capture_thread(); }

// The audio part is marked released only after the join, when the thread can no longer touch a
// stream. Resetting `shared_` makes a second call, such as the destructor's, do nothing.
void AudioCapture::stop_audio_capture_thread() {
  if (!shared_) return;
  shared_->stop.store(true);
  if (thread_.joinable()) thread_.join();
  tracker_->mark_audio_released(true);
  shared_.reset();
}

// Moves the queued samples into `pending_` under the lock, so the mixing afterwards works without
// holding up the capture thread. On a stored error, slots before the failing one have already been
// moved.
Status AudioCapture::drain_audio_slots() {
  std::lock_guard guard(shared_->lock);
  for (std::size_t i = 0; i < shared_->slots.size(); ++i) {
    SourceSlot& slot = shared_->slots[i];
    if (auto error = take_error(slot)) return capture_error(std::move(*error));
    pending_[i].insert(pending_[i].end(), slot.queue.begin(), slot.queue.end());
    slot.queue.clear();
  }
  return ok_status();
}

// Starts the timeline afresh and throws away all sound collected so far, unlike a resume, which
// keeps `pending_`. The queues are emptied and the epoch replaced under one lock, so no other
// holder sees one without the other.
Status AudioCapture::restart_audio_epoch() {
  {
    std::lock_guard guard(shared_->lock);
    for (auto& slot : shared_->slots) {
      if (auto error = take_error(slot)) return capture_error(std::move(*error));
      slot.queue.clear();
    }
    VX_ASSIGN_OR_RETURN(const std::uint64_t now, read_audio_epoch());
    shared_->epoch.store(now);
    shared_->pause_mark = 0;
  }
  std::fill(deficits_.begin(), deficits_.end(), 0);
  for (auto& queue : pending_) queue.clear();
  return ok_status();
}

Status AudioCapture::pause_audio_capture() {
  VX_ASSIGN_OR_RETURN(const std::uint64_t now, read_audio_epoch());
  {
    std::lock_guard guard(shared_->lock);
    // Zero means no pause is marked. A repeated pause keeps the first instant and merely drains
    // again.
    if (shared_->pause_mark == 0) shared_->pause_mark = now;
  }
  return drain_audio_slots();
}

Status AudioCapture::resume_audio_capture() {
  // Drained before the epoch moves, so sound queued up to now stays in `pending_` for the next
  // read.
  VX_TRY(drain_audio_slots());
  VX_ASSIGN_OR_RETURN(const std::uint64_t now, read_audio_epoch());
  {
    std::lock_guard guard(shared_->lock);
    shared_->epoch.store(now);
    shared_->pause_mark = 0;
  }
  std::fill(deficits_.begin(), deficits_.end(), 0);
  return ok_status();
}

// The longest queue sets the length; a shorter source counts as silence and the gap becomes its
// deficit. With 480 system frames, 300 microphone frames and a limit of 1000, 480 frames come out
// and the microphone owes 180, paid on later reads.
Result<std::vector<float>> AudioCapture::read_mixed_audio(bool muted, std::uint64_t max_frames) {
  VX_TRY(drain_audio_slots());
  const std::size_t ch = channels_;
  // Muted samples are zeroed, not removed, so the microphone keeps its place in time; as exact
  // silence they can also pay off a deficit.
  if (muted && microphone_index_) std::fill(pending_[*microphone_index_].begin(), pending_[*microphone_index_].end(), 0.0f);
  // A source that fell behind the mix catches up by dropping exact silence
  // only; the first frame with sound clears the debt.
  for (std::size_t s = 0; s < pending_.size(); ++s) {
    auto& queue = pending_[s];
    while (deficits_[s] > 0 && queue.size() >= ch) {
      if (!std::all_of(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(ch), [](float v) { return v == 0.0f; })) {
        // With 180 frames owed and 50 silent ones before the first sound, 50 are dropped and the
        // other 130 forgiven, so audible sound is never cut.
        deficits_[s] = 0;
        break;
      }
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(ch));
      --deficits_[s];
    }
  }
  std::vector<std::uint64_t> available(pending_.size());
  std::size_t longest = 0;
  for (std::size_t s = 0; s < pending_.size(); ++s) {
    // Counted after the catch-up and before the mix pops the queues, since the deficit below needs
    // the lengths the mix started from.
    available[s] = pending_[s].size() / ch;
    longest = std::max(longest, pending_[s].size());
  }
  const std::uint64_t frames = std::min<std::uint64_t>(max_frames, longest / ch);
  std::vector<float> out(static_cast<std::size_t>(frames * ch));
  for (float& sample : out) {
    float sum = 0.0f;
    for (std::size_t s = 0; s < pending_.size(); ++s) {
      if (pending_[s].empty()) continue;
      const float v = pending_[s].front();
      pending_[s].pop_front();
      if (!(muted && microphone_index_ == s)) sum += v;
    }
    // Two loud sources can exceed full scale: 0.8 + 0.7 = 1.5 becomes 1.0.
    sample = std::isnan(sum) ? sum : std::clamp(sum, -1.0f, 1.0f);
  }
  for (std::size_t s = 0; s < pending_.size(); ++s)
    if (available[s] < frames) {
      const std::uint64_t add = frames - available[s];
      // Saturates, as a wrapped sum would turn a huge debt into a small one.
      deficits_[s] = deficits_[s] > std::numeric_limits<std::uint64_t>::max() - add
                         ? std::numeric_limits<std::uint64_t>::max()
                         : deficits_[s] + add;
    }
  return out;
}

// Each source is cut to its own limit, with no mixing and no deficits.
Result<SeparateAudio> AudioCapture::read_separate_audio(bool muted, std::uint64_t max_system_frames,
                                                        std::uint64_t max_microphone_frames) {
  VX_TRY(drain_audio_slots());
  const std::size_t ch = channels_;
  if (muted && microphone_index_) std::fill(pending_[*microphone_index_].begin(), pending_[*microphone_index_].end(), 0.0f);
  SeparateAudio out;
  // Taken before the queues are cut, so a source counts as having data even if its limit is 0, and
  // a muted microphone does too, with zeros.
  out.system_had_data = system_index_ && !pending_[*system_index_].empty();
  out.microphone_had_data = microphone_index_ && !pending_[*microphone_index_].empty();
  auto take = [&](std::size_t s, std::uint64_t max_frames) {
    auto& queue = pending_[s];
    // Whole frames only: 1001 stereo samples with a limit of 600 give 500 frames, and the odd
    // sample waits for the next read.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(queue.size() / ch, max_frames) * ch);
    std::vector<float> samples(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    return samples;
  };
  if (system_index_) out.system = take(*system_index_, max_system_frames);
  if (microphone_index_) out.microphone = take(*microphone_index_, max_microphone_frames);
  return out;
}

}  // namespace vexlo::recording
