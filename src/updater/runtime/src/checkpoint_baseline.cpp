/*
 * Keeps the policy's baseline record, with its optional floor, in a protected folder and refuses a
 * record that does not fit the policy or the running release. Opening checks the stored record and
 * keeps a copy in memory. Later floor reads compare the disk with that copy, and raising the floor
 * goes through such a read first, so a payload changed underneath stops both. Folder and parse
 * failures come back as Io, broken rules as Mismatch.
 */
#include "vexlo/updater/checkpoint_baseline.h"

#include "vexlo/platform/secret_store.h"
#include "vexlo/updater/release_manifest.h"
#include "vexlo/updater/semver.h"

namespace vexlo::updater {
namespace {

constexpr UpdateFault kIo = UpdateFault::Io;
constexpr UpdateFault kBroken = UpdateFault::Mismatch;

// Wipes the text before looking at the parse result, so a failed parse leaves through the wipe
// too.
Result<PolicyBaseline> parse_wiped(std::string bytes) {
  auto record = parse_policy_baseline(bytes);
  platform::wipe_secret(bytes);
  if (!record) return update_fault(kIo);
  return std::move(*record);
}

// The floor's own rules against the record.
Result<std::optional<ReleaseFloor>> floor_of(const PolicyBaseline& record) {
  if (!record.floor) return std::optional<ReleaseFloor>();
  // The floor lies strictly above the baseline: with a baseline sequence of 7, a floor at 7 is
  // refused and one at 8 goes on to the version check.
  if (record.floor->sequence <= record.baseline_sequence) return update_fault(kBroken);
  auto floor = make_floor(record.floor->sequence, record.floor->version, record.floor->digest, record.policy);
  if (!floor) return update_fault(kBroken);
  auto baseline = parse_version(record.baseline_version);
  if (!baseline || !(floor->version > *baseline)) return update_fault(kBroken);
  return std::optional<ReleaseFloor>(std::move(*floor));
}

}  // namespace

// Judges the payload by itself, without the running release, so a repair can succeed and the open
// still refuse the record afterwards.
bool baseline_payload_valid(std::string_view payload, std::string_view policy) {
  auto record = parse_policy_baseline(payload);
  if (!record || record->schema != 1 || record->policy != policy) return false;
  if (!running_release(record->baseline_version, record->baseline_sequence)) return false;
  return floor_of(*record).ok();
}

Result<BaselineStore> BaselineStore::create(const std::filesystem::path& folder, std::string_view policy,
                                            std::string_view version_text, std::uint64_t sequence) {
  PolicyBaseline record{1, std::string(policy), std::string(version_text), sequence, std::nullopt};
  auto created = ProtectedFolder::create(folder, policy, write_policy_baseline(record));
  if (!created) return update_fault(kIo);
  return BaselineStore(std::move(*created), std::move(record));
}

Result<BaselineStore> BaselineStore::open(const std::filesystem::path& folder, std::string_view policy,
                                          std::string_view running_version,
                                          std::uint64_t running_sequence, bool repair) {
  const std::string policy_text(policy);
  PayloadRepairCheck check;
  if (repair) check = [policy_text](std::string_view payload) { return baseline_payload_valid(payload, policy_text); };
  auto opened = ProtectedFolder::open(folder, policy, check);
  if (!opened) return update_fault(kIo);
  auto bytes = opened->read();
  if (!bytes) return update_fault(kIo);
  VX_ASSIGN_OR_RETURN(auto record, parse_wiped(std::move(*bytes)));
  if (record.schema != 1 || record.policy != policy) return update_fault(kBroken);
  // The running release may be newer than the baseline but not older: for a baseline at 5, 5 and 8
  // pass and 4 is refused. The version is held to the same rule below.
  if (running_sequence < record.baseline_sequence) return update_fault(kBroken);
  auto baseline = running_release(record.baseline_version, record.baseline_sequence);
  if (!baseline) return update_fault(kBroken);
  auto running = parse_version(running_version);
  if (!running || *running < baseline->version) return update_fault(kBroken);
  BaselineStore store(std::move(*opened), std::move(record));
  // Applies the floor's rules before the store is handed out; the value itself is not needed here.
  VX_TRY(store.read_floor());
  return store;
}

Result<PolicyBaseline> BaselineStore::read_record() const {
  auto bytes = folder_.read();
  if (!bytes) return update_fault(kIo);
  return parse_wiped(std::move(*bytes));
}

Result<std::optional<ReleaseFloor>> BaselineStore::read_floor() const {
  VX_ASSIGN_OR_RETURN(auto stored, read_record());
  if (!(stored == record_)) return update_fault(kBroken);
  return floor_of(stored);
}

Status BaselineStore::raise_floor(const VerifiedRelease& release) {
  VX_ASSIGN_OR_RETURN(auto floor, read_floor());
  if (release.policy_digest != record_.policy || release.sequence <= record_.baseline_sequence)
    return update_fault(kBroken);
  if (floor) {
    const ReleaseFloor& current = *floor;
    // Raising to the floor already stored succeeds without a write, so a repeated publish is
    // harmless; another payload under the same sequence is refused.
    if (release.sequence == current.sequence) {
      if (release.payload_digest == current.digest && release.version == current.version) return {};
      return update_fault(kBroken);
    }
    // Sequence and version must both grow: from 12 with 1.4.0, a release 13 that is still 1.4.0 is
    // refused.
    if (release.sequence < current.sequence || !(release.version > current.version)) return update_fault(kBroken);
  }
  PolicyBaseline next = record_;
  next.floor = Floor{release.sequence, release.version.to_string(), release.payload_digest};
  if (!folder_.write(write_policy_baseline(next))) return update_fault(kIo);
  // The copy follows only a successful write; set earlier, a failed write would leave it ahead of
  // the disk and read_floor would refuse.
  record_ = std::move(next);
  return {};
}

}  // namespace vexlo::updater
