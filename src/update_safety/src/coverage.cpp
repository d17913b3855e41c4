// Coverage boundaries: the proof that every place where native work touches
// user data is hooked into update safety.
#include <limits>

#include "registry_state.h"
#include "vexlo/core/text.h"
#include "vexlo/update_safety/coverage.h"

namespace vexlo::update_safety {

using detail::Locked;
using K = UpdateSafetyError::Kind;

// A second registration for the same index replaces the first. Each success raises the revision
// and resets the preparation records, so a preparation cannot carry on with coverage that has
// since changed.
Status UpdateSafety::register_coverage_boundary(CoverageBoundary boundary) const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto& st = lk.st();
  // Tested before anything changes: past the maximum, the increment would wrap to 0 and revisions
  // already handed out could come round again.
  if (st.coverage_revision == std::numeric_limits<std::uint64_t>::max())
    return safety_error(K::InvalidIdentity);
  ++st.coverage_revision;
  // Copied out first, so the map key does not depend on an object that is being moved from.
  const std::uint8_t index = boundary.index;
  st.coverage.insert_or_assign(index, std::move(boundary));
  detail::reset_preparation_records(st);
  return {};
}

namespace {
// Returns the gaps in ascending order; the caller must hold the registry lock.
std::vector<std::uint8_t> missing_indices(const detail::RegistryState& st) {
  std::vector<std::uint8_t> missing;
  for (std::uint8_t i = 0; i < kCoverageBoundaryCount; ++i)
    if (st.coverage.count(i) == 0) missing.push_back(i);
  return missing;
}
}  // namespace

// The witness ties the proof to this registry's token and to the current revision. One taken at
// revision 14 no longer matches once another registration makes it 15, even if that only replaced
// an entry.
Result<CoverageWitness> UpdateSafety::verify_update_coverage() const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  auto missing = missing_indices(lk.st());
  if (!missing.empty()) return safety_error(UpdateSafetyError::missing_coverage(std::move(missing)));
  return CoverageWitness{shared_->token, lk.st().coverage_revision};
}

Result<std::vector<std::uint8_t>> UpdateSafety::missing_coverage_boundaries() const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  return missing_indices(lk.st());
}

Result<CoverageSnapshot> UpdateSafety::snapshot_update_coverage() const {
  Locked lk(*shared_);
  if (lk.poisoned()) return safety_error(K::Poisoned);
  CoverageSnapshot out;
  out.missing = missing_indices(lk.st());
  for (const auto& [index, boundary] : lk.st().coverage) out.registered.push_back(boundary);
  return out;
}

// Needs at least one participant, no blank participant and evidence that is not blank. A refusal
// by the registry, whether poisoned or out of revisions, comes back as the single code
// UPDATE_HOOK_EVIDENCE_FAILED.
Result<void> install_coverage_boundary(const UpdateSafety& safety, std::uint8_t boundary,
                                       const std::vector<std::string>& participants, const std::string& evidence) {
  bool valid = !participants.empty() && !vexlo::is_blank(evidence);
  for (const std::string& p : participants) valid = valid && !vexlo::is_blank(p);
  if (!valid) return code_only("UPDATE_HOOK_EVIDENCE_INVALID");
  CoverageBoundary declaration{boundary, participants, evidence};
  if (!safety.register_coverage_boundary(std::move(declaration))) return code_only("UPDATE_HOOK_EVIDENCE_FAILED");
  return {};
}

}  // namespace vexlo::update_safety
