/*
 * Publishes a job's output through the media registry on behalf of the job's owner and keeps the
 * resulting URL in the job's progress.
 */
#include "vexlo/jobs/generated_publication.h"

#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_types.h"

namespace vexlo::jobs {

Result<std::string> publish_generated_media(media::LocalMediaRegistry& registry, BackgroundJob& job, const std::string& path,
                                            media::GeneratedRole role, std::string_view bytes) {
  // A copy: the owner's lock is never held during the file work.
  const std::optional<MediaOwner> owner = job.media_owner();
  if (!owner) return media::media_error("MEDIA_OWNER_UNAVAILABLE");
  VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
  const media::MediaOwnerToken token{owner->window_label, owner->owner_key, owner->epoch};
  auto url = media::publish_generated_output(registry, token, path, role, bytes, store);
  if (!url.ok()) {
    // The same flag that supervise_media_process raises when it cannot confirm that a child has
    // ended.
    if (url.error().code == "MEDIA_GENERATED_PUBLICATION_UNCONFIRMED") job.cleanup_unconfirmed.store(true);
    return url.error();
  }
  // No event is sent from here; the URL goes out with the job's next published progress.
  job.with_progress([&](JobProgress& p) { p.resource_url = *url; });
  return url;
}

}  // namespace vexlo::jobs
