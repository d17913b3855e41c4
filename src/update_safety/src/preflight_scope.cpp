/*
 * Holds a closing scope against what is live right now and answers with a snapshot or a coded
 * refusal. The window and overlay checks come in pairs: the first returns a snapshot tagged with
 * the operation, the second runs the same check on fresh data and demands an equal snapshot. The
 * document functions join covered windows to preparation participants by label, either to confirm
 * the registered owners or to build requests. No state is kept between calls, so the caller has to
 * carry the first snapshot to the second check.
 */
#include "vexlo/update_safety/preflight_scope.h"

#include <algorithm>
#include <set>

namespace vexlo::update_safety {
namespace {

constexpr const char* kLiveScopeChanged = "UPDATE_PREFLIGHT_LIVE_WINDOW_SCOPE_CHANGED";
constexpr const char* kOverlayScopeChanged = "UPDATE_PREFLIGHT_OVERLAY_WINDOW_SCOPE_CHANGED";

Error host_code(std::uint8_t kind, std::string_view what) {
  return code_only("UPDATE_PREFLIGHT_" + std::string(host_kind_name(kind)) + std::string(what));
}

// The result points into participants, so that vector must outlive it unchanged. Participants
// without a window label are left out.
std::vector<const PreparationParticipant*> naming(const std::vector<PreparationParticipant>& participants,
                                                  const std::string& label) {
  std::vector<const PreparationParticipant*> out;
  for (const PreparationParticipant& p : participants)
    if (p.window_label && *p.window_label == label) out.push_back(&p);
  return out;
}

}  // namespace

std::string_view host_kind_name(std::uint8_t kind) {
  switch (kind) {
    case kHostEditor: return "Editor";
    case kHostNle: return "Nle";
    case kHostReels: return "Reels";
    case kHostPresentation: return "Presentation";
    default: return "Unknown";
  }
}

bool is_overlay_label(std::string_view label) { return label.size() >= 8 && label.substr(0, 8) == "overlay-"; }

Result<OwnershipSnapshot> verify_live_window_scope(std::uint64_t operation, const std::vector<ClosePlanWindow>& scope,
                                                   LiveWindowInventory live, const NativeWindowExists& exists) {
  // Of two covered windows under one label the later one counts.
  std::map<std::string, WindowIdentity> covered;
  for (const ClosePlanWindow& w : scope) covered[w.label] = w.identity;
  // Equal counts, together with the lookup of each live label below, make the two label sets
  // identical. A covered window that has gone therefore needs no loop of its own: two covered and
  // one live is refused here.
  if (live.size() != covered.size()) return code_only(kLiveScopeChanged);
  std::set<std::uint64_t> seen;
  for (const auto& [label, entry] : live) {
    // Handles must be distinct as well as nonzero: if two labels both report handle 500, the
    // second insert fails. The existence callback comes last, so it is not asked about a zero or
    // repeated handle.
    if (entry.handle == 0 || !seen.insert(entry.handle).second || !exists(entry.handle))
      return code_only(kLiveScopeChanged);
    auto found = covered.find(label);
    // A window made again under its old label has a new generation.
    if (found == covered.end() || found->second.token != entry.identity.token ||
        found->second.id != entry.identity.id)
      return code_only(kLiveScopeChanged);
  }
  return OwnershipSnapshot{operation, std::move(live)};
}

Result<void> recheck_live_window_inventory(const OwnershipSnapshot& first, std::uint64_t operation,
                                           const std::vector<ClosePlanWindow>& scope, LiveWindowInventory again,
                                           const NativeWindowExists& exists) {
  VX_ASSIGN_OR_RETURN(auto second, verify_live_window_scope(operation, scope, std::move(again), exists));
  // The scope holds labels, identities and roles but no native handles, so passing the scope check
  // twice does not show that the windows stayed the same. The comparison with the first snapshot
  // covers that.
  if (!(second == first)) return code_only("UPDATE_PREFLIGHT_LIVE_WINDOW_REPLACED");
  return {};
}

Result<OverlayScope> check_overlay_scope(std::uint64_t operation, const std::vector<LiveWindow>& live,
                                         const OverlayInventory& recorded) {
  std::map<std::string, const LiveWindow*> overlays;
  for (const LiveWindow& w : live)
    if (is_overlay_label(w.label)) overlays[w.label] = &w;
  // Overlays are counted by distinct label, since a repeated label overwrites its map entry. The
  // loop below starts from the recorded side, so a live overlay that nobody recorded shows up here
  // as a difference in size.
  if (overlays.size() != recorded.size()) return code_only(kOverlayScopeChanged);
  std::set<std::uint64_t> marks;
  for (const auto& [label, record] : recorded) {
    if (record.mark == 0 || !marks.insert(record.mark).second) return code_only(kOverlayScopeChanged);
    auto found = overlays.find(label);
    if (found == overlays.end() || found->second->handle != record.handle ||
        found->second->generation != record.generation)
      return code_only(kOverlayScopeChanged);
  }
  return OverlayScope{operation, recorded};
}

Result<void> check_overlays_unreplaced(const OverlayScope& earlier, std::uint64_t operation,
                                       const std::vector<LiveWindow>& live, const OverlayInventory& recorded) {
  VX_ASSIGN_OR_RETURN(auto again, check_overlay_scope(operation, live, recorded));
  if (!(again == earlier)) return code_only("UPDATE_PREFLIGHT_OVERLAY_WINDOW_REPLACED");
  return {};
}

Result<void> check_document_hosts(std::uint8_t kind, const std::vector<ClosePlanWindow>& scope,
                                  const std::vector<PreparationParticipant>& participants,
                                  const std::vector<DocumentOwnerEntry>& owners) {
  std::vector<const ClosePlanWindow*> hosts;
  for (const ClosePlanWindow& w : scope)
    if (w.roles.count(kind)) hosts.push_back(&w);
  // The loop goes from hosts to owners and would not notice a surplus owner entry; this count
  // does.
  if (hosts.size() != owners.size()) return host_code(kind, "_HOST_SCOPE_MISMATCH");
  for (const ClosePlanWindow* w : hosts) {
    const auto named = naming(participants, w->label);
    // With two participants under one label it would be open whose owner the registered entry has
    // to match.
    if (named.size() != 1) return host_code(kind, "_HOST_IDENTITY_MISMATCH");
    const bool owned = std::any_of(owners.begin(), owners.end(), [&](const DocumentOwnerEntry& o) {
      return o.label == w->label && o.identity == w->identity && o.owner == named.front()->owner;
    });
    if (!owned) return host_code(kind, "_HOST_IDENTITY_MISMATCH");
  }
  return {};
}

Result<std::vector<DocumentRequest>> plan_document_requests(const std::vector<ClosePlanWindow>& scope,
                                                            const std::vector<PreparationParticipant>& participants,
                                                            bool editor_registry_managed) {
  std::vector<DocumentRequest> requests;
  for (const ClosePlanWindow& w : scope)
    for (std::uint8_t kind : w.roles) {
      // This skip stands before the participant lookup, so a presentation role without a
      // participant is no error.
      if (kind == kHostPresentation) continue;
      const auto named = naming(participants, w.label);
      if (named.empty()) return code_only("UPDATE_PREFLIGHT_DOCUMENT_REQUEST_MISSING");
      if (named.size() > 1) return code_only("UPDATE_PREFLIGHT_DOCUMENT_REQUEST_AMBIGUOUS");
      if (kind == kHostEditor && !editor_registry_managed) return code_only("UPDATE_PREFLIGHT_EDITOR_HOST_MISSING");
      // A window with two document roles yields two requests that carry the same participant.
      requests.push_back({kind, w, *named.front()});
    }
  return requests;
}

}  // namespace vexlo::update_safety
