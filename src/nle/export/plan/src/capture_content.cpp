#include "vexlo/nle/export/plan/capture_content.h"

#include <filesystem>
#include <system_error>

#include "vexlo/core/bounded_read.h"
#include "vexlo/nle/document/json_members.h"

namespace vexlo::nle {
namespace {

using detail::member;

const json::Value* pointer(const json::Value& value, const char* path) {
  const json::Value::json_pointer at(path);
  return value.contains(at) ? &value.at(at) : nullptr;
}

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
    if (text.error().code == fs::kFileTooLarge) return telemetry_error(kCaptureTelemetryTooLarge);
    return telemetry_error("Read capture telemetry: " + text.error().message);
  }
  auto parsed = parse_telemetry_data(*text);
  if (!parsed.ok()) return telemetry_error("Parse capture telemetry: " + parsed.error().message);
  return std::optional<TelemetryData>(std::move(*parsed));
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> clip_capture_telemetry_asset_id(const json::Value& document, const json::Value& clip) {
  if (auto asset_id = text_at(member(clip, "assetId"))) {
    const json::Value* assets = member(document, "assets");
    const json::Value* asset = assets ? member(*assets, *asset_id) : nullptr;
    if (asset)
      if (auto id = text_at(member(*asset, "captureTelemetryAssetId"))) return id;
  }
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
  VX_ASSIGN_OR_RETURN(CaptureTelemetryMap telemetry, load_capture_telemetry(document));
  typed.captureTelemetry = std::move(telemetry);
  return typed;
}

CaptureContentRect clip_capture_content_rect(const json::Value& clip) {
  const CaptureContentRect whole{0, 0, 1, 1};
  const json::Value* content = member(clip, "_captureContent");
  if (!content) return whole;
  CaptureContentRect rect;
  if (!read_json(json::node_from_value(*content), rect).ok()) return whole;
  return rect;
}

std::string zoompan_time_expr(std::string_view expr) {
  return replace_all(replace_all(std::string(expr), "lt(t,", "lt(in_time,"), "(t-", "(in_time-");
}

std::string clamped_zoom_window_expr(std::string_view centre, std::string_view extent, std::string_view zoom_centre,
                                     std::string_view input_size) {
  return fill("(st(0,{});st(1,({})/2*(1-1/zoom));clip({},ld(0)-ld(1),ld(0)+ld(1))-ld(0)/zoom)*{}",
              {zoompan_time_expr(centre), zoompan_time_expr(extent), zoompan_time_expr(zoom_centre), input_size});
}

std::string build_content_zoompan_filter(const ContentRectExprs& rect, std::string_view zoom,
                                         std::string_view center_x, std::string_view center_y, std::uint64_t width,
                                         std::uint64_t height, std::string_view fps, std::string_view offset,
                                         bool content_relative) {
  const std::string z = zoompan_time_expr(zoom);
  const std::string cx = zoompan_time_expr(center_x);
  const std::string cy = zoompan_time_expr(center_y);
  std::string x;
  std::string y;
  if (content_relative) {
    constexpr std::string_view kX = "clip((({})-({}))/({})+0.5-1/(2*zoom),0,1-1/zoom)*iw";
    constexpr std::string_view kY = "clip((({})-({}))/({})+0.5-1/(2*zoom),0,1-1/zoom)*ih";
    x = fill(kX, {cx, rect.centerX, rect.width});
    y = fill(kY, {cy, rect.centerY, rect.height});
  } else {
    x = clamped_zoom_window_expr(rect.centerX, rect.width, cx, "iw");
    y = clamped_zoom_window_expr(rect.centerY, rect.height, cy, "ih");
  }
  return fill("zoompan=z='{}':x='{}':y='{}':d=1:s={}x{}:fps={},setpts=PTS-STARTPTS+{}/TB",
              {z, x, y, std::to_string(width), std::to_string(height), fps, offset});
}

}  // namespace vexlo::nle
