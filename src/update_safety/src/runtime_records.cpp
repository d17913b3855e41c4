// The preparation records of the runtime window inventory and the checks
// every page answer passes before it reaches the coordinator.
#include <set>

#include "vexlo/update_safety/preparation_texts.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::update_safety {
namespace {

using K = UpdateSafetyError::Kind;
using Phase = UpdatePhase::Name;

constexpr std::uint64_t kLongestDeadlineMs = 60000;
constexpr std::uint8_t kWaitingSticker = 6;
constexpr std::uint8_t kWaitingRenderer = 7;
constexpr std::uint8_t kWaitingInventory = 9;

// The pointer leads into prepared.participants, so it is valid only until that record is replaced
// or reset. Null means the editor window takes no part in the preparation.
const PreparationParticipant* first_editor_participant(const PreparedOperation& prepared) {
  for (const PreparationParticipant& p : prepared.participants)
    if (p.window_label && *p.window_label == kNleEditorLabel) return &p;
  return nullptr;
}

}  // namespace

// The three slots describe one operation and are dropped together, so that no sticker or drain
// answer is carried into the next preparation. The tracked windows stay.
void InventoryRecord::empty_slots() {
  prepared.reset();
  stickers.clear();
  drain.reset();
}

Result<WindowIdentity> InventoryRecord::lookup_window_identity(std::string_view label) const {
  auto it = windows.find(label);
  if (it == windows.end()) return safety_error(K::StaleWindow);
  return it->second;
}

std::optional<std::string> InventoryRecord::renderer_drain_operation() const {
  if (!drain) return std::nullopt;
  return operation_id_text(drain->operation);
}

// The deadline must lie in 1 to 60000 ms. Every label is resolved to a tracked identity before the
// coordinator is asked for a witness, so one unknown label refuses the call before a preparation
// is started.
Result<PreparationBegun> InventoryRecord::begin_runtime_preparation(const UpdateSafety& safety,
                                                                    const std::vector<std::string>& labels,
                                                                    std::uint64_t deadline_ms) {
  if (deadline_ms == 0 || deadline_ms > kLongestDeadlineMs) return safety_error(K::InvalidIdentity);
  std::vector<WindowIdentity> identities;
  for (const std::string& label : labels) {
    auto it = windows.find(label);
    if (it == windows.end()) return safety_error(K::StaleWindow);
    identities.push_back(it->second);
  }
  VX_ASSIGN_OR_RETURN(InventoryWitness witness, safety.capture_inventory_witness(identities));
  VX_ASSIGN_OR_RETURN(PreparationBegun begun, safety.start_update_preparation(witness, deadline_ms));
  // Written after both coordinator calls have succeeded, so a refused start leaves the earlier
  // records as they were. The other two slots must be emptied here, because stickers.install and
  // register_renderer_drain refuse an occupied slot.
  prepared = PreparedOperation{begun.participants, begun.operation};
  stickers.clear();
  drain.reset();
  return begun;
}

// The asked labels must equal the tracked sticker windows exactly. With main and one more sticker
// window tracked, a list naming main alone is refused, so no tracked page is left unasked.
Status InventoryRecord::register_sticker_targets(const UpdateSafety& safety, std::uint64_t operation,
                                                 const std::vector<StickerTarget>& targets) {
  if (!prepared || prepared->operation != operation) return safety_error(K::StaleOwner);
  VX_ASSIGN_OR_RETURN(UpdatePhase phase, safety.snapshot_update_phase());
  if (!phase.is(Phase::Preparing, operation)) return safety_error(K::StaleOwner);
  std::set<std::string> tracked;
  for (const auto& [label, identity] : windows)
    if (is_sticker_window_label(label)) tracked.insert(label);
  if (!tracked.count("main")) return safety_error(K::StaleInventory);
  std::set<std::string> asked;
  // Caught before the set comparison, which would hide a repeat: main, main collapses to main and
  // could match.
  for (const StickerTarget& t : targets)
    if (!asked.insert(t.label).second) return safety_error(K::StaleInventory);
  if (asked != tracked) return safety_error(K::StaleInventory);
  // Equal labels are not enough: a window closed and registered again under its label may carry
  // another identity, and a target made for the earlier one is refused.
  for (const StickerTarget& t : targets) {
    auto it = windows.find(t.label);
    if (it == windows.end() || !(it->second == t.window)) return safety_error(K::StaleWindow);
  }
  return stickers.install(operation_id_text(operation), targets);
}

