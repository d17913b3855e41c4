/*
 * Finds lighter or alpha-keeping files for a document's video assets and points an export plan at
 * them. Two lookups each build a map from asset id to path, one confirmed on disk and one taken
 * from the document alone. The last function rewrites the plan in place from such maps, matching
 * on the primary asset id.
 */
#include "preview_light.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/jobs/proxy_job.h"

namespace vexlo::nle::export_render {

using vexlo::nle::media_jobs::proxy_cache_path;

std::map<std::string, std::string> preview_light_copies(const json::Value& document, std::string_view package_root) {
  std::map<std::string, std::string> copies;
  if (package_root.empty()) return copies;
  for (const auto& [id, value] : lenient_assets_by_key(document)) {
    const LenientAssetFile asset = lenient_asset_file(*value);
    if (asset.kind != "video" || !asset.partialSha256) continue;
    // The path depends on the asset's partial hash, so an asset without one is skipped; a path
    // that cannot be formed skips only that asset.
    auto proxy = proxy_cache_path(package_root, id, *asset.partialSha256, "performance");
    if (!proxy.ok()) continue;
    // With an error code, a failed disk lookup counts as no proxy instead of throwing.
    std::error_code ec;
    // A proxy is renamed into place only once whole.
    if (std::filesystem::is_regular_file(proxy->path, ec)) copies.emplace(id, proxy->path);
  }
  return copies;
}

std::map<std::string, std::string> preview_alpha_sources(const json::Value& document) {
  std::map<std::string, std::string> sources;
  for (const auto& [id, value] : lenient_assets_by_key(document)) {
    const LenientAssetFile asset = lenient_asset_file(*value);
    if (asset.kind != "video" || !asset.media.codec) continue;
    std::string name = *asset.media.codec;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // A VP9 file's alpha is read by libvpx alone, which the light copy's
    // FFmpeg would not pick: such a file is still read whole.
    if (name != "prores") continue;
    if (asset.media.path && !asset.media.path->empty()) sources.emplace(id, *asset.media.path);
  }
  return sources;
}

void read_light_copies(CompositorExportPlan& plan, const std::map<std::string, std::string>& copies,
                       const std::map<std::string, std::string>& with_alpha) {
  // Chosen anew for each segment through the recursion. An asset missing from the chosen map keeps
  // its path, with no fallback to the other map.
  const auto& listed = plan.sourceCodec ? with_alpha : copies;
  if (const auto found = listed.find(plan.primaryAssetId); found != listed.end()) {
    plan.primarySourcePath = found->second;
    plan.primaryLight = true;
  }
  for (CompositorExportPlan& segment : plan.segments) read_light_copies(segment, copies, with_alpha);
}

}  // namespace vexlo::nle::export_render
