// A change of the recorded area during a confirmed pause: begun by the
// frame window alone and one at a time, handed to the capture worker,
// stored and announced once the worker answered, and always ended by
// putting the frame back on the area the recorder holds.
#include <chrono>
#include <limits>
#include <thread>

#include "vexlo/platform/pointer_probe.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/recording_session/region_change.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/recording_session/recording_session_states.h"

namespace vexlo::recording_session {
namespace {

// How long a commit waits for the capture worker's answer before the change is refused.
constexpr auto kCommitWait = std::chrono::seconds(3);
// Upper bound on one drag. Reaching it cancels the gesture without a commit.
constexpr auto kGestureLimit = std::chrono::seconds(120);
// Pause between two cursor readings, which gives about 60 passes a second.
constexpr auto kGesturePass = std::chrono::milliseconds(16);

Error refused(std::string text) { return make_error("RECORDING_REGION", std::move(text)); }

// Two handle sets belong to the same recording when they share one control object. The pointers
// are compared, not the contents.
bool same_recording(const recording::RecordingHandles& a, const recording::RecordingHandles& b) {
  return a.control == b.control;
}

// One change in progress; its end refreshes the frame and clears the
// pending mark, on every path.
class RegionChange {
 public:
  // Built only by begin_change, after area_change_pending has been set. From here on this object
  // owns clearing that mark and releasing the admission.
  RegionChange(commands::App& app, RecordingSessionStates& recording_states, std::shared_ptr<VideoRecordingState> state,
               RecordingRegion initial, MonitorGeometry monitor, recording::RecordingHandles handles,
               CountdownCallbackAdmission admission)
      : app_(app),
        recording_states_(recording_states),
        state_(std::move(state)),
        initial_(initial),
        monitor_(monitor),
        handles_(std::move(handles)),
        admission_(std::move(admission)) {}
  ~RegionChange() {
    // Stays ok when there are no windows, so a missing frame does not count as a failed refresh.
    Status framed;
    if (auto windows = recording_windows(app_, recording_states_)) framed = windows->update_frame();
    {
      // The mark is cleared only after the frame is back in place, so a new change can't begin
      // while this one is still redrawing it. The lock is the one begin_change holds when it tests
      // and sets the mark.
      std::lock_guard lock(state_->region_change_lock);
      state_->area_change_pending = false;
    }
    admission_.release(!framed.ok());
  }
  RegionChange(const RegionChange&) = delete;
  RegionChange& operator=(const RegionChange&) = delete;

  const RecordingRegion& initial() const { return initial_; }
  const MonitorGeometry& monitor() const { return monitor_; }

  // Passes only while the phase is still Paused and the active recording is the one this change
  // began with. A resume, a stop or a newer recording makes it refuse.
  Status check_current() {
    const bool paused = state_->snapshot().phase == RecordingPhase::Paused;
    auto current = state_->active_handles();
    if (paused && current && same_recording(*current, handles_)) return {};
    return refused("Recording area gesture was superseded");
  }

