/*
 * Confirms that an already admitted image may be published for its owner and project and returns
 * its path and media URL; a separate helper turns a refused reels mount into a code.
 */
#include "vexlo/recording/editor_publication.h"

#include "vexlo/media/admission_forms.h"
#include "vexlo/media/media_scheme.h"

namespace vexlo::recording {

Result<PublishedThumbnail> publish_admitted_thumbnail(const media::LocalMediaRegistry& registry,
                                                      const media::MediaOwnerToken& owner, std::string_view path,
                                                      media::MediaGrantStore& store, std::string_view project,
                                                      std::string_view bytes, std::uint64_t id) {
  // The registry's own codes stay inside: the caller withdraws the entry on
  // this one code whatever went wrong.
  auto source = registry.reopen_admitted_media_source(owner, path, media::MediaKind::Image);
  if (!source) return make_error(kAnalysisPublicationUnconfirmed, kAnalysisPublicationUnconfirmed);
  // The grant check works on the source just reopened, so the order is fixed. The URL is built
  // only once both steps have succeeded.
  if (!media::with_media_owner_grant_check_analysis(registry, owner, store, project, *source, bytes).ok())
    return make_error(kAnalysisPublicationUnconfirmed, kAnalysisPublicationUnconfirmed);
  return PublishedThumbnail{media::path_text(path), media::media_url(id)};
}

// A refusal whose text is "BUSY" becomes "REELS_UPDATE_BUSY".
std::string reels_mount_refusal_code(const Error& refusal) {
  return "REELS_UPDATE_" + text_of_error(refusal);
}

}  // namespace vexlo::recording
