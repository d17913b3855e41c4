#pragma once
// The plan of one sequence on the exact export route: everything the worker
// needs to render it, built from the editor document before any decoder or
// encoder exists. Building it is also the route's admission: the first
// construct the route cannot reproduce exactly ends the build with one line
// that names it (the error's message; the code is kExportRouteRefused).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/captions/caption_raster.h"
#include "vexlo/nle/export/plan/source_filters.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle::export_render {

using vexlo::nle::captions::CaptionRaster;
using vexlo::nle::export_plan::ColorAdjustment;
using vexlo::nle::export_plan::SourceFilter;

inline constexpr const char* kExportRouteRefused = "D3D11_EXPORT_REFUSED";

// What in the document the route refused, as the refusal names it for the
// callers that tell a person why (`RefusalReasons`: the export dialog words
// its sentence from this name, never from the message).
enum class RefusedThing { Other, Transition, Text, Captions, Motion, Camera, Sound, Speed, Media, Layers, Size };
std::string_view refused_thing_code(RefusedThing thing);

Error route_refusal(std::string message, RefusedThing thing = RefusedThing::Other);
// The thing a refusal of this route names; Other for any other error.
RefusedThing refused_thing_of(const Error& error);

struct RgbaColor {
  float red = 0, green = 0, blue = 0, alpha = 1;  // 0..1, straight alpha
  bool operator==(const RgbaColor&) const = default;
};

struct GradientSpec {
  RgbaColor start;
  RgbaColor end;
  float angle = 0;  // radians
  bool operator==(const GradientSpec&) const = default;
};

struct ClipTiming {
  std::uint64_t startUs = 0;
  std::uint64_t durationUs = 1;
};

struct SourceAdmission {
  std::string codec;  // lower case
  std::uint32_t numerator = 1;
  std::uint32_t denominator = 1;
};

// A still image as the overlay and background passes load it.
struct StaticImageSource {
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The file content the project revision described; when known, the file
  // must still hold it when it is loaded.
  std::uint64_t byteLength = 0;
  std::string partialSha256;
  double blur = 0;  // a background's blur, 0..8
};

struct ImageOverlay {
  std::string clipId;
  StaticImageSource image;
  std::uint64_t startUs = 0;
  std::uint64_t durationUs = 0;
  std::uint64_t ordinal = 0;
};

// A webcam or background-video stream drawn beside the primary clip.
struct AuxiliarySource {
  std::string clipId;
  std::string assetId;
  std::string path;
  bool background = false;  // the sequence's background video, below the primary
  bool fromClip = true;     // a clip of the timeline stands for it
  std::uint64_t timelineStartUs = 0;
  std::uint64_t durationUs = 0;
  std::uint64_t sourceStartUs = 0;
  double rate = 1;
  bool loop = false;
  std::uint64_t loopPeriodUs = 0;
  std::uint32_t width = 0;  // the authored picture size decoding must give
  std::uint32_t height = 0;
};

// The mask video that cuts the person out of the recording.
struct PersonMattePlan {
  std::string path;
  double feather = 0;
  double choke = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool invert = false;
};

struct CursorTelemetry {
  std::string assetId;
  TelemetryData telemetry;
};

struct CompositorAudioInput {
  std::string path;
  double gainDb = 0;  // -96..24
  std::uint64_t sourceStartUs = 0;
  std::uint64_t timelineStartUs = 0;
  std::uint64_t durationUs = 0;
};

struct CompositorExportPlan {
  // Canvas and timing
  std::string sequenceId;
  std::uint32_t canvasWidth = 0;
  std::uint32_t canvasHeight = 0;
  std::uint64_t sequenceDurationUs = 0;
  RgbaColor backgroundColor{0, 0, 0, 1};
  std::map<std::string, float> blendModes;

  // Primary visual source
  std::string primaryClipId;
  std::string primaryAssetId;
  std::string primarySourcePath;
  // The path names a lighter copy of the source (the editor's proxy), read
  // at the authored size; the export itself always reads the source.
  bool primaryLight = false;
  std::uint32_t sourceWidth = 0;
  std::uint32_t sourceHeight = 0;
  std::uint64_t primaryStartUs = 0;
  std::uint64_t primaryDurationUs = 0;
  std::uint64_t primaryClipOrdinal = 0;
  bool primaryHasZoom = false;
  bool primaryHasAnimatedCrop = false;
  std::optional<SourceAdmission> sourceCodec;
  bool hasColorAdjustment = false;
  bool hasSourceFilters = false;
  std::vector<SourceFilter> sourceFilters;
  std::optional<ColorAdjustment> colorAdjustment;
  std::optional<std::pair<double, double>> webcamLayout;  // size percent, aspect ratio
  bool hasPersonMatte = false;
  std::optional<PersonMattePlan> personMatte;
  std::optional<StaticImageSource> staticImageBackground;

  // Other layers and media
  std::vector<AuxiliarySource> auxiliarySources;
  std::vector<ImageOverlay> imageOverlays;
  std::vector<CaptionRaster> captionRasters;  // drawn over the composed frame
  std::optional<CursorTelemetry> cursorTelemetry;
  std::vector<CompositorAudioInput> audioInputs;
  Document document;
  std::optional<Document> overlayDocument;
  std::vector<std::string> excludedClipIds;
  std::vector<CompositorExportPlan> segments;
};

// Admission: applies the sequence's presentation composition to a copy of
// the document, drops invisible clips, then builds the plan.
Result<CompositorExportPlan> resolve_compositor_export_plan(const json::Value& document, std::string_view sequence_id);
// The plan of a document that admission already prepared.
Result<CompositorExportPlan> build_export_plan(const json::Value& document, std::string_view sequence_id);

// Opacity 0 with no transitions and no webcam or transform effect.
bool clip_is_invisible(const json::Value& clip);

// Position of the clip id among the ids of every clip of the listed tracks,
// the last listed track first; 0 when absent.
std::uint64_t clip_ordinal(const json::Value& document, const json::Value& track_ids, std::string_view clip_id);

// The source time of an auxiliary source at a timeline time; none while it
// is inactive.
std::optional<std::uint64_t> auxiliary_source_time(const AuxiliarySource& source, std::uint64_t timeline_us);

}  // namespace vexlo::nle::export_render