  // Hands the new area to the capture worker, waits for its reply, then stores and announces the
  // area the worker applied, which is taken from the reply and not from next. The state is checked
  // before the request and again after the wait, since the recording may have moved on meanwhile.
  Status commit(const RecordingRegion& next) {
    VX_TRY(check_current());
    auto request = std::make_shared<recording::RecordingAreaUpdateRequest>(
        next, std::chrono::steady_clock::now() + kCommitWait);
    {
      recording::RecordingSessionControl& c = *handles_.control;
      // The request is queued under the same lock as the test, so a close or resume that takes
      // this lock can't slip in between. The conditions match those in begin_change and are
      // repeated because a drag may have lasted a while.
      std::lock_guard lock(c.lock);
      if (c.closed || handles_.stop->load() || !c.pause_start || c.resume_deadline || !handles_.pause->load())
        return refused("recording area can change only after pause is confirmed");
      c.area_requests.push_back(request);
    }
    auto reply = request->wait_reply(request->deadline());
    if (!reply) {
      // On a timeout the request gets a refusal as its answer and is then read once more. The code
      // below thus acts on the reply the request holds at that point, and not on the bare fact
      // that the wait ran out.
      request->answer(refused("recording area update timed out"));
      reply = request->wait_reply(request->deadline());
    }
    if (!reply || !reply->ok()) return reply ? reply->error() : refused("recording area update timed out");
    const RecordingRegion applied = **reply;
    VX_TRY(check_current());
    VideoRuntime copy;
    {
      std::lock_guard lock(state_->runtime_lock);
      // Checked again under runtime_lock, because the recording could change between check_current
      // and taking the lock, and the area must not be stored into another recording's runtime.
      auto current = state_->active_handles();
      if (!current || !same_recording(*current, handles_))
        return refused("Recording session changed before area acknowledgement");
      auto& rt = state_->runtime;
      if (!rt.region) return refused("recording region is missing");
      // The applied area must stay on the same monitor at the same scale, be no window capture,
      // and have even sides of at least 16. For example 640 by 360 passes, while 641 by 360 or 14
      // by 360 is refused.
      if (rt.region->window || rt.phase != RecordingPhase::Paused || rt.resumePending || applied.window ||
          applied.screenNumber != rt.region->screenNumber || applied.scaleFactor != rt.region->scaleFactor ||
          applied.width < 16 || applied.height < 16 || applied.width % 2 || applied.height % 2)
        return refused("recording region can change only during a confirmed pause on its original monitor");
      rt.region = applied;
      // The copy is made under the lock and emitted after it is released, so listeners are not
      // called with runtime_lock held.
      copy = publish_video_runtime(rt);
    }
    if (auto windows = recording_windows(app_, recording_states_)) VX_TRY(windows->update_frame());
    app_.emit(kVideoRuntimeChanged, video_runtime_value(copy));
    return {};
  }

