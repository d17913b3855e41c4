#include "preview_light.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "vexlo/nle/jobs/proxy_job.h"

namespace vexlo::nle::export_render {

using vexlo::nle::media_jobs::proxy_cache_path;

std::map<std::string, std::string> preview_light_copies(const json::Value& document, std::string_view package_root) {
  std::map<std::string, std::string> copies;
  if (package_root.empty() || !document.is_object() || !document.contains("assets") || !document["assets"].is_object())
    return copies;
  for (const auto& [id, asset] : document["assets"].items()) {
    if (!asset.is_object() || asset.value("kind", json::Value()) != "video") continue;
    const json::Value fingerprint = asset.value("fingerprint", json::Value());
    if (!fingerprint.is_object() || !fingerprint.value("partialSha256", json::Value()).is_string()) continue;
    auto proxy = proxy_cache_path(package_root, id, fingerprint["partialSha256"].get<std::string>(), "performance");
    if (!proxy.ok()) continue;
    std::error_code ec;
    // A proxy is renamed into place only once whole.
    if (std::filesystem::is_regular_file(proxy->path, ec)) copies.emplace(id, proxy->path);
  }
  return copies;
}

std::map<std::string, std::string> preview_alpha_sources(const json::Value& document) {
  std::map<std::string, std::string> sources;
  if (!document.is_object() || !document.contains("assets") || !document["assets"].is_object()) return sources;
  for (const auto& [id, asset] : document["assets"].items()) {
    if (!asset.is_object() || asset.value("kind", json::Value()) != "video") continue;
    const json::Value codec = asset.value("codec", json::Value());
    if (!codec.is_string()) continue;
    std::string name = codec.get<std::string>();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // A VP9 file's alpha is read by libvpx alone, which the light copy's
    // FFmpeg would not pick: such a file is still read whole.
    if (name != "prores") continue;
    const json::Value location = asset.value("location", json::Value());
    const json::Value file = location.is_object() ? location.value("path", json::Value()) : json::Value();
    if (file.is_string() && !file.get_ref<const std::string&>().empty()) sources.emplace(id, file.get<std::string>());
  }
  return sources;
}

void read_light_copies(CompositorExportPlan& plan, const std::map<std::string, std::string>& copies,
                       const std::map<std::string, std::string>& with_alpha) {
  const auto& listed = plan.sourceCodec ? with_alpha : copies;
  if (const auto found = listed.find(plan.primaryAssetId); found != listed.end()) {
    plan.primarySourcePath = found->second;
    plan.primaryLight = true;
  }
  for (CompositorExportPlan& segment : plan.segments) read_light_copies(segment, copies, with_alpha);
}

}  // namespace vexlo::nle::export_render
