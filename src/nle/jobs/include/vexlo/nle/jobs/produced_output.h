#pragma once
// A finished video the program produced for a package, given its final name
// there: moved into place, admitted for the window's owner and granted to
// the package as produced media, so the pages may play it.
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"

namespace vexlo::nle {

// Moves `staging` to `destination` (replacing a file there; both in the
// package `root`), admits and grants it; its media URL.
// MEDIA_GENERATED_PARENT, MEDIA_GENERATED_PUBLICATION_UNCONFIRMED.
Result<std::string> publish_produced_video(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                           const std::string& root, const std::string& staging,
                                           const std::string& destination);

}  // namespace vexlo::nle
