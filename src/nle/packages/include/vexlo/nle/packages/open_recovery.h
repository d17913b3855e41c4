#pragma once
// The recovery step of opening a package: the saved document with the newer
// checkpoints and journal lines replayed onto it, recording audio clips
// whose file runs longer than their span repaired (and project.json then
// rewritten), and every asset's `offline` flag recomputed from the files on
// disk (in the returned document only). Runs under the package's recovery
// lock from start to end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_create.h"

namespace vexlo::nle::packages {

inline constexpr std::uint64_t kAudioRepairMinGapUs = 250'000;
inline constexpr std::uint64_t kAudioRepairMaxGapUs = 30'000'000;

// The media duration of a file in microseconds, none when it cannot be told.
using MediaDurationProbe = std::function<std::optional<std::uint64_t>(const std::string& path)>;
// FFprobe's answer.
std::optional<std::uint64_t> probe_media_duration(const std::string& path);

// Sets `durationUs` of "Recording audio" assets and `sourceStartUs` of their
// clips when the file is 0.25 to 30 s longer than the clip's source span;
// true when anything was repaired (the document is then validated).
Result<bool> repair_recording_audio(json::Value& document, const std::filesystem::path& package,
                                    const MediaDurationProbe& probe);
// `offline` of every asset with a file path: false only when the file's
// length and partial digest are the recorded ones.
void mark_offline_assets(json::Value& document, const std::filesystem::path& package);

// Adopts the camera recordings left in the package's media/owned (named
// under `package`, the normalised path) into the document; true when it
// changed. Runs under the package's recovery lock.
using OwnedWebcamAdoption = std::function<Result<bool>(json::Value& document, const std::filesystem::path& package)>;
// The program's adoption, when it has the editor's webcam section (a
// managed state).
struct OwnedWebcamAdopter {
  OwnedWebcamAdoption adopt;
};

// {"savedRevision","revision","checkpointUnusable","unusedJournalLines"}
// when the rebuild changed the document or passed over recovery data.
std::optional<json::Value> recovery_report(std::uint64_t saved_revision, const RecoveryResult& recovery);

// `canonical` names the lock and the files; `requested` is the path the page
// sent (normalised for the reply). Without `webcams`, camera recordings left
// in media/owned stay where they are.
Result<NleProjectReply> recover_package_on_open(const std::filesystem::path& canonical,
                                                const std::filesystem::path& requested,
                                                const MediaDurationProbe& probe = probe_media_duration,
                                                const OwnedWebcamAdoption& webcams = {});

}  // namespace vexlo::nle::packages
