#pragma once
// The layers of a recorded presentation (background image or video, webcam
// recording, captions) reach the presentation page only as media URLs under
// an owner that belongs to the presentation file and the calling window, and
// only while the grant store grants each file to the presentation's anchor.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"

namespace vexlo::media {

// "presentation:" + the canonical path of the presentation file, exactly as
// it is: two files whose names differ only in letter case are two
// presentations here (PRESENTATION_PROJECT_UNAVAILABLE).
Result<std::string> presentation_project_key(std::string_view presentation_file);

struct PresentationAssetKind {
  std::string role;
  MediaKind kind;
};
// "captions", "background_image", "background_video", "webcam", exactly;
// else PRESENTATION_ASSET_KIND_UNSUPPORTED.
Result<PresentationAssetKind> presentation_asset_kind(std::string_view kind);

struct PresentationAssetRequest {
  std::string path;  // may be empty: no such layer
  std::string kind;
};
// Path as given -> media URL; an asset that could not be admitted has none.
using PresentationAssetUrls = std::map<std::string, std::string>;

// A new epoch (every earlier URL of this presentation in this window stops
// working) or the current owner. Empty while the presentation has no anchor.
Result<PresentationAssetUrls> admit_presentation_assets(LocalMediaRegistry& registry, std::string_view label,
                                                        std::string_view presentation_file, MediaGrantStore& store,
                                                        const std::vector<PresentationAssetRequest>& assets,
                                                        bool new_epoch);

// Admits and grants a file the user chose; a failed grant leaves no valid URL
// (the owner's epoch is renewed). MEDIA_OWNER_REVOKED, MEDIA_GRANT_PROJECT and
// the registry's, admission's and grant store's codes.
struct AdmittedPresentationMedia {
  std::string path;  // canonical
  std::string url;
};
Result<AdmittedPresentationMedia> admit_presentation_media(LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                           std::string_view presentation_file, MediaGrantStore& store,
                                                           std::string_view chosen, std::string_view kind);

}  // namespace vexlo::media
