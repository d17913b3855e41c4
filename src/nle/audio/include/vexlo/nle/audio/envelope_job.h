#pragma once
// The loudness envelope of an asset: answered from the package's envelope
// file when it is valid for the asset's fingerprint, otherwise computed by a
// background job of kind "analysis" (FFmpeg decoding the held file) that
// writes the file; the page asks again once the job has completed. At most
// one job runs per package, asset and fingerprint: a request while one is in
// flight is answered with that job.

#include <string>

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/json.h"

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::nle::audio {

inline constexpr std::uint64_t kEnvelopeFileLimit = 4'320'081;  // files at or above are never opened

struct NleAudioEnvelopeRequest {
  std::string project_path;
  std::string asset_path;
  std::string asset_id;
  std::string fingerprint;
};
Status read_json(const json::Node& node, NleAudioEnvelopeRequest& out);

// {"bucketUs":5000,"levels":<Base64 or null>,"job":<record or null>}.
Result<commands::Reply> run_audio_envelope_task(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, vexlo::jobs::JobStates& job_states, const commands::Window& window,
                                                NleAudioEnvelopeRequest request);

// Jobs in flight, for tests.
std::size_t audio_envelope_jobs_in_flight();

}  // namespace vexlo::nle::audio
