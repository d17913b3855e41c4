#pragma once
// A finished video the program produced for a package, given its final name
// there: moved into place, admitted for the window's owner and granted to
// the package as produced media, so the pages may play it.
#include <string>

#include "vexlo/core/file_identity.h"
#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/staged_output.h"

namespace vexlo::jobs {

// A proxy the job produced into a staged output, published beside its
// staging file by the checked publication (frozen against writers, hashed,
// moved by its descriptor and proved the same file), then admitted and
// granted; its media URL. The PROXY_OUTPUT_* codes of the publication,
// MEDIA_GENERATED_PUBLICATION_UNCONFIRMED.
Result<std::string> publish_staged_proxy_video(media::LocalMediaRegistry& registry,
                                               const media::MediaOwnerToken& owner, const std::string& root,
                                               media::FinishedOutput finished, const std::string& staging,
                                               const std::string& proxy);

// A motion render's master, its preview or the proxy made from that preview,
// staged as the file `staged_identity` names, published to `destination`
// (ending in "mov" or "webm"; a file there is replaced) by the checked
// publication of generated outputs, then admitted and granted; its media
// URL. The staged file is first held again as the very file that was staged
// (GENERATED_OUTPUT_* codes), then frozen, hashed, moved by its descriptor
// and proved the same (PROXY_OUTPUT_* codes);
// MEDIA_GENERATED_PUBLICATION_UNCONFIRMED.
Result<std::string> publish_generated_video(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                            const std::string& root, const std::string& staging,
                                            const fs::FileIdentity& staged_identity, const std::string& destination);

}  // namespace vexlo::jobs
