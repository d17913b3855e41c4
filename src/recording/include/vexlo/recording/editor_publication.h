#pragma once
// Two small steps the editor's operations end with: handing an admitted
// analysis thumbnail to the pages (granted to the project, with its media
// URL), and the code a reels mount replies with when the update-safety
// registry refuses the editor window's owner baseline.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/update_safety/errors.h"

namespace vexlo::recording {

inline constexpr const char* kAnalysisPublicationUnconfirmed = "MEDIA_ANALYSIS_PUBLICATION_UNCONFIRMED";

struct PublishedThumbnail {
  std::string path;  // U+FFFD for what is not UTF-8
  std::string url;   // the media scheme's address of entry `id`
};

// The thumbnail at `path` was written with `bytes` and admitted under
// `owner` as entry `id`. Reopens it, proves it is still those bytes, and
// grants it to `project` in `store`. Any failure is
// MEDIA_ANALYSIS_PUBLICATION_UNCONFIRMED; the entry stays admitted.
Result<PublishedThumbnail> publish_admitted_thumbnail(const media::LocalMediaRegistry& registry,
                                                      const media::MediaOwnerToken& owner, std::string_view path,
                                                      media::MediaGrantStore& store, std::string_view project,
                                                      std::string_view bytes, std::uint64_t id);

// "REELS_UPDATE_" and the refusal's text form, e.g. "REELS_UPDATE_StaleWindow".
std::string reels_mount_refusal_code(const Error& refusal);

}  // namespace vexlo::recording
