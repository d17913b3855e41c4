#pragma once
// The install preflight's checks of what the saved preparation covered
// against what lives now: the windows (by label, native handle and
// registry identity), the capture overlays, the document hosts of each
// kind and the document request of every covered window. They read only
// their arguments, so the preflight can take its inventories and owner
// lists however the program keeps them, and a refusal names exactly which
// part moved.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/update_safety/identities.h"

namespace vexlo::update_safety {

// The document host kinds a covered window serves; their names appear in
// the host codes ("UPDATE_PREFLIGHT_Nle_HOST_SCOPE_MISMATCH").
inline constexpr std::uint8_t kHostEditor = 0;
inline constexpr std::uint8_t kHostNle = 1;
inline constexpr std::uint8_t kHostReels = 2;
inline constexpr std::uint8_t kHostPresentation = 3;
std::string_view host_kind_name(std::uint8_t kind);

struct LiveWindowEntry {
  std::uint64_t handle = 0;  // the native window
  WindowIdentity identity;   // as the runtime registry holds it
  bool operator==(const LiveWindowEntry& o) const { return handle == o.handle && identity == o.identity; }
};
using LiveWindowInventory = std::map<std::string, LiveWindowEntry>;

// The live inventory that matched the scope, kept to compare a later one.
struct OwnershipSnapshot {
  std::uint64_t operation = 0;
  LiveWindowInventory inventory;
  bool operator==(const OwnershipSnapshot& o) const { return operation == o.operation && inventory == o.inventory; }
};

// Whether the window manager still knows a native window.
using NativeWindowExists = std::function<bool(std::uint64_t handle)>;

// Exactly the covered windows, each on its own existing native window and
// still the window the preparation covered (not closed and made again):
// "UPDATE_PREFLIGHT_LIVE_WINDOW_SCOPE_CHANGED" otherwise.
Result<OwnershipSnapshot> verify_live_window_scope(std::uint64_t operation, const std::vector<ClosePlanWindow>& scope,
                                                   LiveWindowInventory live, const NativeWindowExists& exists);
// The scope check again on a later inventory, which must equal the first
// ("UPDATE_PREFLIGHT_LIVE_WINDOW_REPLACED").
Result<void> recheck_live_window_inventory(const OwnershipSnapshot& first, std::uint64_t operation,
                                           const std::vector<ClosePlanWindow>& scope, LiveWindowInventory again,
                                           const NativeWindowExists& exists);

bool is_overlay_label(std::string_view label);

// A recorded capture overlay: its native window, its generation and a
// mark that is non-zero and distinct among the recorded overlays.
struct OverlayRecord {
  std::uint64_t handle = 0;
  std::uint64_t generation = 0;
  std::uint64_t mark = 0;
  bool operator==(const OverlayRecord& o) const {
    return handle == o.handle && generation == o.generation && mark == o.mark;
  }
};
using OverlayInventory = std::map<std::string, OverlayRecord>;

struct LiveWindow {
  std::string label;
  std::uint64_t handle = 0;
  std::uint64_t generation = 0;
};

struct OverlayScope {
  std::uint64_t operation = 0;
  OverlayInventory recorded;
  bool operator==(const OverlayScope& o) const { return operation == o.operation && recorded == o.recorded; }
};

// The live "overlay-" windows are exactly the recorded ones
// ("UPDATE_PREFLIGHT_OVERLAY_WINDOW_SCOPE_CHANGED").
Result<OverlayScope> check_overlay_scope(std::uint64_t operation, const std::vector<LiveWindow>& live,
                                         const OverlayInventory& recorded);
// The same check later, with the same result
// ("UPDATE_PREFLIGHT_OVERLAY_WINDOW_REPLACED").
Result<void> check_overlays_unreplaced(const OverlayScope& earlier, std::uint64_t operation,
                                       const std::vector<LiveWindow>& live, const OverlayInventory& recorded);

// One open document owner of a host kind, as its owner map lists it.
struct DocumentOwnerEntry {
  std::string label;
  WindowIdentity identity;
  OwnerIdentity owner;
};

// The covered windows serving `kind` are exactly the live owners of that
// kind, each named by one participant with the owner's id:
// "UPDATE_PREFLIGHT_<kind>_HOST_SCOPE_MISMATCH" or "..._HOST_IDENTITY_MISMATCH".
Result<void> check_document_hosts(std::uint8_t kind, const std::vector<ClosePlanWindow>& scope,
                                  const std::vector<PreparationParticipant>& participants,
                                  const std::vector<DocumentOwnerEntry>& owners);

// One document close the preflight asks of a covered window.
struct DocumentRequest {
  std::uint8_t kind = kHostEditor;
  ClosePlanWindow window;
  PreparationParticipant participant;
};

// Every covered window's document requests in scope order, its kinds in
// ascending order (presentations need none): "UPDATE_PREFLIGHT_DOCUMENT_REQUEST_MISSING",
// "..._AMBIGUOUS", or "UPDATE_PREFLIGHT_EDITOR_HOST_MISSING" for an image
// editor document when the program keeps no image-editor documents.
Result<std::vector<DocumentRequest>> plan_document_requests(const std::vector<ClosePlanWindow>& scope,
                                                            const std::vector<PreparationParticipant>& participants,
                                                            bool editor_registry_managed);

}  // namespace vexlo::update_safety
