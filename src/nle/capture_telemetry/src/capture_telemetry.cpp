/*
 * Finds the telemetry files that a document's clips refer to and loads them into a map keyed by
 * asset id. For each clip the loader picks an asset id, turns it into a file path through the
 * document's assets, then reads and parses that file within the size limit. A clip that leads to
 * no id, path or examinable file is skipped, while a read or parse failure ends the whole load.
 */
#include "vexlo/nle/capture_telemetry/capture_telemetry.h"

#include <filesystem>
#include <system_error>

#include "vexlo/core/bounded_read.h"
#include "vexlo/nle/document/json_members.h"

namespace vexlo::nle::capture_telemetry {
namespace {

using detail::member;

// contains is asked first because at throws when the path leads nowhere.
const json::Value* pointer(const json::Value& value, const char* path) {
  const json::Value::json_pointer at(path);
  return value.contains(at) ? &value.at(at) : nullptr;
}

// Takes null, so the result of a lookup can be passed in unchecked.
std::optional<std::string> text_at(const json::Value* value) {
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

Error telemetry_error(std::string message) { return make_error("NLE_CAPTURE_TELEMETRY", std::move(message)); }

// The file's path when the asset is a telemetry asset that names one.
std::optional<std::string> telemetry_file(const json::Value& document, const std::string& id) {
  const json::Value* assets = member(document, "assets");
  const json::Value* asset = assets ? member(*assets, id) : nullptr;
  if (!asset) return std::nullopt;
  const json::Value* kind = member(*asset, "kind");
  if (!kind || !kind->is_string() || kind->get_ref<const std::string&>() != "telemetry") return std::nullopt;
  return text_at(pointer(*asset, "/location/path"));
}

// Nothing when the file cannot be examined: the export goes on without it.
Result<std::optional<TelemetryData>> read_telemetry_file(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::optional<TelemetryData>();
  if (size > kCaptureTelemetryLimit) return telemetry_error(kCaptureTelemetryTooLarge);
  // The size was looked at first; the bounded read also stops a file that
  // grew since, so no more than the limit is ever held.
  auto text = fs::read_file_bounded(path, kCaptureTelemetryLimit);
  if (!text.ok()) {
    // A file that outgrew the limit after the size check gets the same message as one that was too
    // large from the start.
    if (text.error().code == fs::kFileTooLarge) return telemetry_error(kCaptureTelemetryTooLarge);
    return telemetry_error("Read capture telemetry: " + text.error().message);
  }
  auto parsed = parse_telemetry_data(*text);
  if (!parsed.ok()) return telemetry_error("Parse capture telemetry: " + parsed.error().message);
  return std::optional<TelemetryData>(std::move(*parsed));
}

}  // namespace

std::optional<std::string> clip_capture_telemetry_asset_id(const json::Value& document, const json::Value& clip) {
  if (auto asset_id = text_at(member(clip, "assetId"))) {
    const json::Value* assets = member(document, "assets");
    const json::Value* asset = assets ? member(*assets, *asset_id) : nullptr;
    if (asset)
      if (auto id = text_at(member(*asset, "captureTelemetryAssetId"))) return id;
  }
  // Also reached when the clip's asset is missing or names no telemetry, so an effect can still
  // supply the id.
  const json::Value* effects = member(clip, "effects");
  if (!effects || !effects->is_array()) return std::nullopt;
  for (const json::Value& effect : *effects)
    if (auto id = text_at(pointer(effect, "/parameters/telemetryAssetId"))) return id;
  return std::nullopt;
}

Result<CaptureTelemetryMap> load_capture_telemetry(const json::Value& document) {
  CaptureTelemetryMap map;
  const json::Value* tracks = member(document, "tracks");
  if (!tracks || !tracks->is_object()) return map;
  for (const auto& [track_id, track] : tracks->items()) {
    const json::Value* clips = member(track, "clips");
    if (!clips || !clips->is_array()) continue;
    for (const json::Value& clip : *clips) {
      std::optional<std::string> id = clip_capture_telemetry_asset_id(document, clip);
      // When two clips name the same asset, the first fills the map and the second stops here. An
      // id whose file could not be examined is not in the map, so the next clip naming it examines
      // the file again.
      if (!id || map.contains(*id)) continue;
      std::optional<std::string> path = telemetry_file(document, *id);
      if (!path) continue;
      VX_ASSIGN_OR_RETURN(std::optional<TelemetryData> data, read_telemetry_file(*path));
      if (data) map.emplace(*id, std::move(*data));
    }
  }
  return map;
}

Result<Document> document_from_value(const json::Value& document) {
  VX_ASSIGN_OR_RETURN(Document typed, read_document(document));
  // Loaded from the raw value and assigned over the field, not merged, so even an empty map
  // replaces what read_document put there.
  VX_ASSIGN_OR_RETURN(CaptureTelemetryMap telemetry, load_capture_telemetry(document));
  typed.captureTelemetry = std::move(telemetry);
  return typed;
}

}  // namespace vexlo::nle::capture_telemetry
