/*
 * Admits files on behalf of a presentation project and hands back media URLs for them. Both entry
 * points derive an owner key from the canonical presentation path and work under a registry token
 * for that key. The batch call leaves out files that are refused, while the single-file call also
 * records a grant and fails as a whole.
 */
#include "vexlo/media/presentation_assets.h"

#include "vexlo/media/admission_forms.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_scheme.h"

namespace vexlo::media {

Result<std::string> presentation_project_key(std::string_view presentation_file) {
  auto canonical = canonical_path(presentation_file);
  if (!canonical.ok()) return media_error("PRESENTATION_PROJECT_UNAVAILABLE");
  // For a canonical path of /a/talk.json the key is presentation:/a/talk.json.
  return "presentation:" + path_text(*canonical);
}

// Maps a request kind to a role and a media kind by exact, case-sensitive match. The plural
// captions becomes the role caption, and webcam shares the video role with background_video.
Result<PresentationAssetKind> presentation_asset_kind(std::string_view kind) {
  if (kind == "captions") return PresentationAssetKind{"caption", MediaKind::Text};
  if (kind == "background_image") return PresentationAssetKind{"image", MediaKind::Image};
  if (kind == "background_video" || kind == "webcam") return PresentationAssetKind{"video", MediaKind::Video};
  return media_error("PRESENTATION_ASSET_KIND_UNSUPPORTED");
}

Result<PresentationAssetUrls> admit_presentation_assets(LocalMediaRegistry& registry, std::string_view label,
                                                        std::string_view presentation_file, MediaGrantStore& store,
                                                        const std::vector<PresentationAssetRequest>& assets,
                                                        bool new_epoch) {
  VX_ASSIGN_OR_RETURN(std::string key, presentation_project_key(presentation_file));
  // The epoch step runs before the anchor is looked up, so with new_epoch set a new epoch has
  // begun even when the result is empty or an error.
  VX_ASSIGN_OR_RETURN(MediaOwnerToken token, new_epoch ? registry.begin_media_owner_epoch(label, key)
                                                       : registry.current_media_owner(label, key));
  VX_ASSIGN_OR_RETURN(std::optional<std::string> anchor, resolve_presentation_anchor(store, presentation_file, false));
  PresentationAssetUrls urls;
  // A missing anchor is not an error here: the caller gets an empty map.
  if (!anchor) return urls;
  for (const PresentationAssetRequest& asset : assets) {
    if (asset.path.empty()) continue;
    // An unknown kind ends the whole batch with an error and drops the URLs gathered so far,
    // unlike a refused file, which is just left out below.
    VX_ASSIGN_OR_RETURN(PresentationAssetKind mapped, presentation_asset_kind(asset.kind));
    auto id = admit_media_file_presentation_asset(registry, token, asset.path, mapped.kind, store, *anchor,
                                                  mapped.role);
    // Keyed by the path as requested, so when a path is listed twice the later admitted entry
    // replaces the earlier one.
    if (id.ok()) urls[asset.path] = media_url(*id);
  }
  return urls;
}

Result<AdmittedPresentationMedia> admit_presentation_media(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                           std::string_view presentation_file, MediaGrantStore& store,
                                                           std::string_view chosen, std::string_view kind) {
  VX_ASSIGN_OR_RETURN(std::string key, presentation_project_key(presentation_file));
  // The token must belong to this very presentation before the registry is asked about it.
  if (key != token.owner_key) return media_error("MEDIA_OWNER_REVOKED");
  VX_ASSIGN_OR_RETURN(MediaOwnerToken current, registry.current_media_owner(token.window_label, key));
  // Matching the key is not enough: the whole token must equal the registry's current one for that
  // window and key.
  if (current != token) return media_error("MEDIA_OWNER_REVOKED");
  VX_ASSIGN_OR_RETURN(PresentationAssetKind mapped, presentation_asset_kind(kind));
  VX_ASSIGN_OR_RETURN(std::uint64_t id, admit_media_file_presentation_media(registry, token, chosen, mapped.kind));
  // The grant and the returned path are taken from this reopened source rather than from the
  // chosen text.
  VX_ASSIGN_OR_RETURN(HeldMediaSource source, registry.reopen_admitted_media_source(token, chosen, mapped.kind));
  VX_ASSIGN_OR_RETURN(std::optional<std::string> anchor, resolve_presentation_anchor(store, presentation_file, true));
  if (!anchor) return media_error("MEDIA_GRANT_PROJECT");
  if (auto granted = grant_presentation_media(store, *anchor, source, mapped.role); !granted.ok()) {
    // The URL just handed out must not outlive the refused grant.
    (void)registry.renew_media_owner_epoch(token);
    return std::move(granted).error();
  }
  return AdmittedPresentationMedia{path_text(source.path), media_url(id)};
}

}  // namespace vexlo::media
