// A change of the recorded area during a pause: the source re-aimed, the
// new area letterboxed into the unchanged output size, the current picture
// redrawn, the canvas published, or a refusal that changes nothing.
#include <cmath>

#include "worker_internal.h"

namespace vexlo::recording {

namespace {
Error area_refusal(std::string text) { return make_error(kRecordingControlError, std::move(text)); }

constexpr const char* kMustFit = "recording area must fit inside its original monitor with even dimensions";

// A new area is a screen area on the recording's monitor, even-sized and
// at least 16 pixels a side, with a usable scale; whether it lies inside
// that monitor's pixels the source answers when it grabs it.
std::optional<std::string> area_change_refusal(const RecordingRegion& current, const RecordingRegion& wanted) {
  if (current.window) return std::string("recording area cannot change for a window source");
  if (wanted.screenNumber != current.screenNumber) return std::string(kMustFit);
  const bool even = wanted.width >= 16 && wanted.height >= 16 && wanted.width % 2 == 0 && wanted.height % 2 == 0;
  const bool scaled = std::isfinite(wanted.scaleFactor) && wanted.scaleFactor > 0;
  if (wanted.window || !even || !scaled) return std::string(kMustFit);
  return std::nullopt;
}
}  // namespace

void apply_pending_area_changes(const RecordingHandles& handles, AreaChangeParts parts, std::uint64_t change_ms) {
  auto& c = *handles.control;
  std::lock_guard guard(c.lock);
  while (!c.area_requests.empty()) {
    const auto request = c.area_requests.front();
    c.area_requests.pop_front();
    if (!request->pending()) continue;  // its requester gave up
    const RecordingRegion& wanted = request->region();
    if (c.closed || handles.stop->load() || !handles.pause->load() || !c.pause_start) {
      request->answer(area_refusal("recording area can change only after pause is confirmed"));
      continue;
    }
    if (monotonic_now() > request->deadline()) {
      request->answer(area_refusal("recording area update timed out"));
      continue;
    }
    if (!c.canvas) {
      request->answer(area_refusal("recording canvas is not ready"));
      continue;
    }
    if (auto refusal = area_change_refusal(c.canvas->region, wanted)) {
      request->answer(area_refusal(std::move(*refusal)));
      continue;
    }
    const platform::FrameSourceTarget area{false, 0, wanted.x, wanted.y, wanted.width, wanted.height};
    auto picture = parts.source.grab_area(area);
    if (!picture) {
      request->answer(area_refusal(picture.error().message));
      continue;
    }
    const ConverterSetup previous = parts.setup;
    const RecordingCanvas canvas = fit_region_to_canvas(wanted, c.canvas->canvasWidth, c.canvas->canvasHeight);
    const ConverterSetup next{picture->width, picture->height,
                              platform::CropRect{0, 0, static_cast<std::int32_t>(picture->width),
                                                 static_cast<std::int32_t>(picture->height)},
                              platform::Placement{canvas.outputLeft, canvas.outputTop, canvas.outputWidth,
                                                  canvas.outputHeight}};
    auto restore = [&] { parts.converter.set_input(previous.width, previous.height, previous.crop, previous.placement); };
    parts.converter.set_input(next.width, next.height, next.crop, next.placement);
    auto sample = parts.converter.convert(*picture);
    if (!sample) {
      restore();
      request->answer(area_refusal("recording area conversion failed: " + sample.error().message));
      continue;
    }
    if (handles.stop->load() || !handles.pause->load()) {
      restore();
      request->answer(area_refusal("recording area update was cancelled"));
      continue;
    }
    parts.source.aim(area);
    parts.setup = next;
    parts.last_sample = std::make_shared<const platform::Nv12Frame>(std::move(sample).value());
    parts.last_raw = std::move(picture).value();
    c.canvas = canvas;
    ++c.area_revision;
    c.area_change_ms = change_ms;
    request->answer(wanted);
  }
}

}  // namespace vexlo::recording