// Stores the challenge the editor page has to answer before its save counts. One drain is held at
// a time, and participant and revision must name an owner recorded for the editor window. A
// challenge equal to the operation id is refused, so knowing the operation is not enough to
// answer.
Status InventoryRecord::register_renderer_drain(const UpdateSafety& safety, std::uint64_t operation,
                                                std::string_view participant, std::uint64_t revision,
                                                std::string challenge) {
  if (challenge.empty() || challenge == operation_id_text(operation)) return safety_error(K::StaleOwner);
  if (drain) return safety_error(K::StaleOwner);
  VX_ASSIGN_OR_RETURN(UpdatePhase phase, safety.snapshot_update_phase());
  if (!phase.is(Phase::Preparing, operation)) return safety_error(K::StaleOwner);
  auto editor = windows.find(kNleEditorLabel);
  if (editor == windows.end()) return safety_error(K::StaleWindow);
  if (!prepared || prepared->operation != operation) return safety_error(K::StaleOwner);
  for (const PreparationParticipant& p : prepared->participants) {
    if (p.window_label && *p.window_label == kNleEditorLabel && operation_id_text(p.owner.id) == participant &&
        p.revision == revision) {
      // Keeps the editor's identity as it is now, so renderer_drain_matches later fails if the
      // label belongs to another window.
      drain = RendererDrain{std::move(challenge), editor->second, p.owner, operation, revision, false};
      return {};
    }
  }
  return safety_error(K::WrongCaller);
}

Status InventoryRecord::abort_runtime_preparation(const UpdateSafety& safety, std::string_view operation) {
  if (!prepared || operation_id_text(prepared->operation) != operation) return safety_error(K::StaleOwner);
  // Cancel comes first: if the coordinator refuses, the records stay and the abort can be tried
  // again with the same operation.
  VX_TRY(safety.cancel_update_preparation(prepared->operation));
  empty_slots();
  return {};
}

// Counterpart of abort_runtime_preparation for an operation the coordinator already reports as
// Aborted: nothing is cancelled, the slots are just emptied.
Status InventoryRecord::finish_aborted_preparation(const UpdateSafety& safety, std::uint64_t operation) {
  if (!prepared || prepared->operation != operation) return safety_error(K::StaleOwner);
  VX_ASSIGN_OR_RETURN(UpdatePhase phase, safety.snapshot_update_phase());
  if (!phase.is(Phase::Aborted, operation)) return safety_error(K::StaleInventory);
  empty_slots();
  return {};
}

// Has the coordinator enforce the deadline before the phase is read. If enforcement fails but the
// phase now reads Aborted, that phase is the answer; in another phase the enforcement error is
// returned, and a failed snapshot returns its own error. The records are left alone;
// finish_aborted_preparation empties them.
Result<UpdatePhase> InventoryRecord::snapshot_phase_after_deadline(const UpdateSafety& safety) const {
  if (!prepared) return safety.snapshot_update_phase();
  auto enforced = safety.enforce_preparation_deadline(prepared->operation);
  if (enforced) return safety.snapshot_update_phase();
  auto phase = safety.snapshot_update_phase();
  if (!phase || phase->name == Phase::Aborted) return phase;
  return enforced.error();
}

