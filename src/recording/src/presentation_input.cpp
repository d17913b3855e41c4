// The presentation input sampler's thread and its two steps per pass.
#include "vexlo/recording/presentation_input.h"

#include <algorithm>
#include <limits>

#include "vexlo/platform/process_info.h"

namespace vexlo::recording {
namespace {

using namespace std::chrono;

Error input_error(std::string text) { return make_error(kPresentationInputError, std::move(text)); }

// Rounds down, and a negative duration counts as 0: 1,999,999 ns gives 1.
std::uint64_t whole_ms(nanoseconds d) {
  return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(d.count()) / 1'000'000;
}

float unit_clamp(float v) { return std::clamp(v, 0.0f, 1.0f); }

bool in_unit(float v) { return v >= 0.0f && v <= 1.0f; }

// An extent of 0 or less divides by 1 instead. An offset equal to the extent gives exactly 1,
// which in_unit still accepts, so the far edge counts as inside.
float fraction(std::int64_t offset, std::int64_t extent) {
  return static_cast<float>(offset) / static_cast<float>(extent < 2 ? 1 : extent);
}

// Each pass does both steps under the control lock, so the segment and the sample see the same
// canvas, revision and pause state. The lock is released before the sleep, or the recording's
// other threads would wait for it.
void run_sampler_loop(PresentationInputCapture& capture, const std::atomic<bool>& own_stop,
                      const std::atomic<bool>& recording_stop, RecordingSessionControl& control,
                      platform::InputSamplingProbe& probe) {
  bool seen_canvas = false;
  std::uint64_t seen_revision = 0;
  while (!own_stop.load() && !recording_stop.load()) {
    {
      std::lock_guard guard(control.lock);
      // The flag is needed beside the revision: a first canvas at revision 0 equals the initial
      // seen_revision and would otherwise start no segment.
      if (control.canvas && (!seen_canvas || control.area_revision != seen_revision)) {
        begin_capture_segment(capture, *control.canvas, control.area_change_ms, probe);
        seen_canvas = true;
        seen_revision = control.area_revision;
      }
      if (!control.pause_start && !control.closed) {
        // A sample is never stamped before the current area's start. With the area changed at 5000
        // ms and a media time of 4998, it gets 5000 and so belongs to the new segment.
        const std::uint64_t t = std::max(control.area_change_ms, whole_ms(session_media_time(control, monotonic_now())));
        sample_cursor_input(capture, t, probe);
      } else {
        // Presses during a pause are not the recording's: they must not
        // come back as a click at the first sample after the resume.
        capture.left_button_was_down = probe.left_button().down;
      }
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
}

}  // namespace

PresentationInputCapture initial_presentation_input_capture(const RecordingRegion& region,
                                                            const settings::VideoSettings& settings) {
  PresentationInputCapture capture;
  capture.starting_region = region;
  capture.motion_preset = settings.presentationMotionPreset;
  capture.fps = settings.fps;
  capture.auto_apply_zooms = settings.presentationAutoApplyZooms;
  capture.connect_zooms = settings.presentationConnectZooms;
  return capture;
}

// Time since the start without the pauses: started at 10 s, now 15 s, with 2 s paused in total,
// gives 3 s. While pause_start is set it takes the place of now, so the time stands still. Before
// the start, or when the pauses outweigh the elapsed time, the result is 0.
nanoseconds session_media_time(const RecordingSessionControl& control, MonotonicTime now) {
  if (!control.recording_start) return nanoseconds(0);
  const MonotonicTime end = control.pause_start ? *control.pause_start : now;
  if (end <= *control.recording_start) return nanoseconds(0);
  const nanoseconds elapsed = duration_cast<nanoseconds>(end - *control.recording_start);
  return elapsed > control.paused_total ? elapsed - control.paused_total : nanoseconds(0);
}

// Starts a segment at media time a, in milliseconds. A canvas equal to the current one changes
// nothing, so a new revision with the same placement does not split the recording.
void begin_capture_segment(PresentationInputCapture& capture, const RecordingCanvas& canvas, std::uint64_t a,
                           platform::InputSamplingProbe& probe) {
  if (capture.current_canvas && same_canvas(*capture.current_canvas, canvas)) return;
  capture.current_canvas = canvas;
  // Without the last time the spacing test is skipped, so the new area gets its first sample at
  // once.
  capture.last_sample_time.reset();
  capture.suppress_next_click = true;
  // Samples and clicks from a onwards were placed by the old canvas, yet would fall in the new
  // segment. With a at 500, one at 499 stays and one at 500 goes.
  if (a > 0) {
    std::erase_if(capture.cursorSamples, [a](const nle::CursorSample& s) { return s.timeMs >= a; });
    std::erase_if(capture.clicks, [a](const nle::ClickEvent& c) { return c.timeMs >= a; });
  }
  // A button already held when the area changes is not a new press in it.
  capture.left_button_was_down = probe.left_button().down;
  // A segment with the same start covered no time. Replacing it keeps one segment per start when
  // the area changes twice within a millisecond.
  if (!capture.captureSegments.empty() && capture.captureSegments.back().startMs == a)
    capture.captureSegments.pop_back();
  const RecordingRegion& r = canvas.region;
  capture.captureSegments.push_back({a, r.x, r.y, r.width, r.height, canvas.outputLeft, canvas.outputTop,
                                     canvas.outputWidth, canvas.outputHeight});
}

void sample_cursor_input(PresentationInputCapture& capture, std::uint64_t t, platform::InputSamplingProbe& probe) {
  if (capture.last_sample_time) {
    // The difference is unsigned, so a time behind the last sample is taken as 0 and skipped; a
    // plain subtraction would wrap to a huge gap and let it through.
    const std::uint64_t since = t > *capture.last_sample_time ? t - *capture.last_sample_time : 0;
    if (since < kCursorSampleSpacingMs) return;
  }
  // Set before the cursor is read, so a failed read also waits out the spacing before the next
  // try. That early return leaves the button state and the click suppression as they were.
  capture.last_sample_time = t;
  const auto cursor = probe.cursor();
  if (!cursor) return;

  const RecordingRegion& region = capture.current_canvas ? capture.current_canvas->region : capture.starting_region;
  std::int64_t left = region.x, top = region.y;
  std::int64_t right = left + region.width, bottom = top + region.height;
  bool found = true;
  // A window can move while it is recorded, so its frame is asked for at each sample. When there
  // is none, or it has no area, the region's own rectangle still gives a position, but the sample
  // is marked not visible.
  if (region.window) {
    found = false;
    if (auto frame = probe.window_frame(region.window_id); frame && frame->right > frame->left && frame->bottom > frame->top) {
      left = frame->left, top = frame->top, right = frame->right, bottom = frame->bottom;
      found = true;
    }
  }
  const float nx = fraction(cursor->first - left, right - left);
  const float ny = fraction(cursor->second - top, bottom - top);
  // Visibility is judged before any clamping; afterwards a cursor outside the area would sit on
  // its edge and pass for one inside.
  bool visible = in_unit(nx) && in_unit(ny);
  if (region.window)
    visible = visible && found && probe.window_at_point_is(region.window_id, cursor->first, cursor->second);

  float px = nx, py = ny;
  // Moves the position from the area to the whole canvas. For a 1920 wide canvas with the output
  // 1440 wide at left 240, a cursor a quarter of the way across gives (240 + 360) / 1920 = 0.3125.
  if (const auto& c = capture.current_canvas) {
    px = (static_cast<float>(c->outputLeft) + static_cast<float>(c->outputWidth) * unit_clamp(nx)) /
         static_cast<float>(std::max<std::uint32_t>(c->canvasWidth, 1));
    py = (static_cast<float>(c->outputTop) + static_cast<float>(c->outputHeight) * unit_clamp(ny)) /
         static_cast<float>(std::max<std::uint32_t>(c->canvasHeight, 1));
  }
  const float x = unit_clamp(px), y = unit_clamp(py);
  capture.cursorSamples.push_back({t, x, y, visible});

  const platform::LeftButtonState button = probe.left_button();
  // The first test catches a press already released between two samples, the second a button that
  // went down since the last one. Presses outside the visible area make no click.
  if (visible && !capture.suppress_next_click &&
      (button.pressed_since_last || (button.down && !capture.left_button_was_down)))
    capture.clicks.push_back({t, x, y, "left"});
  capture.suppress_next_click = false;
  capture.left_button_was_down = button.down;
}

// The joinable test comes first because a moved-from sampler has no stop flag left to set.
// Destroying a thread that is still joinable would end the process.
PresentationInputSampler::~PresentationInputSampler() {
  if (!thread_.joinable()) return;
  stop_->store(true);
  thread_.join();
}

Result<PresentationInputSampler> start_presentation_input_sampler(const RecordingRegion& region,
                                                                  const settings::VideoSettings& settings,
                                                                  const RecordingHandles& handles,
                                                                  std::unique_ptr<platform::InputSamplingProbe> probe) {
  if (!probe) {
    auto opened = platform::open_input_sampling_probe();
    if (!opened) return input_error("start presentation input sampler: " + opened.error().message);
    probe = std::move(opened).value();
  }
  PresentationInputSampler sampler;
  sampler.stop_ = std::make_shared<std::atomic<bool>>(false);
  sampler.outcome_ = std::make_unique<PresentationInputSampler::Outcome>();
  sampler.outcome_->capture = initial_presentation_input_capture(region, settings);
  try {
    // The thread keeps a plain pointer to the outcome. It stays valid when the sampler is moved,
    // since the outcome lives on the heap, and both the destructor and the finishing call join
    // before the outcome is freed.
    sampler.thread_ = std::thread([outcome = sampler.outcome_.get(), stop = sampler.stop_, recording_stop = handles.stop,
                                   control = handles.control, probe = std::shared_ptr(std::move(probe))] {
      platform::set_current_thread_name("vexlo-presentation-input");
      try {
        run_sampler_loop(outcome->capture, *stop, *recording_stop, *control, *probe);
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it is kept as a flag
        // and turned into an error after the join.
        outcome->panicked = true;
      }
    });
  } catch (const std::exception& e) {
    return input_error(std::string("start presentation input sampler: ") + e.what());
  }
  return sampler;
}

// The capture is read only after the join, when the thread can no longer write to it. A second
// call finds no joinable thread and gets an error.
Result<PresentationInputCapture> finish_presentation_input_sampler(PresentationInputSampler& sampler) {
  if (!sampler.thread_.joinable() || !sampler.outcome_) return input_error("presentation input sampler is finished");
  sampler.stop_->store(true);
  sampler.thread_.join();
  auto outcome = std::move(sampler.outcome_);
  if (outcome->panicked) return input_error("presentation input sampler panicked");
  return std::move(outcome->capture);
}

}  // namespace vexlo::recording
