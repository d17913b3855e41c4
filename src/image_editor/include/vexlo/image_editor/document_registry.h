#pragma once
// The open image-editor documents, one per editor window (the main window
// and the capture overlays), and the steps of the document update protocol
// the pages drive: mount, changed, save, prepare, retire and capabilities,
// plus the two gates the older save and autosave commands pass.
//
// An entry is bound to the window's identity in the runtime window
// inventory: a window created again has a new identity, so the old entry
// answers "EDITOR_DOCUMENT_STALE_OWNER" until the page mounts again.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vexlo/image_editor/document_session.h"
#include "vexlo/image_editor/window_documents.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::image_editor {

class EditorDocumentRegistry {
 public:
  struct Entry {
    std::string document_id;
    update_safety::WindowIdentity window;
    std::shared_ptr<EditorDocumentSession> session;
    std::string owner_id;  // decimal text, compared byte for byte
    std::shared_ptr<const std::string> last_snapshot;
    bool retired = false;
  };

  std::mutex& mutex() { return mu_; }
  std::map<std::string, Entry>& entries() { return entries_; }  // under mutex()

 private:
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

// The managed states the protocol works with; a missing one answers
// "EDITOR_DOCUMENT_NOT_CONFIGURED".
struct EditorDocumentServices {
  std::shared_ptr<update_safety::UpdateSafety> safety;
  std::shared_ptr<update_safety::RuntimeWindowInventory> inventory;
  std::shared_ptr<EditorDocumentRegistry> registry;
  std::shared_ptr<update_safety::PreparationCommands> preparation;
  std::shared_ptr<EditorWindowSessions> sessions;  // the caller check of a new document
  std::filesystem::path application_data;  // where the autosave folder is
};

// The owner id text of the window's document.
Result<std::string> mount_editor_document(const EditorDocumentServices& s, std::string_view label,
                                          std::string_view document_id, std::uint64_t revision,
                                          std::string_view project_json);
Status editor_document_changed(const EditorDocumentServices& s, std::string_view label, std::string_view owner_id,
                               std::uint64_t revision, std::string_view project_json);
Status save_editor_document(const EditorDocumentServices& s, std::string_view label, std::string_view owner_id,
                            std::uint64_t revision, std::string_view project_json);
Status prepare_editor_document(const EditorDocumentServices& s, std::string_view label, std::string_view owner_id,
                               std::string_view operation_id, std::uint64_t revision,
                               std::string_view project_json);
Status retire_editor_document(const EditorDocumentServices& s, std::string_view label, std::string_view owner_id);
Status check_editor_update_capabilities(const EditorDocumentServices& s, std::string_view label);

// The older autosave command never writes: "EDITOR_USE_BOUND_DOCUMENT_SAVE"
// for a tracked window.
Status refuse_unbound_editor_autosave(const EditorDocumentServices& s, std::string_view label);
// A Save As needs the window's mounted document and exactly its committed
// snapshot.
Status check_bound_editor_project_save(const EditorDocumentServices& s, std::string_view label,
                                       std::string_view project_json);

}  // namespace vexlo::image_editor
