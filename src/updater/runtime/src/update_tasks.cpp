// The three tasks a run performs against the store: the release check, the
// verified download of the installer, and the resumption of a candidate an
// earlier run began to publish.
#include <fcntl.h>
#include <unistd.h>

#include "vexlo/core/digest.h"
#include "vexlo/core/file_at.h"
#include "vexlo/updater/enrollment_store.h"
#include "vexlo/updater/minisign.h"
#include "vexlo/updater/piece_fanout.h"
#include "vexlo/updater/release_manifest.h"

namespace vexlo::updater {
namespace {

constexpr std::uint64_t kWriteBackBytes = 16u << 20;
constexpr const char* kSha256ThreadName = "vexlo-upd-sha";
constexpr const char* kSignatureThreadName = "vexlo-upd-sig";
constexpr const char* kWriteThreadName = "vexlo-upd-write";
static_assert(std::string_view(kSha256ThreadName).size() <= 15 &&
              std::string_view(kSignatureThreadName).size() <= 15 && std::string_view(kWriteThreadName).size() <= 15);

struct FeedRelease {
  VerifiedRelease release;
  std::string envelope;
};

// The feed's answer: a verified release with its body, none for no update
// (204), or a fault. `still_current` fences the attempt.
// `resuming`: the resumption reads the feed only to find the floor's release
// again, so there a 204 is a refused response and the running release is
// not newer; only a check or a download reads either as nothing new.
Result<std::optional<FeedRelease>> fetch_release_envelope(DownloadSlot& slot,
                                                                const std::function<bool()>& still_current,
                                                                bool resuming = false) {
  VX_ASSIGN_OR_RETURN(auto floor, slot.read_floor());
  const ReleaseChannel& channel = slot.channel();
  std::string body;
  HttpHandlers handlers;
  handlers.still_current = still_current;
  handlers.on_head = [resuming](const ResponseHead& head) -> Status {
    if (head.status == 204 && !resuming) return {};
    return check_download_response(head, kMaxEnvelopeBytes);
  };
  handlers.on_piece = [&](std::string_view piece) -> Status {
    body.append(piece);
    if (body.size() > kMaxEnvelopeBytes) return update_fault(UpdateFault::TooLarge);
    return {};
  };
  VX_ASSIGN_OR_RETURN(auto head, http_get(channel.http, channel.policy.endpoint + "beta/latest.json", handlers));
  if (head.status == 204) return std::optional<FeedRelease>();
  auto release = verify_update_envelope(channel.policy, slot.running().version, slot.running().sequence, body, floor);
  if (!release) {
    // A feed keeps naming its latest release, so an up-to-date build reads
    // its own signed release back: nothing new, not a failed check.
    if (fault_of(release.error()) == UpdateFault::NotNewer && !resuming &&
        names_running_release(body, slot.running().version, slot.running().sequence))
      return std::optional<FeedRelease>();
    return release.error();
  }
  return std::optional<FeedRelease>(FeedRelease{std::move(*release), std::move(body)});
}

// The artifact streamed into a temporary file, hashed and verified on the
// way, then read back whole.
Result<CheckedFile> download_artifact(DownloadSlot& slot, std::uint64_t generation,
                                      const VerifiedRelease& release) {
  const Artifact& artifact = release.manifest.platforms.linux_x86_64;
  if (!slot.set_total(generation, artifact.size)) return update_fault(UpdateFault::StaleGeneration);
  VX_ASSIGN_OR_RETURN(auto key_text, decode_base64_text(release.artifact_key_text));
  VX_ASSIGN_OR_RETURN(auto signature_text, decode_base64_text(artifact.signature));
  auto key = decode_minisign_public_key(key_text);
  auto signature = decode_minisign_signature(signature_text);
  if (!key || !signature) return update_fault(UpdateFault::ArtifactSignature);
  auto verifier = MinisignStreamVerifier::prepare(*key, *signature);
  if (!verifier) return update_fault(UpdateFault::ArtifactSignature);

  std::optional<CheckedFile> partial;
  Hasher hasher(DigestKind::Sha256);
  std::uint64_t received = 0;
  std::uint64_t written = 0;
  std::uint64_t written_back = 0;
  // The two hashes and the write each take every piece on a thread of their
  // own; the transfer's thread only receives.
  std::optional<PieceFanout> fanout;
  auto write_piece = [&](std::string_view piece) -> Status {
    if (!fs::write_all(partial->fd.get(), piece).ok()) return update_fault(UpdateFault::Io);
    written += piece.size();
    // The disk starts on what has arrived while the rest is still on the
    // way, so the flush at the end has little left to wait for. Only a hint:
    // the flush still decides.
    if (written - written_back >= kWriteBackBytes) {
      (void)::sync_file_range(partial->fd.get(), static_cast<off_t>(written_back),
                              static_cast<off_t>(written - written_back), SYNC_FILE_RANGE_WRITE);
      written_back = written;
    }
    return {};
  };
  HttpHandlers handlers;
  handlers.still_current = [&] { return slot.is_current(generation); };
  handlers.on_head = [&](const ResponseHead& head) -> Status {
    // Refused before anything is written.
    if (auto checked = check_download_response(head, artifact.size); !checked) return checked;
    VX_ASSIGN_OR_RETURN(auto created, create_partial_download(slot.checkpoint()));
    partial.emplace(std::move(created));
    if (!slot.set_total(generation, artifact.size)) return update_fault(UpdateFault::StaleGeneration);
    std::vector<PieceFanout::Lane> lanes;
    lanes.push_back({kSha256ThreadName, [&](std::string_view piece) -> Status {
                       hasher.update(piece);
                       return {};
                     }});
    lanes.push_back({kSignatureThreadName, [&](std::string_view piece) -> Status {
                       verifier->update(piece);
                       return {};
                     }});
    lanes.push_back({kWriteThreadName, write_piece});
    fanout.emplace(std::move(lanes));
    return {};
  };
  handlers.on_piece = [&](std::string_view piece) -> Status {
    if (received + piece.size() < received || received + piece.size() > artifact.size)
      return update_fault(UpdateFault::TooLarge);
    received += piece.size();
    if (auto taken = fanout->append(piece); !taken) return taken;
    if (!slot.set_received(generation, received)) return update_fault(UpdateFault::StaleGeneration);
    return {};
  };
  auto fetched = http_get(slot.channel().http, artifact.url, handlers);
  auto outcome = [&]() -> Status {
    VX_TRY(fetched);
    if (!partial || !fanout) return update_fault(UpdateFault::ResponseRefused);
    if (auto taken = fanout->finish(); !taken) return taken;
    if (received != artifact.size || written != received || hasher.finish_hex() != artifact.sha256)
      return update_fault(UpdateFault::ArtifactMismatch);
    if (!verifier->finish()) return update_fault(UpdateFault::ArtifactSignature);
    if (::fsync(partial->fd.get()) != 0) return update_fault(UpdateFault::Io);
    return verify_and_seal_artifact(*partial, release);
  }();
  // Every thread is joined before the file is kept or removed.
  fanout.reset();
  if (!outcome) {
    // A failed download never leaves its file; an unconfirmed removal is
    // reported instead of the failure.
    if (partial && !discard_partial_download(std::move(*partial))) return update_fault(UpdateFault::CheckpointFolder);
    return outcome.error();
  }
  return std::move(*partial);
}

}  // namespace

Status EnrollmentStore::settle(std::uint64_t generation) { return slot_->confirm_stopped(generation); }

Status EnrollmentStore::begin_run(std::uint64_t generation) {
  VX_ASSIGN_OR_RETURN(auto absent, candidate_absent());
  if (!absent) return update_fault(UpdateFault::InvalidState);
  if (auto begun = slot_->begin(generation); !begun) {
    if (fault_of(begun.error()) != UpdateFault::StaleGeneration) return begun.error();
    VX_TRY(settle(generation));
    return update_fault(UpdateFault::StaleGeneration);
  }
  return {};
}

Result<std::optional<AvailableRelease>> EnrollmentStore::run_check(std::uint64_t generation) {
  VX_TRY(begin_run(generation));
  auto fetched = fetch_release_envelope(*slot_, [&] { return slot_->is_current(generation); });
  slot_->end_attempt(generation, fetched ? DownloadSlot::End::NothingNew : DownloadSlot::End::Failed);
  VX_TRY(settle(generation));
  VX_TRY(fetched);
  if (!*fetched) return std::optional<AvailableRelease>();
  const VerifiedRelease& r = (*fetched)->release;
  return std::optional<AvailableRelease>(
      AvailableRelease{r.version.to_string(), r.manifest.platforms.linux_x86_64.size});
}

Result<bool> EnrollmentStore::run_download(std::uint64_t generation) {
  VX_TRY(begin_run(generation));
  auto fetched = fetch_release_envelope(*slot_, [&] { return slot_->is_current(generation); });
  std::optional<HeldCandidate> downloaded;
  std::optional<Error> fault;
  if (!fetched) {
    fault = fetched.error();
  } else if (*fetched) {
    auto file = download_artifact(*slot_, generation, (*fetched)->release);
    if (!file) fault = file.error();
    else downloaded.emplace(HeldCandidate{std::move((*fetched)->release), std::move((*fetched)->envelope), std::move(*file)});
  }
  if (downloaded) {
    auto refused = slot_->hold_download(generation, std::move(*downloaded));
    if (!refused) return true;
    // Cancelled or superseded meanwhile: the file goes.
    if (!discard_partial_download(std::move(refused->artifact))) return update_fault(UpdateFault::CheckpointFolder);
    VX_TRY(settle(generation));
    return update_fault(UpdateFault::StaleGeneration);
  }
  if (fault && fault_of(*fault) == UpdateFault::CheckpointFolder) {
    slot_->end_attempt(generation, DownloadSlot::End::Failed);
    return *fault;
  }
  const bool own = slot_->end_attempt(generation, fault ? DownloadSlot::End::Failed : DownloadSlot::End::NothingNew);
  VX_TRY(settle(generation));
  if (!own) return update_fault(UpdateFault::StaleGeneration);
  if (fault) return *fault;
  return false;
}

Result<std::uint64_t> EnrollmentStore::resume_pending() {
  {
    std::lock_guard lock(enrollment_mutex_);
    VX_TRY(consistency_locked());
    if (!at_running_head() || std::holds_alternative<BootstrapPending>(record_.stage.value))
      return update_fault(UpdateFault::InvalidState);
  }
  const std::filesystem::path envelope_path = slot_->checkpoint() / kCandidateEnvelopeName;
  if (::access(envelope_path.c_str(), F_OK) != 0) {
    // The publication stopped between its two files: the feed's envelope
    // must describe the artifact already on disk. The request has the same
    // limits as every other, so a stalled server cannot hang later checks.
    auto floor = slot_->read_floor();
    VX_TRY(floor);
    VX_ASSIGN_OR_RETURN(auto fetched, fetch_release_envelope(
                                          *slot_, [] { return true; }, true));
    if (!fetched) return update_fault(UpdateFault::Mismatch);
    const VerifiedRelease& r = (fetched)->release;
    if (*floor && ((*floor)->sequence != r.sequence || !((*floor)->version == r.version) ||
                   (*floor)->digest != r.payload_digest))
      return update_fault(UpdateFault::Mismatch);
    VX_ASSIGN_OR_RETURN(auto artifact, open_checked_for_read(slot_->checkpoint() / kCandidateArtifactName));
    VX_TRY(verify_artifact_digest(artifact.fd.get(), r));
    VX_TRY(verify_artifact_signature(artifact.fd.get(), r));
    VX_ASSIGN_OR_RETURN(auto created, create_partial_download(slot_->checkpoint()));
    if (!fs::write_all(created.fd.get(), (fetched)->envelope).ok() || ::fsync(created.fd.get()) != 0)
      return update_fault(UpdateFault::Io);
    VX_TRY(place_partial_download(created, envelope_path));
  }
  return verify_and_promote();
}

}  // namespace vexlo::updater
