#pragma once
// The presentation input sampler: a thread of its own that, about every
// millisecond while the recording is not in a confirmed pause, samples the
// pointer and the left button and follows the recording canvas, building the
// cursor samples, clicks and capture segments of the presentation.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vexlo/core/monotonic.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/document/capture_records.h"
#include "vexlo/platform/input_sampling.h"
#include "vexlo/recording/recording_handles.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::recording {

inline constexpr const char* kPresentationInputError = "PRESENTATION_INPUT";
// Samples closer than this (ms of media time) to the previous one are skipped.
inline constexpr std::uint64_t kCursorSampleSpacingMs = 4;

// Owned by the sampler thread while it runs; handed back whole at the join.
struct PresentationInputCapture {
  RecordingRegion starting_region;  // positions while no canvas was seen
  std::optional<std::uint64_t> last_sample_time;
  std::optional<RecordingCanvas> current_canvas;
  std::vector<nle::CaptureSegment> captureSegments;
  std::vector<nle::CursorSample> cursorSamples;
  std::vector<nle::ClickEvent> clicks;
  std::string motion_preset;
  std::uint16_t fps = 0;
  bool left_button_was_down = false;
  bool suppress_next_click = false;  // no click at the first sample of a segment
  bool auto_apply_zooms = true;
  bool connect_zooms = true;
};

PresentationInputCapture initial_presentation_input_capture(const RecordingRegion& region,
                                                            const settings::VideoSettings& settings);

// The media time now: zero before the recording starts, frozen at the pause
// start during a pause, the paused total left out.
std::chrono::nanoseconds session_media_time(const RecordingSessionControl& control, MonotonicTime now);

// A new canvas from media time `a`: samples and clicks from `a` on are
// dropped, a segment at `a` replaces one already there.
void begin_capture_segment(PresentationInputCapture& capture, const RecordingCanvas& canvas, std::uint64_t a,
                           platform::InputSamplingProbe& probe);
// One cursor sample (and click) at media time `t`.
void sample_cursor_input(PresentationInputCapture& capture, std::uint64_t t, platform::InputSamplingProbe& probe);

class PresentationInputSampler {
 public:
  PresentationInputSampler() = default;
  PresentationInputSampler(PresentationInputSampler&&) noexcept = default;
  PresentationInputSampler& operator=(PresentationInputSampler&&) = delete;
  ~PresentationInputSampler();  // stops and joins a sampler not finished

 private:
  friend Result<PresentationInputSampler> start_presentation_input_sampler(
      const RecordingRegion&, const settings::VideoSettings&, const RecordingHandles&,
      std::unique_ptr<platform::InputSamplingProbe>);
  friend Result<PresentationInputCapture> finish_presentation_input_sampler(PresentationInputSampler&);
  struct Outcome {
    PresentationInputCapture capture;
    bool panicked = false;
  };
  std::shared_ptr<std::atomic<bool>> stop_;
  std::unique_ptr<Outcome> outcome_;
  std::thread thread_;
};

// Starts the thread "vexlo-presentation-input" (the system shows its first
// 15 bytes). Without a probe one is opened on the desktop.
Result<PresentationInputSampler> start_presentation_input_sampler(
    const RecordingRegion& region, const settings::VideoSettings& settings, const RecordingHandles& handles,
    std::unique_ptr<platform::InputSamplingProbe> probe = nullptr);

// Stops the thread, waits for it and returns what it collected; at most once.
Result<PresentationInputCapture> finish_presentation_input_sampler(PresentationInputSampler& sampler);

}  // namespace vexlo::recording
