// The edit settings record: one field table for its reader and its writer.
#include "vexlo/presentation/edit_settings.h"

#include <cmath>

namespace vexlo::presentation {

std::string default_aspect_ratio() { return "16:9"; }
std::string default_click_effect() { return "ring"; }
std::string default_motion_preset() { return "focused"; }
std::string default_webcam_position() { return "bottom-right"; }
std::string default_captions_animation() { return "fade"; }
std::string default_captions_background() { return "#202326"; }
std::string default_auto() { return "auto"; }

namespace {

// The reader, the writer and the key lookup below all walk this one table, so a member left out
// here is neither read nor written. The generic parameter s lets the same list serve a constant
// record when writing and a mutable one when reading.
constexpr auto kEditFields = [](auto& s, auto&& field) {
  using json::Absent;
  // Absent::Fails is chosen field by field. Adding or dropping it changes how the reader treats a
  // stored record that lacks the key, so a new field needs a deliberate choice here.
  field("trimStartMs", s.trimStartMs, Absent::Fails);
  field("trimEndMs", s.trimEndMs, Absent::Fails);
  field("aspectRatio", s.aspectRatio);
  field("cursorStyle", s.cursorStyle, Absent::Fails);
  field("showCursor", s.showCursor);
  field("cursorMagnify", s.cursorMagnify);
  field("cursorScale", s.cursorScale);
  field("cursorSmoothing", s.cursorSmoothing);
  field("cursorMotionBlur", s.cursorMotionBlur);
  field("showClicks", s.showClicks, Absent::Fails);
  field("clickColor", s.clickColor, Absent::Fails);
  field("clickEffect", s.clickEffect);
  field("clickBounce", s.clickBounce);
  field("clickBounceSpeed", s.clickBounceSpeed);
  field("cursorSway", s.cursorSway);
  field("backgroundEnabled", s.backgroundEnabled);
  field("backgroundKind", s.backgroundKind, Absent::Fails);
  field("backgroundValue", s.backgroundValue, Absent::Fails);
  field("backgroundBlur", s.backgroundBlur);
  field("cornerRadius", s.cornerRadius, Absent::Fails);
  field("frameShadow", s.frameShadow);
  field("padding", s.padding, Absent::Fails);
  field("cropLeft", s.cropLeft);
  field("cropTop", s.cropTop);
  field("cropRight", s.cropRight);
  field("cropBottom", s.cropBottom);
  field("autoZoomEnabled", s.autoZoomEnabled);
  // read_json does not call zoom_regions_out_of_range; the limits on these regions are a separate
  // check that also needs the recording's duration.
  field("zoomRegions", s.zoomRegions);
  field("autoApplyFreshZooms", s.autoApplyFreshZooms);
  field("connectZooms", s.connectZooms);
  field("motionPreset", s.motionPreset);
  field("autoZoomScale", s.autoZoomScale);
  field("followCursor", s.followCursor);
  field("webcamEnabled", s.webcamEnabled);
  field("webcamReactToZoom", s.webcamReactToZoom);
  field("webcamPath", s.webcamPath);
  field("webcamSize", s.webcamSize);
  field("webcamPosition", s.webcamPosition);
  field("webcamCustomPosition", s.webcamCustomPosition);
  field("webcamX", s.webcamX);
  field("webcamY", s.webcamY);
  field("webcamMirror", s.webcamMirror);
  field("webcamMargin", s.webcamMargin);
  field("webcamRadius", s.webcamRadius);
  field("webcamShadow", s.webcamShadow);
  field("webcamCropLeft", s.webcamCropLeft);
  field("webcamCropTop", s.webcamCropTop);
  field("webcamCropRight", s.webcamCropRight);
  field("webcamCropBottom", s.webcamCropBottom);
  field("captionsEnabled", s.captionsEnabled);
  field("captionsPath", s.captionsPath);
  field("captionsModelPath", s.captionsModelPath);
  field("captionsLanguage", s.captionsLanguage);
  field("captionsAnimation", s.captionsAnimation);
  field("captionsFontSize", s.captionsFontSize);
  field("captionsRows", s.captionsRows);
  field("captionsBottomOffset", s.captionsBottomOffset);
  field("captionsMaxWidth", s.captionsMaxWidth);
  field("captionsBoxRadius", s.captionsBoxRadius);
  field("captionsBackgroundOpacity", s.captionsBackgroundOpacity);
  field("captionsColor", s.captionsColor);
  field("captionsBackground", s.captionsBackground);
  field("playbackVolume", s.playbackVolume);
  field("audioMuted", s.audioMuted);
};

// Both ends are included; NaN and the infinities are outside any range.
bool in(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

// Looks the key up in the same table as the reader, so the two cannot disagree about which names
// exist.
std::optional<std::size_t> presentation_edit_settings_field_from_str(std::string_view key) {
  return json::field_position<PresentationEditSettings>(kEditFields, key);
}

// Starts from a fresh record, so nothing that out held before can show through where the input has
// no value. The old contents are gone even when reading fails.
Status read_json(const json::Node& node, PresentationEditSettings& out) {
  out = PresentationEditSettings{};
  return json::read_record("PresentationEditSettings", node, out, kEditFields);
}

void write_json(const PresentationEditSettings& r, json::Writer& w) { json::write_record(r, w, kEditFields); }

// True means the list must be refused; an empty list passes. Each region is judged alone, so
// neither overlaps nor the order of the regions are looked at.
bool zoom_regions_out_of_range(std::uint64_t durationMs, const std::vector<AutoZoomSegment>& regions) {
  if (regions.size() > 256) return true;
  for (const AutoZoomSegment& r : regions) {
    // The first test guards the subtraction in the last one, which is unsigned and would wrap if
    // the end came before the start. A region from 1000 to 1099 lasts 99 ms and is refused; one
    // from 1000 to 1100 is long enough, provided the recording lasts at least 1100 ms.
    if (r.endMs <= r.startMs || r.endMs > durationMs || r.endMs - r.startMs < 100) return true;
    // The centre is a fraction of the frame on each axis, and the scale runs from 1 to 3
    // inclusive.
    if (!in(r.centerX, 0, 1) || !in(r.centerY, 0, 1) || !in(r.scale, 1, 3)) return true;
    // The match is exact, including case; "auto" is the value that segment_of writes.
    if (r.mode != "manual" && r.mode != "auto") return true;
  }
  return false;
}

}  // namespace vexlo::presentation
