#pragma once
// A job's generated JSON file (captions, a reels transcript) reaches the
// pages only through the media registry, under the media owner of the
// window that started the job.

#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media/generated_media.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/jobs/job_record.h"

namespace vexlo::jobs {

// Publishes `bytes` at `path` under the job's media owner and makes the
// media URL the job's `resourceUrl` (carried to the page by the job's next
// progress update). "MEDIA_OWNER_UNAVAILABLE" while the job has no owner;
// "MEDIA_GENERATED_PUBLICATION_UNCONFIRMED" also marks the job's clean-up
// unconfirmed, since a file may now lie there that nobody vouches for.
Result<std::string> publish_generated_media(media::LocalMediaRegistry& registry, BackgroundJob& job, const std::string& path,
                                            media::GeneratedRole role, std::string_view bytes);

}  // namespace vexlo::jobs
