// Presentation project files: the bounded read, the schema upgrade and the
// durable rewrite with new edit settings.
#include "vexlo/presentation/project_file.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/durable_write.h"

namespace vexlo::presentation {
namespace {

// Loads a project file into memory, upgrades old schemas there, and checks new edits before the
// file is rewritten. `apply_presentation_edits` runs the whole path: load, check against the
// recording's own duration, replace the edits, serialise and write. Every failure comes back
// through this one error code with a text that names the step or the broken rule, and
// `update_presentation_project` passes that text on.
Error project_error(std::string text) { return make_error(kPresentationProjectError, std::move(text)); }

bool one_of(const std::string& v, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (v == w) return true;
  return false;
}

// Both bounds are allowed; NaN and infinities are refused.
bool in(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Opposite sides must also leave some of the picture over: 0.45 with 0.40 passes, while 0.45 with
// 0.45 reaches 0.9 and is refused although each side alone is in range.
bool crops_fit(float left, float top, float right, float bottom) {
  for (float c : {left, top, right, bottom})
    if (!in(c, 0.0f, 0.45f)) return false;
  return left + right < 0.9f && top + bottom < 0.9f;
}

// Numeric limits are inclusive, so a `webcamSize` of 10 or 60 passes and 61 does not. The words
// must match exactly, case included.
bool appearance_fits(const PresentationEditSettings& e) {
  return one_of(e.aspectRatio, {"1:1", "4:3", "3:4", "16:9", "9:16", "native"}) && e.cursorSmoothing <= 100 &&
         e.cursorMotionBlur <= 30 && e.clickBounce <= 100 && e.clickBounceSpeed >= 50 && e.clickBounceSpeed <= 250 &&
         one_of(e.clickEffect, {"none", "ring", "ripple", "spotlight"}) && e.backgroundBlur <= 40 &&
         e.frameShadow <= 100 && e.webcamSize >= 10 && e.webcamSize <= 60 &&
         one_of(e.webcamPosition, {"center", "top-left", "top-center", "top-right", "center-left", "center-right",
                                   "bottom-left", "bottom-center", "bottom-right"}) &&
         in(e.webcamX, 0, 1) && in(e.webcamY, 0, 1) && e.webcamMargin <= 200 && e.webcamRadius <= 100 &&
         e.webcamShadow <= 100 &&
         crops_fit(e.webcamCropLeft, e.webcamCropTop, e.webcamCropRight, e.webcamCropBottom) &&
         e.captionsFontSize >= 18 && e.captionsFontSize <= 72 && e.captionsRows >= 1 && e.captionsRows <= 4 &&
         e.captionsBottomOffset <= 30 && e.captionsMaxWidth >= 30 && e.captionsMaxWidth <= 94 &&
         in(e.captionsBoxRadius, 0, 40) && e.captionsBackgroundOpacity <= 100 &&
         one_of(e.captionsLanguage, {"auto", "ru", "uk", "en"}) &&
         one_of(e.captionsAnimation, {"none", "fade", "pop", "slide"}) && in(e.playbackVolume, 0, 1);
}

bool near(float value, float target) {
  return std::fabs(value - target) < std::numeric_limits<float>::epsilon();
}

}  // namespace

void upgrade_presentation_project(PresentationProject& project) {
  // Replaces whatever zooms the file held with ones built from the recorded clicks and cursor
  // samples.
  project.autoZooms = build_auto_zoom_segments(project.clicks, project.cursorSamples, project.durationMs);
  PresentationEditSettings& e = project.edits;
  // Edits that already carry zoom regions keep all their values. Otherwise a setting moves only
  // when it equals the listed number: under "smooth" a `cursorSmoothing` of 84 becomes 67, under
  // any other preset 52 does, and a 60 stays 60 under both.
  if (!e.zoomRegions) {
    const bool smooth = e.motionPreset == "smooth";
    if (e.cursorSmoothing == (smooth ? 84 : 52)) e.cursorSmoothing = 67;
    if (e.cursorMotionBlur == 0) e.cursorMotionBlur = 6;
    if (e.clickBounce == 42) e.clickBounce = 35;
    if (near(e.autoZoomScale, smooth ? 1.5f : 1.8f)) e.autoZoomScale = 1.5f;
  }
  project.schemaVersion = kPresentationSchemaVersion;
}

Result<PresentationProject> load_presentation_project(const std::filesystem::path& path) {
  auto bytes = fs::read_file_bounded(path, kPresentationProjectLimitBytes);
  if (!bytes) return project_error("read presentation project: " + bytes.error().message);
  auto project = read_presentation_project(*bytes);
  if (!project) return project_error("parse presentation project: " + project.error().message);
  // The upgrade changes only the copy in memory, so an old file is upgraded again on each load
  // until a save writes the result.
  if (project->schemaVersion <= 2) upgrade_presentation_project(*project);
  return project;
}

// Returns the text of the first broken rule, or nullopt when the edits are acceptable, so the
// order of the checks decides which text the user gets.
std::optional<std::string> presentation_edits_refusal(const PresentationEditSettings& e, std::uint64_t durationMs) {
  // The start must lie strictly before the end, and the end may equal the duration: for a 10000 ms
  // recording 0 to 10000 passes, while 5000 to 5000 is refused.
  if (!(e.trimStartMs < e.trimEndMs && e.trimEndMs <= durationMs))
    return "presentation trim range is outside the recording";
  if (!in(e.cursorScale, 0.25f, 4.0f) || !one_of(e.cursorStyle, {"dot", "vexlo", "sleek", "system", "outline", "crosshair"}))
    return "cursor scale must be between 0.25 and 4";
  if (!one_of(e.backgroundKind, {"none", "color", "image", "video", "gradient"}))
    return "unsupported presentation background kind";
  if (e.cornerRadius > 100 || e.padding > 300) return "presentation canvas geometry is outside the supported range";
  if (!crops_fit(e.cropLeft, e.cropTop, e.cropRight, e.cropBottom))
    return "presentation crop is outside the supported range";
  if (!in(e.autoZoomScale, 1, 3)) return "auto zoom scale must be between 1 and 3";
  if (e.zoomRegions && zoom_regions_out_of_range(durationMs, *e.zoomRegions))
    return "presentation zoom regions are outside the supported range";
  if (!one_of(e.motionPreset, {"smooth", "focused"})) return "unsupported presentation motion preset";
  if (!appearance_fits(e)) return "presentation appearance settings are outside the supported range";
  return std::nullopt;
}

Result<AppliedPresentationEdits> apply_presentation_edits(const std::filesystem::path& path,
                                                          const PresentationEditSettings& edits) {
  VX_ASSIGN_OR_RETURN(PresentationProject project, load_presentation_project(path));
  // Checked before anything is written, so refused edits leave the file untouched.
  if (auto refusal = presentation_edits_refusal(edits, project.durationMs)) return project_error(std::move(*refusal));
  // The incoming edits replace the loaded ones whole, including any values the upgrade adjusted;
  // the rebuilt zooms and the new schema version remain and are saved with them.
  project.edits = edits;
  const std::string bytes = write_presentation_project_pretty(project);
  auto written = durable_write_checked_file(path, bytes);
  if (!written) return project_error("save presentation project: " + written.error().message);
  return AppliedPresentationEdits{std::move(project), std::move(written->published_path), std::move(written->receipt)};
}

}  // namespace vexlo::presentation
