#pragma once
// The document owner the editor window has mounted, and the steps of the
// update protocol its page drives: capabilities, mount, changed, save,
// prepare and retire, plus the lookup by which the editor's other package
// writes (save, checkpoint, journal line) find that owner.
//
// An entry is bound to the window's tracked identity: a window created
// again has a new one, so the old entry answers "NLE_UPDATE_STALE_OWNER"
// until the page mounts again. Entries are never removed; retiring marks
// them, a new mount replaces them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/nle/saving/document_owner.h"
#include "vexlo/nle/saving/document_sessions.h"
#include "vexlo/update_safety/editor_update_gates.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::nle::saving {

inline constexpr std::string_view kEditorWindowLabel = "nle-editor";

struct NleWindowOwner {
  update_safety::WindowIdentity window;
  OwnerRef owner;
  std::shared_ptr<const json::Value> snapshot;  // the latest document given
  bool retired = false;
  bool private_recovery = false;
  // The package folder as it was mounted (device and inode): a folder no
  // longer there, or another one at its path, is the package gone.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> package_folder;
};

// The editor's window-bound owners and the gate an update preflight freezes
// to keep them still. Lock order: the gate's count is taken before this
// lock; inside it the owner's, the session registry's and update safety's.
// The reels projects the editor window mounts have owners of their own,
// in a map under its own lock, behind the same gate.
class NleDocumentOwners {
 public:
  std::mutex& mutex() { return mu_; }
  std::map<std::string, NleWindowOwner>& entries() { return entries_; }  // under mutex()
  std::mutex& reels_mutex() { return reels_mu_; }
  std::map<std::string, NleWindowOwner>& reels_entries() { return reels_entries_; }  // under reels_mutex()
  update_safety::WindowOwnerGate& gate() { return gate_; }

 private:
  std::mutex mu_;
  std::map<std::string, NleWindowOwner> entries_;
  std::mutex reels_mu_;
  std::map<std::string, NleWindowOwner> reels_entries_;
  update_safety::WindowOwnerGate gate_;
};

// The program around the protocol: its media grant store and its window
// toolkit.
class NleSavingDesktop {
 public:
  virtual ~NleSavingDesktop() = default;
  // Moves the program's media grants to the saved project.json, so the
  // update preflight holds the package's media against this selection.
  virtual Status record_saved_selection(const media::SavedDocumentWitness& saved) = 0;
  // Whether the toolkit has a window of the label; none where no toolkit
  // runs (the inventory's record then stands for the window).
  virtual std::optional<bool> window_exists(std::string_view label) = 0;
};

// Where no application runs: no grant store follows a save, and no toolkit
// answers for a window.
class UnbuiltNleSavingDesktop final : public NleSavingDesktop {
 public:
  Status record_saved_selection(const media::SavedDocumentWitness&) override { return {}; }
  std::optional<bool> window_exists(std::string_view) override { return std::nullopt; }
};

// The managed states the protocol works with; a missing one answers
// "NLE_UPDATE_NOT_CONFIGURED".
struct NleSavingServices {
  std::shared_ptr<update_safety::UpdateSafety> safety;
  std::shared_ptr<update_safety::RuntimeWindowInventory> inventory;
  std::shared_ptr<NleDocumentOwners> owners;
  std::shared_ptr<update_safety::PreparationCommands> preparation;
  std::shared_ptr<DocumentSessionRegistry> sessions;
  // The roaming application data folder; empty when it cannot be found.
  std::filesystem::path application_data;
  std::shared_ptr<NleSavingDesktop> desktop = std::make_shared<UnbuiltNleSavingDesktop>();
  // The recording engine's presentation package; none where no recorder runs.
  std::shared_ptr<media::PresentationSection> presentation;
};

// The window's update participant: only the editor window is one
// (NLE_UPDATE_WRONG_WINDOW), and only while the inventory tracks it.
Result<update_safety::WindowIdentity> resolve_nle_update_participant(const NleSavingServices& s,
                                                                         std::string_view label);
// How a reopened presentation names the editor window that reopened it.
std::uint64_t nle_participant_owner(const update_safety::WindowIdentity& window);
// Not retired, and mounted for this very window instance.
bool owner_entry_live(const NleWindowOwner& entry, const update_safety::WindowIdentity& window);
// One count of the owners' gate ("NLE_UPDATE_WINDOW_OWNER_FROZEN", ...).
Result<update_safety::OwnerMutationGuard> begin_owner_mutation(NleDocumentOwners& owners);

// The session window of a tracked window: its label and identity.
Result<SessionWindow> session_window(const NleSavingServices& s, std::string_view label);

// {"snapshotBinding":true,"version":1}
Result<std::string> nle_update_capabilities(const NleSavingServices& s, std::string_view label);
// The owner id.
Result<std::string> nle_update_mount(const NleSavingServices& s, std::string_view label,
                                         const std::optional<std::string>& project_path, std::uint64_t generation,
                                         const json::Value& document, bool committed);
Status nle_update_changed(const NleSavingServices& s, std::string_view label, std::string_view owner_id,
                              std::uint64_t generation, const json::Value& document, bool committed);
Status nle_update_save(const NleSavingServices& s, std::string_view label, std::string_view owner_id,
                           std::uint64_t generation, const json::Value& document);
Status nle_update_prepare(const NleSavingServices& s, std::string_view label, std::string_view owner_id,
                              std::string_view operation_id, std::uint64_t generation, const json::Value& document);
Status nle_update_retire(const NleSavingServices& s, std::string_view label, std::string_view owner_id);

Result<OwnerRef> nle_window_owner_for_package(const NleSavingServices& s, std::string_view label,
                                                  const std::filesystem::path& canonical_package);

// The entry's latest snapshot (for the update close hold).
std::shared_ptr<const json::Value> nle_window_snapshot(const NleSavingServices& s, std::string_view label);

}  // namespace vexlo::nle::saving
