/*
 * Decides for a proxy job and an analysis job whether a result already on disk can be served again
 * or the source must be held for new work. Both paths try reuse first and publish its URLs through
 * the registry. When reuse falls through they withdraw those URLs, then take a hold on the source
 * and hand it to the caller.
 */
#include "vexlo/media/job_media_inputs.h"

#include <sys/stat.h>

#include <charconv>

#include "vexlo/media/generated_media.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/media_staging.h"

namespace vexlo::media {

// The id is the decimal number after the last slash, with one leading plus dropped: a URL ending
// in "/+42" releases entry 42. An ending such as "42x", or an empty one, leaves the registry
// untouched.
void release_media_url_entry(LocalMediaRegistry& registry, const MediaOwnerToken& token, std::string_view url) {
  std::string_view text = url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return;
  (void)registry.release_media_entry(token, id);
}

Result<ProxyInput> hold_proxy_input(LocalMediaRegistry& registry, const MediaOwnerToken& owner,
                                    std::string_view package_root, HeldMediaSource source,
                                    std::string_view proxy_path, const GrantStoreLoader& grants,
                                    const update_safety::UpdateSafety& safety, const VerifyEncodedOutput& verify) {
  VX_TRY(check_staged_source_unchanged(source));
  struct stat existing{};
  if (::lstat(std::string(proxy_path).c_str(), &existing) == 0) {
    VX_ASSIGN_OR_RETURN(MediaGrantStore store, grants());
    auto url = proxy_media_url(registry, owner, proxy_path, store);
    if (url.ok()) {
      if (verify(proxy_path).ok()) return ProxyInput(ProxyReuse{std::move(*url)});
      // A proxy that no longer passes is made again; its URL must not stay.
      release_media_url_entry(registry, owner, *url);
    }
  }
  VX_ASSIGN_OR_RETURN(HeldMediaInput input,
                      hold_immutable_media_input(package_root, std::move(source), registry, owner, safety));
  auto probe = prepare_held_input_for_child(input);
  if (!probe.ok()) {
    // No child has been started on the input yet, so the release may report the children as
    // confirmed ended. If the release itself fails, its error is returned in place of the probe's.
    VX_TRY(release_held_media_input(std::move(input), true));
    return std::move(probe).error();
  }
  return ProxyInput(ProxyHeld{std::move(input), std::move(*probe)});
}

Result<AnalysisInput> hold_analysis_input(LocalMediaRegistry& registry, ResolvedPackageSource source,
                                          const AnalysisRequest& request, const GrantStoreLoader& grants,
                                          const update_safety::UpdateSafety& safety, const AnalysisChecks& checks) {
  struct stat cached{};
  if (::lstat(request.analysis_file.c_str(), &cached) == 0 && S_ISREG(cached.st_mode) &&
      checks.read_cache(request.analysis_file, request.cache_id, request.fingerprint)) {
    VX_ASSIGN_OR_RETURN(MediaGrantStore store, grants());
    std::optional<std::string> thumbnail;
    // Starts true so that a request without a thumbnail can still be answered from the cache.
    bool thumbnail_ok = true;
    if (request.want_thumbnail) {
      auto url = checks.publish_image(registry, source.token, request.thumbnail_path, store);
      thumbnail_ok = url.ok();
      if (url.ok()) thumbnail = std::move(*url);
    }
    auto json_url =
        generated_json_media_url(registry, source.token, request.analysis_file, GeneratedRole::Waveform, store);
    // Reuse is all or nothing: if either URL could not be published, the other is withdrawn below
    // and the analysis runs on a held source.
    if (json_url.ok() && thumbnail_ok) return AnalysisInput(AnalysisCached{source.token, std::move(*json_url)});
    if (thumbnail) release_media_url_entry(registry, source.token, *thumbnail);
    if (json_url.ok()) release_media_url_entry(registry, source.token, *json_url);
  }
  VX_ASSIGN_OR_RETURN(PackageHeldInput held, hold_media_input(registry, std::move(source), safety));
  return AnalysisInput(std::move(held));
}

}  // namespace vexlo::media