 private:
  commands::App& app_;
  RecordingSessionStates& recording_states_;
  std::shared_ptr<VideoRecordingState> state_;
  RecordingRegion initial_;
  MonitorGeometry monitor_;
  recording::RecordingHandles handles_;
  CountdownCallbackAdmission admission_;
};

// Admits one change at a time, from the frame window only, and copies the region and handles it
// will work on. Locks are taken in the order region change, runtime, control; other code that
// nests them must keep that order. Every refusal comes before the pending mark is set, so a
// refused start leaves nothing to undo.
Result<std::unique_ptr<RegionChange>> begin_change(commands::App& app, RecordingSessionStates& recording_states, const commands::Window& caller) {
  if (caller.label != "recording-frame") return refused("Only the paused recording frame can change its area");
  auto state = recording_states.video_recording;
  if (!state) return refused("Pause recording before changing its area");
  // Held until the mark is set, so of two callers arriving together only one can find it clear.
  std::unique_lock start(state->region_change_lock);
  if (state->area_change_pending) return refused("A recording area change is already pending");
  RecordingRegion region;
  recording::RecordingHandles handles;
  {
    std::lock_guard lock(state->runtime_lock);
    const VideoRuntime rt = publish_video_runtime(state->runtime);
    if (rt.phase != RecordingPhase::Paused || !rt.regionEditable)
      return refused("Pause recording before changing its area");
    auto current = state->active_handles();
    bool confirmed = false;
    if (current) {
      recording::RecordingSessionControl& c = *current->control;
      std::lock_guard control(c.lock);
      // The Paused phase alone is not enough: the pause must have begun in the recorder, with no
      // resume scheduled and no stop or close under way.
      confirmed = current->pause->load() && c.pause_start && !c.resume_deadline && !current->stop->load() && !c.closed;
    }
    if (!confirmed) return refused("Recording pause is not confirmed");
    if (!rt.region) return refused("Recording area is missing");
    region = *rt.region;
    handles = *current;
  }
  auto windows = recording_windows(app, recording_states);
  const std::vector<ChromeMonitor> monitors = windows ? windows->monitors() : std::vector<ChromeMonitor>{};
  // screenNumber is used as an index into the monitor list. Without windows the list is empty, so
  // every region is refused here.
  if (region.screenNumber >= monitors.size()) return refused("Recording monitor is missing");
  const ChromeMonitor& m = monitors[region.screenNumber];
  const MonitorGeometry monitor{region.screenNumber, m.x, m.y, m.width, m.height, static_cast<float>(m.scale)};
  // A move by zero changes nothing but runs all the checks, so a region that no longer fits its
  // monitor is refused before the change begins.
  VX_TRY(apply_recording_region_delta(region, monitor, RecordingRegionHandle::Move, 0, 0));
  VX_ASSIGN_OR_RETURN(CountdownCallbackAdmission admission, admit_countdown_callback(state->supervisor));
  state->area_change_pending = true;
  start.unlock();
  return std::make_unique<RegionChange>(app, recording_states, state, region, monitor, handles, std::move(admission));
}

// Widens before subtracting, so the difference itself can't overflow, then caps it to the 32-bit
// range. 2000000000 minus -2000000000 gives 4000000000, which becomes 2147483647.
std::int64_t saturating_difference(int a, int b) {
  const std::int64_t d = static_cast<std::int64_t>(a) - b;
  return std::clamp<std::int64_t>(d, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

}  // namespace

Status nudge_recording_region(commands::App& app, RecordingSessionStates& recording_states, const commands::Window& caller, std::string_view edge,
                              std::int32_t dx, std::int32_t dy) {
  VX_ASSIGN_OR_RETURN(const RecordingRegionHandle handle, parse_recording_region_handle(edge));
  // A nudge moves at most 40 on each axis and must move on at least one. The test runs before
  // begin_change, so a bad request never marks a change as pending.
  if (dx < -40 || dx > 40 || dy < -40 || dy > 40 || (dx == 0 && dy == 0))
    return refused("Invalid recording region nudge");
  VX_ASSIGN_OR_RETURN(auto change, begin_change(app, recording_states, caller));
  VX_ASSIGN_OR_RETURN(const RecordingRegion next,
                      apply_recording_region_delta(change->initial(), change->monitor(), handle, dx, dy));
  // A nudge against the monitor edge can be clamped back to the starting area. That counts as
  // success, and the worker is not asked.
  if (same_region(next, change->initial())) return {};
  return change->commit(next);
}

Status start_recording_region_gesture(commands::App& app, RecordingSessionStates& recording_states, const commands::Window& caller, std::string_view edge) {
  VX_ASSIGN_OR_RETURN(const RecordingRegionHandle handle, parse_recording_region_handle(edge));
  VX_ASSIGN_OR_RETURN(auto change, begin_change(app, recording_states, caller));
  auto probe = platform::open_pointer_probe();
  auto anchor = probe ? probe->cursor() : std::nullopt;
  if (!anchor) return refused("Cursor position unavailable");
  auto windows = recording_windows(app, recording_states);
  const auto deadline = std::chrono::steady_clock::now() + kGestureLimit;
  RecordingRegion shown = change->initial();
  for (;;) {
    VX_TRY(change->check_current());
    // Returning without a commit cancels the drag. The destructor of change then puts the frame
    // back on the recorder's area.
    if (std::chrono::steady_clock::now() >= deadline || probe->escape_down()) return {};
    auto at = probe->cursor();
    if (!at) return refused("Cursor position unavailable");
    // Each pass measures from the first cursor position and the initial area, not from the last
    // shape, so clamping does not add up. With the anchor at 100, readings of 130 and then 120
    // give offsets of 30 and 20.
    VX_ASSIGN_OR_RETURN(const RecordingRegion candidate,
                        apply_recording_region_delta(change->initial(), change->monitor(), handle,
                                                     saturating_difference(at->first, anchor->first),
                                                     saturating_difference(at->second, anchor->second)));
    if (!same_region(candidate, shown)) {
      if (windows) VX_TRY(windows->shape_frame(candidate, true));
      shown = candidate;
    }
    // The button is tested after the frame has been reshaped, so the cursor position read in the
    // pass that sees the release still counts.
    if (probe->primary_button_down()) {
      std::this_thread::sleep_for(kGesturePass);
      continue;
    }
    if (same_region(shown, change->initial())) return {};
    return change->commit(shown);
  }
}

}  // namespace vexlo::recording_session
