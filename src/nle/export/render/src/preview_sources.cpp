#include "preview_sources.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "json_read.h"

namespace vexlo::nle::export_render {

using namespace jsonread;

namespace {

// The file of an asset whose pictures or sound are decoded from one: a
// text has none, and a caption's cues come as the page's pictures.
const std::string* asset_file(const json::Value& document, const std::string& asset_id) {
  const json::Value* asset = member(member(&document, "assets"), asset_id);
  const std::string* kind = as_text(member(asset, "kind"));
  if (kind == nullptr || (*kind != "video" && *kind != "image" && *kind != "audio" && *kind != "webcam")) return nullptr;
  return as_text(member(member(asset, "location"), "path"));
}

}  // namespace

std::optional<std::string> missing_preview_source(const json::Value& document) {
  std::set<std::string> looked;
  const json::Value* tracks = member(&document, "tracks");
  if (tracks == nullptr || !tracks->is_object()) return std::nullopt;
  for (const auto& [id, track] : tracks->items())
    for (const json::Value& clip : array_or_empty(member(&track, "clips"))) {
      const std::string* asset = as_text(member(&clip, "assetId"));
      if (asset == nullptr || !looked.insert(*asset).second) continue;
      const std::string* file = asset_file(document, *asset);
      std::error_code ec;
      if (file != nullptr && !file->empty() && !std::filesystem::exists(*file, ec) && !ec) return *file;
    }
  return std::nullopt;
}

}  // namespace vexlo::nle::export_render
