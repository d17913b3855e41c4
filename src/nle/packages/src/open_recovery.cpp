/*
 * Brings a package's document into a usable state when it is opened. recover_package_on_open holds
 * the project's recovery lock throughout, reads the project file, runs document recovery on it,
 * then applies webcam adoption and audio repair in memory and rewrites the file once if either
 * changed something. Offline flags are set after that write, so the values found by this open
 * reach the reply but not the file. The reply's media resources are left empty for the caller to
 * fill.
 */
#include "vexlo/nle/packages/open_recovery.h"

#include <utility>
#include <vector>

#include "vexlo/nle/document/json_members.h"
#include "vexlo/core/text.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/packages/recovery_lock.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::nle::packages {

using vexlo::media_probe::inspect_media_source_file;
using vexlo::media_probe::run_stream_probe;

namespace {

using detail::member;
using detail::text_member;

using json::Value;

// Gives nullopt both for an absent member and for one that as_document_integer does not accept;
// callers cannot tell the two apart.
std::optional<std::uint64_t> integer(const Value& v, std::string_view key) {
  const Value* m = member(v, key);
  return m ? as_document_integer(*m) : std::nullopt;
}
const std::string* location_path(const Value& asset) {
  const Value* location = member(asset, "location");
  return location ? text_member(*location, "path") : nullptr;
}

// Asset paths are absolute or relative to the package folder.
std::string file_of(const std::filesystem::path& package, const std::string& written) {
  return !written.empty() && written[0] == '/' ? written : (package / written).string();
}

// One planned change: start becomes the clip's sourceStartUs and duration the asset's durationUs.
// The ids are copies, not pointers into the document, so they stay valid while the document is
// edited.
struct AudioRepair {
  std::string track, clip, asset;
  std::uint64_t duration = 0, start = 0;
};

// The tests on the document come before the probe, so a media file is opened only for a clip that
// already fits.
std::optional<AudioRepair> audio_repair_for(const Value& assets, const std::string& track, const Value& clip,
                                            const std::filesystem::path& package, const MediaDurationProbe& probe) {
  const std::string* id = text_member(clip, "id");
  const std::string* group = text_member(clip, "linkedGroupId");
  const std::string* asset_id = text_member(clip, "assetId");
  // An absent sourceStartUs compares unequal to 0 and is refused as well. Once a nonzero start has
  // been written, the clip no longer matches on later opens.
  if (!id || integer(clip, "sourceStartUs") != std::uint64_t{0} || !group || !group->starts_with("recording-av-") ||
      !asset_id)
    return std::nullopt;
  const Value* asset = member(assets, *asset_id);
  if (!asset || !asset->is_object()) return std::nullopt;
  const std::string* kind = text_member(*asset, "kind");
  const std::string* name = text_member(*asset, "name");
  const std::string* path = location_path(*asset);
  if (!kind || *kind != "audio" || !name || *name != "Recording audio" || !path) return std::nullopt;
  auto duration = probe(file_of(package, *path));
  if (!duration) return std::nullopt;
  const std::uint64_t span = integer(clip, "sourceDurationUs").value_or(0);
  // The gap is how much longer the file is than the clip, held at 0 so the unsigned subtraction
  // cannot wrap. A file of 10200000 and a clip of 10000000 give 200000; if the limits admit that,
  // the clip starts at 200000 and ends exactly at the end of the file.
  const std::uint64_t gap = *duration < span ? 0 : *duration - span;
  if (gap < kAudioRepairMinGapUs || gap > kAudioRepairMaxGapUs) return std::nullopt;
  return AudioRepair{track, *id, *asset_id, *duration, gap};
}

bool digest_matches(const std::string& stored, const std::string& computed) {
  // Letter case does not matter: "ab12" matches "AB12".
  return stored.size() == computed.size() && equals_ascii_case_insensitive(stored, computed);
}

void log_journal_stop(const std::filesystem::path& package, const JournalStop& stop) {
  runtime::record_diagnostic_event("nle-packages", "journal-replay-stopped",
                                   {{"package", package.string()},
                                    {"line", stop.line},
                                    {"linesLeft", stop.lines_left},
                                    {"reason", stop.reason}});
}

}  // namespace

std::optional<json::Value> recovery_report(std::uint64_t saved_revision, const RecoveryResult& recovery) {
  // No report when nothing was recovered and nothing was left out.
  if (!recovery.recovered && !recovery.incomplete()) return std::nullopt;
  // Lines skipped along the way and lines behind the stop are added: 2 skipped and 3 left give 5.
  const std::uint64_t unused = recovery.lines_skipped + (recovery.stop ? recovery.stop->lines_left : 0);
  return Value{{"savedRevision", saved_revision},
               {"revision", document_revision(recovery.document).value_or(0)},
               {"checkpointUnusable", recovery.checkpoint_unusable},
               {"unusedJournalLines", unused}};
}

std::optional<std::uint64_t> probe_media_duration(const std::string& path) {
  auto facts = run_stream_probe(path, media::MediaInputPath{path});
  // A failed probe becomes nullopt, which audio_repair_for takes as no repair, so an unreadable
  // media file does not fail the open.
  if (!facts.ok()) return std::nullopt;
  return facts->duration_us;
}

