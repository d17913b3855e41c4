#pragma once
// A finished video the program produced for a package, given its final name
// there: moved into place, admitted for the window's owner and granted to
// the package as produced media, so the pages may play it.
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/staged_output.h"

namespace vexlo::nle {

// A proxy the job produced into a staged output, published beside its
// staging file by the checked publication (frozen against writers, hashed,
// moved by its descriptor and proved the same file), then admitted and
// granted; its media URL. The PROXY_OUTPUT_* codes of the publication,
// MEDIA_GENERATED_PUBLICATION_UNCONFIRMED.
Result<std::string> publish_staged_proxy_video(media::LocalMediaRegistry& registry,
                                               const media::MediaOwnerToken& owner, const std::string& root,
                                               media::FinishedOutput finished, const std::string& staging,
                                               const std::string& proxy);

// Moves `staging` to `destination` (replacing a file there; both in the
// package `root`), admits and grants it; its media URL.
// MEDIA_GENERATED_PARENT, MEDIA_GENERATED_PUBLICATION_UNCONFIRMED.
Result<std::string> publish_produced_video(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                           const std::string& root, const std::string& staging,
                                           const std::string& destination);

}  // namespace vexlo::nle
