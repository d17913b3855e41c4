#pragma once
// What saving keeps across commands: the documents' owners and sessions and
// the editor windows' hold on the inventory.

#include "vexlo/commands/state_member.h"

namespace vexlo::document_sessions {
class DocumentSessionRegistry;
}  // namespace vexlo::document_sessions

namespace vexlo::nle::saving {

using vexlo::document_sessions::DocumentSessionRegistry;
class NleDocumentOwners;
class NleWindowInventoryHold;

struct NleSavingStates {
  VEXLO_PROGRAM_STATE(NleSavingStates, NleDocumentOwners, nle_document_owners)
  VEXLO_PROGRAM_STATE(NleSavingStates, DocumentSessionRegistry, nle_document_sessions)
  VEXLO_PROGRAM_STATE(NleSavingStates, NleWindowInventoryHold, nle_window_inventory_hold)
};

}  // namespace vexlo::nle::saving
