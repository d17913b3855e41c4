/*
 * Draws the recorded cursor and its click rings as timed subtitle events by sampling the sequence
 * at fixed steps. At each step the evaluated layers are visited in order; a layer's cursor or
 * click effect names a telemetry asset, which is loaded through a cache that lives for one call.
 * The evaluated state is projected from source picture to output pixels and written as shapes
 * lasting until the next step. An error in evaluating, loading or writing ends the whole pass.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "vexlo/nle/captions/style_values.h"
#include "telemetry_lines.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/nle/subtitles/ass_text.h"
#include "vexlo/nle/captions/caption_events.h"
#include "vexlo/nle/subtitles/cursor_drawing.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"
#include "vexlo/nle/document/cursor.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle::burned_subtitles::telemetry_lines {

using vexlo::nle::subtitles::AssWriter;
using vexlo::nle::subtitles::CursorDrawState;
using vexlo::nle::subtitles::OutputPoint;
using vexlo::nle::subtitles::ass_colour;
using vexlo::nle::subtitles::kTelemetryAssCode;
using vexlo::nle::subtitles::write_click_shape;
using vexlo::nle::subtitles::write_cursor_drawing;
using vexlo::nle::captions::asset_location_path;

namespace {

// The shortest step, a hundredth of a second, which is also the resolution of ASS event times.
constexpr std::int64_t kMinStepUs = 10000;

Error failure(std::string text) { return make_error(kTelemetryAssCode, std::move(text)); }

// The first effect of a kind wins and later ones are ignored. The pointer refers into `layer` and
// lives no longer than it.
const EvaluatedEffect* first_effect(const EvaluatedLayer& layer, std::string_view kind) {
  for (const EvaluatedEffect& e : layer.effects) {
    if (e.kind == kind) return &e;
  }
  return nullptr;
}

// One telemetry file per id and call, read (regular files only, never more
// than the limit) and parsed the first time a layer needs it.
class TelemetryCache {
 public:
  // Keeps a reference, so the document must outlive the cache.
  explicit TelemetryCache(const json::Value& document) : document_(document) {}

  // The returned pointer stays valid while later ids are added, because std::map never moves its
  // nodes; it ends with the cache. Failures are not remembered.
  Result<const TelemetryData*> get(const std::string& id) {
    if (auto it = cache_.find(id); it != cache_.end()) return &it->second;
    const std::string* path = asset_location_path(document_, id);
    if (path == nullptr) return failure("Telemetry asset " + id + " has no path");
    auto bytes = fs::read_file_bounded(*path, kTelemetryAssetLimitBytes);
    if (!bytes.ok()) {
      if (bytes.error().code == fs::kFileTooLarge) return failure(kTelemetryTooLarge);
      return failure("Read telemetry asset: " + bytes.error().message);
    }
    auto data = parse_telemetry_data(*bytes);
    if (!data.ok()) return failure("Parse telemetry asset: " + data.error().message);
    return &cache_.emplace(id, std::move(*data)).first->second;
  }

 private:
  const json::Value& document_;
  std::map<std::string, TelemetryData> cache_;
};

std::optional<std::uint32_t> size_member(const json::Value& asset, const char* key) {
  const auto it = asset.find(key);
  // A whole number held signed or unsigned; 1920.0 does not count.
  if (it == asset.end() || !it->is_number_integer()) return std::nullopt;
  // The stored signedness is checked first, since a huge unsigned value read as signed could turn
  // negative.
  if (it->is_number_unsigned() ? it->get<std::uint64_t>() > 4294967295ull
                               : (it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 4294967295ll)) {
    return std::nullopt;
  }
  const std::uint64_t v = it->is_number_unsigned() ? it->get<std::uint64_t>() : static_cast<std::uint64_t>(it->get<std::int64_t>());
  return static_cast<std::uint32_t>(v);
}

// The width and height of the layer's own asset record, when both are
// whole numbers that fit 32 bits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> asset_size(const json::Value& document, const std::string& id) {
  if (!document.is_object()) return std::nullopt;
  const auto assets = document.find("assets");
  if (assets == document.end() || !assets->is_object()) return std::nullopt;
  const auto asset = assets->find(id);
  if (asset == assets->end() || !asset->is_object()) return std::nullopt;
  const auto w = size_member(*asset, "width");
  const auto h = size_member(*asset, "height");
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

// One time slice with the output size in pixels, shared by all layers of a frame; the writer is
// borrowed.
struct LayerStep {
  AssWriter* writer;
  std::int64_t start;
  std::int64_t end;
  double width;
  double height;
};

// Success with nothing drawn is the normal answer for a layer that has no usable effect, telemetry
// id, picture size or cursor state. Errors come from loading the telemetry and from the writer.
Status draw_layer(const LayerStep& step, const EvaluatedLayer& layer, const json::Value& document,
                  TelemetryCache& cache) {
  const EvaluatedEffect* cursor = first_effect(layer, "cursor");
  const EvaluatedEffect* click = first_effect(layer, "click");
  // When both effects exist, the cursor's telemetry id is the one used; the click effect's id is
  // not a fallback, even if the cursor has no parameters.
  const EvaluatedEffect* source = cursor != nullptr ? cursor : click;
  if (source == nullptr || source->parameters.empty()) return {};
  const auto id = source->parameters.find("telemetryAssetId");
  if (id == source->parameters.end() || !id->second.is_string()) return {};
  // Loading comes before the size check, so an unreadable telemetry file fails the pass even when
  // the layer's asset has no usable size.
  VX_ASSIGN_OR_RETURN(const TelemetryData* telemetry, cache.get(id->second.get<std::string>()));
  const auto size = asset_size(document, layer.assetId);
  if (!size) return {};
  const ParameterMap no_cursor;
  // A cursor without a click effect neither rings nor presses at a click,
  // as the preview and the compositor read it: the person took the clicks
  // away.
  const ParameterMap clicks_off{{"clicksEnabled", json::Value(false)}};
  // Telemetry is looked up at the layer's source time, not the sequence time. A click effect alone
  // still gives rings, with an empty cursor parameter map.
  const std::optional<CursorEffectState> state =
      evaluate_cursor_effect(*telemetry, layer.sourceTimeUs, cursor != nullptr ? cursor->parameters : no_cursor,
                             click != nullptr ? click->parameters : clicks_off, size->first, size->second);
  if (!state) return {};
  const auto project = [&](double x, double y) {
    return project_telemetry_point(layer, size->first, size->second, x, y, step.width, step.height);
  };
  if (cursor != nullptr && state->visible) {
    // A position cropped out of the layer skips just this drawing; the rings below are projected
    // on their own.
    if (const auto p = project(state->position.first, state->position.second)) {
      const CursorDrawState draw{state->style, state->scale, state->rotation, state->motionBlur, state->velocity.first,
                                 state->velocity.second};
      VX_TRY(write_cursor_drawing(*step.writer, step.start, step.end, draw, OutputPoint{p->x, p->y}));
    }
  }
  // Rings do not depend on `visible`, so a hidden cursor can still show its clicks.
  for (const ClickRing& ring : state->rings) {
    const auto p = project(ring.x, ring.y);
    if (!p) continue;
    const std::string colour = ass_colour(json::Value(ring.color), "#71ad91");
    const OutputPoint at{p->x, p->y};
    // The three shapes share centre, colour and stroke width and differ in radius and opacity;
    // only the last, with the fill radius, passes true.
    VX_TRY(write_click_shape(*step.writer, step.start, step.end, at, colour, ring.primaryRadius, ring.primaryOpacity,
                             ring.strokeWidth, false));
    VX_TRY(write_click_shape(*step.writer, step.start, step.end, at, colour, ring.secondaryRadius,
                             ring.secondaryOpacity, ring.strokeWidth, false));
    VX_TRY(write_click_shape(*step.writer, step.start, step.end, at, colour, ring.fillRadius, ring.fillOpacity,
                             ring.strokeWidth, true));
  }
  return {};
}

}  // namespace

// `document_value` and `document` must describe the same project: frames are evaluated from the
// typed form, while asset paths and sizes are read from the JSON.
Status write_cursor_lines(AssWriter& writer, const json::Value& document_value, const Document& document,
                          std::string_view sequence_id, const Sequence& sequence) {
  // Avoids a division by zero for a frame rate with numerator 0.
  const std::uint64_t numerator = std::max<std::uint32_t>(sequence.frameRate.numerator, 1);
  // 30/1 gives 33333 µs, while 240/1 gives 4166 and is raised to 10000. The minimum also keeps the
  // step above zero, without which the loop below would never advance.
  const std::int64_t step = std::max<std::int64_t>(
      static_cast<std::int64_t>(1'000'000ull * sequence.frameRate.denominator / numerator), kMinStepUs);
  TelemetryCache cache(document_value);
  for (std::int64_t t = 0; t < sequence.durationUs;) {
    // The last step is cut at the sequence end: 100000 µs in steps of 33333 finishes with a slice
    // from 99999 to 100000. A duration of zero or less writes nothing.
    const std::int64_t end = std::min(saturating_add(t, step), sequence.durationUs);
    // The state at the start of the slice stands for all of it.
    auto frame = evaluate_sequence_frame(document, sequence_id, t, "export");
    if (!frame.ok()) return make_error(kTelemetryAssCode, frame.error().message);
    const LayerStep at{&writer, t, end, static_cast<double>(sequence.width), static_cast<double>(sequence.height)};
    for (const EvaluatedLayer& layer : frame->layers) VX_TRY(draw_layer(at, layer, document_value, cache));
    t = end;
  }
  return {};
}

}  // namespace vexlo::nle::burned_subtitles::telemetry_lines
