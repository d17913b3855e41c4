#pragma once
// The editor's steps in update safety's install preflight: the editor
// window inventory frozen first and checked again once every step holds,
// and the close hold of the document owner the editor window mounted,
// re-checked just before installing.

#include <cstdint>
#include <memory>
#include <string>

#include "vexlo/nle/saving/close_hold.h"
#include "vexlo/nle/saving/window_inventory_hold.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/update_safety/install_preflight.h"

namespace vexlo::nle::saving {

// A document close hold as the install preflight keeps it: the saved
// document's close token stays readable, so the saved package's media can
// be held against that very document.
class SavedDocumentCloseHold : public update_safety::InstallHold {
 public:
  virtual const NleCloseToken& token() const = 0;
};

// A document close the running preparation asks of one window.
struct NleDocumentCloseRequest {
  std::string window_label;
  PreparationWitness witness;
};

// "NLE_DOCUMENT_CLOSE_WRONG_OPERATION" when the witness names another
// preparation than the running one, "NLE_UPDATE_WRONG_WINDOW",
// "NLE_UPDATE_NOT_MOUNTED", "NLE_UPDATE_STALE_OWNER" (retired, another
// window's, another owner), or the close hold's own refusals.
Result<std::unique_ptr<NleCloseToken>> hold_nle_owner_for_update(const NleSavingServices& s,
                                                                     std::uint64_t running_operation,
                                                                     const NleDocumentCloseRequest& request);

update_safety::InstallStep nle_document_close_step(NleSavingServices s, std::uint64_t running_operation,
                                                   NleDocumentCloseRequest request);
update_safety::InstallStep nle_window_inventory_step(NleSavingServices s,
                                                     std::shared_ptr<NleWindowInventoryHold> inventory);

}  // namespace vexlo::nle::saving