Result<std::vector<PreparationParticipant>> InventoryRecord::prepared_participants(std::uint64_t operation) const {
  if (!prepared || prepared->operation != operation) return safety_error(K::StaleOwner);
  return prepared->participants;
}

Result<std::vector<PreparationParticipant>> InventoryRecord::window_preparation_participants(
    std::string_view label) const {
  if (!windows.count(label)) return safety_error(K::StaleWindow);
  std::vector<PreparationParticipant> out;
  if (prepared)
    for (const PreparationParticipant& p : prepared->participants)
      if (p.window_label && *p.window_label == label) out.push_back(p);
  return out;
}

// Passes a page's save result to the coordinator. The texts from the page serve to find the
// recorded participant, which must match in id, revision and window, so one window cannot answer
// for another's owner.
Status InventoryRecord::acknowledge_participant_save(const UpdateSafety& safety, std::string_view label,
                                                     std::string_view operation, std::string_view participant,
                                                     std::uint64_t revision, bool success) {
  VX_ASSIGN_OR_RETURN(WindowIdentity window, lookup_window_identity(label));
  if (!prepared || operation_id_text(prepared->operation) != operation) return safety_error(K::StaleOwner);
  const PreparationParticipant* found = nullptr;
  for (const PreparationParticipant& p : prepared->participants) {
    if (operation_id_text(p.owner.id) == participant && p.revision == revision && p.window_label &&
        *p.window_label == label) {
      found = &p;
      break;
    }
  }
  if (!found) return safety_error(K::WrongCaller);
  const CallerIdentity caller = CallerIdentity::window(window);
  const SaveWitness save{found->owner, found->operation, found->revision};
  // Placed before the drain check, so the editor can report a failed save even when its renderer
  // never drained.
  if (!success) return safety.report_owner_save_failure(caller, save);
  if (label == kNleEditorLabel && !renderer_drain_matches(label, operation, found->owner, revision))
    return safety_error(K::MissingOwners);
  return safety.acknowledge_owner_ready(caller, save);
}

bool InventoryRecord::renderer_drain_matches(std::string_view label, std::string_view operation,
                                             const OwnerIdentity& participant, std::uint64_t revision) const {
  if (!drain || !drain->acknowledged) return false;
  auto it = windows.find(label);
  if (it == windows.end() || !(it->second == drain->editor)) return false;
  return operation_id_text(drain->operation) == operation && drain->participant == participant &&
         drain->revision == revision;
}

// Accepts the drain answer once: a second call is refused because acknowledged is already set. For
// a tracked window, every mismatch gives the same error, so the reply does not tell which part was
// wrong.
Status InventoryRecord::acknowledge_renderer_drain(const UpdateSafety& safety, std::string_view label,
                                                   std::string_view operation, std::string_view participant,
                                                   std::uint64_t revision, std::string_view challenge) {
  VX_ASSIGN_OR_RETURN(WindowIdentity window, lookup_window_identity(label));
  if (!drain || label != kNleEditorLabel || !(window == drain->editor) ||
      operation_id_text(drain->operation) != operation || operation_id_text(drain->participant.id) != participant ||
      drain->revision != revision || drain->challenge != challenge || drain->acknowledged)
    return safety_error(K::StaleOwner);
  VX_ASSIGN_OR_RETURN(UpdatePhase phase, safety.snapshot_update_phase());
  // A drain answered after the phase has left Preparing is too late, unlike a sticker answer,
  // which is also taken in Saved.
  if (!phase.is(Phase::Preparing, drain->operation)) return safety_error(K::StaleOwner);
  drain->acknowledged = true;
  return {};
}

