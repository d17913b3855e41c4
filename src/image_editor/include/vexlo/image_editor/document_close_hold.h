#pragma once
// The install preflight's hold on an open image-editor document: the
// window's mounted document, saved by the preparation, is held open exactly
// as saved until the program exits or the update is refused, and is proved
// unchanged again just before the hand-off.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexlo/image_editor/document_registry.h"
#include "vexlo/update_safety/install_preflight.h"
#include "vexlo/update_safety/preflight_scope.h"

namespace vexlo::image_editor {

// The open documents, one per window, in label order
// ("EDITOR_DOCUMENT_POISONED" when the registry can no longer be trusted).
Result<std::vector<update_safety::DocumentOwnerEntry>> snapshot_editor_document_registry(
    EditorDocumentRegistry& registry);

// The hold of the document `request` names in the covered window:
// "EDITOR_DOCUMENT_CLOSE_WRONG_OPERATION" for another preparation,
// "EDITOR_DOCUMENT_NOT_MOUNTED", "EDITOR_DOCUMENT_STALE_OWNER" (retired,
// another window, another owner or label), or the session's own refusals.
// The hold's check is `check_editor_document_close_hold`; dropping it lets
// the document be saved again.
update_safety::InstallStep editor_document_close_step(std::shared_ptr<EditorDocumentRegistry> registry,
                                                      std::uint64_t running_operation,
                                                      update_safety::DocumentRequest request);

}  // namespace vexlo::image_editor
