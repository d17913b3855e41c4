#include "preview_sources.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_route_records.h"

namespace vexlo::nle::export_render {

namespace {

// The file of an asset whose pictures or sound are decoded from one: a
// text has none, and a caption's cues come as the page's pictures.
std::optional<std::string> asset_file(const json::Value& document, const std::string& asset_id) {
  const json::Value* value = lenient_asset_value(document, asset_id);
  if (value == nullptr) return std::nullopt;
  Asset asset = lenient_route_asset(*value);
  const std::string& kind = asset.kind;
  if (kind != "video" && kind != "image" && kind != "audio" && kind != "webcam") return std::nullopt;
  return std::move(asset.path);
}

}  // namespace

std::optional<std::string> missing_preview_source(const json::Value& document) {
  std::set<std::string> looked;
  for (const auto& [key, track] : lenient_tracks_by_key(document)) {
    if (track.clips == nullptr) continue;
    for (const json::Value& clip : *track.clips) {
      const std::optional<std::string> asset = lenient_clip_asset_id(clip);
      if (!asset || !looked.insert(*asset).second) continue;
      const std::optional<std::string> file = asset_file(document, *asset);
      std::error_code ec;
      if (file && !file->empty() && !std::filesystem::exists(*file, ec) && !ec) return *file;
    }
  }
  return std::nullopt;
}

}  // namespace vexlo::nle::export_render