Result<bool> repair_recording_audio(Value& document, const std::filesystem::path& package,
                                    const MediaDurationProbe& probe) {
  const Value* assets = member(document, "assets");
  const Value* tracks = member(document, "tracks");
  if (!assets || !assets->is_object() || !tracks || !tracks->is_object()) return false;
  // Repairs are gathered first and applied afterwards, so the document is not changed while it is
  // being walked.
  std::vector<AudioRepair> repairs;
  for (const auto& [key, track] : tracks->items()) {
    const std::string* kind = text_member(track, "kind");
    const Value* clips = member(track, "clips");
    if (!kind || *kind != "audio" || !clips || !clips->is_array()) continue;
    for (const Value& clip : *clips)
      if (auto repair = audio_repair_for(*assets, key, clip, package, probe)) repairs.push_back(std::move(*repair));
  }
  if (repairs.empty()) return false;
  for (const AudioRepair& r : repairs) {
    Value& asset = document["assets"][r.asset];
    if (asset.is_object()) asset["durationUs"] = r.duration;
    Value& clips = document["tracks"][r.track]["clips"];
    if (!clips.is_array()) continue;
    for (Value& clip : clips) {
      if (const std::string* id = text_member(clip, "id"); id && *id == r.clip) {
        clip["sourceStartUs"] = r.start;
        break;
      }
    }
  }
  // The edited document must still validate; a failure ends the open before the caller writes the
  // project file.
  VX_TRY(validate_nle_document(document));
  return true;
}

void mark_offline_assets(Value& document, const std::filesystem::path& package) {
  // The contains test comes first because operator[] on a mutable document would insert a missing
  // assets member.
  if (!document.is_object() || !document.contains("assets") || !document["assets"].is_object()) return;
  for (auto& [key, asset] : document["assets"].items()) {
    const std::string* path = location_path(asset);
    // Assets with no path or with inline data keep whatever offline value they had.
    if (!path || path->starts_with("data:")) continue;
    const Value* fingerprint = member(asset, "fingerprint");
    auto length = fingerprint ? integer(*fingerprint, "byteLength") : std::nullopt;
    const std::string* digest = fingerprint ? text_member(*fingerprint, "partialSha256") : nullptr;
    auto facts = inspect_media_source_file(file_of(package, *path));
    // Online needs a readable file whose length and partial digest both equal the stored ones. An
    // asset with an incomplete fingerprint therefore goes offline even if its file exists.
    const bool online = facts.ok() && length && *length == facts->byte_length && digest &&
                        digest_matches(*digest, facts->partial_sha256);
    asset["offline"] = !online;
  }
}

Result<NleProjectReply> recover_package_on_open(const std::filesystem::path& canonical,
                                                const std::filesystem::path& requested,
                                                const MediaDurationProbe& probe,
                                                const OwnedWebcamAdoption& webcams) {
  // The guard is declared after the lock it comes from, so it is released first and the lock
  // object outlives it. Both last until the function returns, which covers the rewrite below.
  VX_ASSIGN_OR_RETURN(std::shared_ptr<ProjectRecoveryLock> lock, acquire_project_recovery_lock(canonical));
  VX_ASSIGN_OR_RETURN(ProjectRecoveryLock::Guard guard, lock->lock());
  // The writes a kill interrupted left their temporaries; nothing of ours
  // writes the package while the lock is held.
  sweep_package_temporaries(canonical);
  VX_ASSIGN_OR_RETURN(std::filesystem::path normalized, normalize_nle_package_path(requested));
  // Files are reached through the canonical folder the lock was taken for,
  // so a link swapped under the requested spelling cannot send the reads and
  // the rewrite to another package.
  VX_ASSIGN_OR_RETURN(Value saved, read_nle_document_file(canonical / kProjectFileName));
  // Taken before saved is moved from; the report compares it with the recovered revision.
  const std::uint64_t saved_revision = document_revision(saved).value_or(0);
  RecoveryResult recovery = recover_nle_document(canonical, std::move(saved));
  if (recovery.stop) log_journal_stop(canonical, *recovery.stop);
  // Must come before the next line, which moves the document the report reads its revision from.
  std::optional<Value> report = recovery_report(saved_revision, recovery);
  Value document = std::move(recovery.document);

  bool adopted = false;
  // An empty callback means no adoption step.
  if (webcams) {
    VX_ASSIGN_OR_RETURN(adopted, webcams(document, normalized));
  }
  VX_ASSIGN_OR_RETURN(bool repaired, repair_recording_audio(document, canonical, probe));
  // A recovered journal alone does not cause a rewrite here; the reply still reports it through
  // its recovered flag.
  if (adopted || repaired) VX_TRY(write_package_file_atomically(canonical / kProjectFileName, package_document_text(document)));
  mark_offline_assets(document, canonical);
  return NleProjectReply{normalized.string(), std::move(document), recovery.recovered || adopted || repaired, {},
                         std::move(report)};
}

}  // namespace vexlo::nle::packages
