/*
 * Finds the telemetry files that the clips of a JSON document refer to, loads them and attaches
 * them to the typed Document. The map is keyed by telemetry asset id, so a file shared by several
 * clips is loaded once. A reference that leads nowhere is passed over, but a file that is there
 * and cannot be read or parsed fails the whole document. The remaining functions give a capture's
 * content rectangle, from the clip or from telemetry.
 */
#include "vexlo/nle/export/capture_content.h"

#include <filesystem>
#include <system_error>

#include "json_access.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/export/export_inputs.h"

namespace vexlo::nle {
namespace {

using namespace plan_detail;

constexpr const char* kTooLarge = "Capture telemetry exceeds the 128 MiB safety limit";

// nullopt: the file cannot be examined and is passed over.
std::optional<Result<TelemetryData>> load_file(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  auto bytes = fs::read_file_bounded(path, kTelemetryFileLimitBytes);
  if (!bytes.ok()) {
    // Size gets a fixed text of its own, while other read errors carry the reader's message.
    if (bytes.error().code == fs::kFileTooLarge) return Result<TelemetryData>(plan_error(kTooLarge));
    return Result<TelemetryData>(plan_error(capture_telemetry_read_error(bytes.error().message)));
  }
  auto data = parse_telemetry_data(*bytes);
  if (!data.ok()) return Result<TelemetryData>(plan_error(capture_telemetry_parse_error(data.error().message)));
  return Result<TelemetryData>(std::move(*data));
}

}  // namespace

// The link on the clip's own asset wins; the effects are searched only without it, and the first
// one with a telemetry id decides.
std::optional<std::string> clip_capture_telemetry_id(const json::Value& document, const json::Value& clip) {
  if (const std::string* asset_id = text_member(clip, "assetId")) {
    const json::Value* asset = member(member(document, "assets"), *asset_id);
    if (const std::string* id = text(member(asset, "captureTelemetryAssetId"))) return *id;
  }
  const json::Value* effects = array_member(clip, "effects");
  if (effects == nullptr) return std::nullopt;
  for (const json::Value& effect : *effects) {
    if (const std::string* id = text(member(member(effect, "parameters"), "telemetryAssetId"))) return *id;
  }
  return std::nullopt;
}

Result<CaptureTelemetryMap> load_capture_telemetry(const json::Value& document) {
  CaptureTelemetryMap out;
  const json::Value* tracks = member(document, "tracks");
  if (tracks == nullptr || !tracks->is_object()) return out;
  for (const auto& [track_id, track] : tracks->items()) {
    const json::Value* clips = array_member(track, "clips");
    if (clips == nullptr) continue;
    for (const json::Value& clip : *clips) {
      const std::optional<std::string> id = clip_capture_telemetry_id(document, clip);
      // Only loaded ids are in the map, so one whose file was passed over is tried again at the
      // next clip that uses it.
      if (!id || out.contains(*id)) continue;
      const json::Value* asset = member(member(document, "assets"), *id);
      const std::string* path = text(member(member(asset, "location"), "path"));
      // An id that names an asset of another kind, or one with no path, is skipped without an
      // error.
      if (!text_is(member(asset, "kind"), "telemetry") || path == nullptr) continue;
      std::optional<Result<TelemetryData>> loaded = load_file(*path);
      if (!loaded) continue;
      if (!loaded->ok()) return loaded->error();
      out.emplace(*id, std::move(**loaded));
    }
  }
  return out;
}

// The telemetry ids are taken from the raw JSON, not from the typed document, which only receives
// the finished map.
Result<Document> document_from_value(const json::Value& document) {
  VX_ASSIGN_OR_RETURN(Document typed, read_document(document));
  VX_ASSIGN_OR_RETURN(CaptureTelemetryMap telemetry, load_capture_telemetry(document));
  typed.captureTelemetry = std::move(telemetry);
  return typed;
}

CaptureContentRect read_clip_capture_content(const json::Value& clip) {
  const json::Value* rect = member(clip, "_captureContent");
  const auto left = finite_number(member(rect, "left"));
  const auto top = finite_number(member(rect, "top"));
  const auto width = finite_number(member(rect, "width"));
  const auto height = finite_number(member(rect, "height"));
  // All four numbers are needed: if one is absent or not finite, the other three are dropped too
  // and the full unit rectangle is used.
  if (!left || !top || !width || !height) return CaptureContentRect{0, 0, 1, 1};
  return CaptureContentRect{*left, *top, *width, *height};
}

CaptureContentRect capture_content_rect_at(const TelemetryData& telemetry, std::int64_t source_us,
                                           std::uint32_t width, std::uint32_t height) {
  return capture_content_rect(telemetry, source_us, width, height);
}

}  // namespace vexlo::nle