Status InventoryRecord::acknowledge_sticker_target(const UpdateSafety& safety, std::string_view operation,
                                                   std::string_view label, std::uint64_t handle,
                                                   std::string_view challenge) {
  if (!prepared || operation_id_text(prepared->operation) != operation) return safety_error(K::StaleOwner);
  VX_ASSIGN_OR_RETURN(UpdatePhase phase, safety.snapshot_update_phase());
  // Saved is allowed too, because runtime_installation_ready needs that phase together with all
  // stickers acknowledged, and the last sticker answer may arrive after the last owner has saved.
  if (!phase.is(Phase::Preparing, prepared->operation) && !phase.is(Phase::Saved, prepared->operation))
    return safety_error(K::StaleOwner);
  VX_ASSIGN_OR_RETURN(WindowIdentity window, lookup_window_identity(label));
  return stickers.acknowledge(operation, label, window, handle, challenge);
}

Status InventoryRecord::verify_sticker_inventory(std::string_view operation,
                                                 const LiveStickerHandles& live) const {
  std::map<std::string, LiveStickerWindow> pairs;
  for (const auto& [label, handle] : live) {
    // The caller supplies labels and handles; the identity comes from the tracked windows, so a
    // live window that is not tracked fails here before the slot compares anything.
    VX_ASSIGN_OR_RETURN(WindowIdentity window, lookup_window_identity(label));
    pairs.emplace(label, LiveStickerWindow{window, handle});
  }
  return stickers.verify(operation, pairs);
}

// Collects the reasons without stopping at the first. Owner roles {2}, one sticker unanswered,
// matching live handles and a participating editor without an acknowledged drain give the codes
// {2, 6, 7}.
Result<WaitingReasons> InventoryRecord::runtime_waiting_reasons(
    const UpdateSafety& safety, std::uint64_t operation, const std::optional<LiveStickerHandles>& live) const {
  if (!prepared || prepared->operation != operation) return safety_error(K::StaleOwner);
  VX_ASSIGN_OR_RETURN(std::vector<std::uint8_t> roles, safety.preparation_owner_roles(operation));
  WaitingReasons out;
  out.codes.insert(roles.begin(), roles.end());
  const std::string text = operation_id_text(operation);
  // An empty slot gives no operation and compares unequal, so unregistered stickers count as a
  // missing inventory rather than as all answered.
  if (stickers.operation() == text) {
    out.sticker_labels = stickers.unacknowledged();
    if (!out.sticker_labels.empty()) out.codes.insert(kWaitingSticker);
  } else {
    out.codes.insert(kWaitingInventory);
  }
  if (!live || !verify_sticker_inventory(text, *live)) out.codes.insert(kWaitingInventory);
  if (first_editor_participant(*prepared) &&
      (!drain || drain->operation != operation || !drain->acknowledged))
    out.codes.insert(kWaitingRenderer);
  return out;
}

// The strict gate before installation, stopping at the first failure: phase Saved, live sticker
// windows equal to the registered ones, every sticker acknowledged, and an acknowledged drain if
// the editor takes part. It changes no record, so it can be asked repeatedly.
Status InventoryRecord::runtime_installation_ready(const UpdateSafety& safety, std::uint64_t operation,
                                                   const LiveStickerHandles& live) const {
  if (!prepared || prepared->operation != operation) return safety_error(K::StaleOwner);
  VX_ASSIGN_OR_RETURN(UpdatePhase phase, safety.snapshot_update_phase());
  if (!phase.is(Phase::Saved, operation)) return safety_error(K::MissingOwners);
  const std::string text = operation_id_text(operation);
  VX_TRY(verify_sticker_inventory(text, live));
  if (stickers.operation() != text) return safety_error(K::StaleOwner);
  if (!stickers.all_acknowledged()) return safety_error(K::MissingOwners);
  VX_ASSIGN_OR_RETURN(std::vector<PreparationParticipant> participants, prepared_participants(operation));
  for (const PreparationParticipant& p : participants)
    if (p.window_label && *p.window_label == kNleEditorLabel &&
        (!drain || drain->operation != operation || !drain->acknowledged))
      return safety_error(K::MissingOwners);
  return {};
}

}  // namespace vexlo::update_safety
