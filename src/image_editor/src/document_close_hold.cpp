/*
 * Lets an update wait on the documents open in editor windows. The snapshot lists their current
 * owners; the close step later matches one request against the registry, has the session hold the
 * saved file, and returns a hold object. That object is checked again before the install and
 * releases the session's hold when destroyed. Registry entries are read under the registry mutex,
 * which is taken before the session is called.
 */
#include "vexlo/image_editor/document_close_hold.h"

namespace vexlo::image_editor {
namespace {

namespace us = update_safety;

// Owns shares of the registry and the session, so both outlive a registry entry that is replaced
// while the hold exists.
class EditorDocumentCloseHold final : public us::InstallHold {
 public:
  EditorDocumentCloseHold(std::shared_ptr<EditorDocumentRegistry> registry, std::string label,
                          std::shared_ptr<EditorDocumentSession> session, std::shared_ptr<const std::string> bytes,
                          EditorDocumentSession::HeldFile file)
      : registry_(std::move(registry)), label_(std::move(label)), session_(std::move(session)),
        bytes_(std::move(bytes)), file_(std::move(file)) {}
  ~EditorDocumentCloseHold() override { session_->release_update_hold(file_); }

  // check_editor_document_close_hold: the registry still lists this very
  // session for the window, and the session proves the held bytes and file.
  Status check_before_install() override {
    std::lock_guard lock(registry_->mutex());
    // The snapshot is compared by pointer, not by text. Each committed revision stores a new
    // string, so even a recommit of identical text makes the hold fail as changed.
    auto found = registry_->entries().find(label_);
    if (found == registry_->entries().end() || found->second.session != session_ || found->second.retired ||
        found->second.last_snapshot != bytes_)
      return code_only("EDITOR_DOCUMENT_CLOSE_CHANGED");
    // Runs with the registry mutex still held, so no revision can be committed through the
    // registry between the two checks.
    if (auto checked = session_->check_update_hold(file_, *bytes_); !checked.ok())
      return code_only(text_of_error(checked.error()));
    return {};
  }

 private:
  std::shared_ptr<EditorDocumentRegistry> registry_;
  std::string label_;
  std::shared_ptr<EditorDocumentSession> session_;
  std::shared_ptr<const std::string> bytes_;
  EditorDocumentSession::HeldFile file_;
};

}  // namespace

Result<std::vector<us::DocumentOwnerEntry>> snapshot_editor_document_registry(EditorDocumentRegistry& registry) {
  std::lock_guard lock(registry.mutex());
  std::vector<us::DocumentOwnerEntry> owners;
  for (const auto& [label, entry] : registry.entries()) {
    // Retired entries stay in the map, so they must be skipped here or a closed document would
    // still count as an owner.
    if (entry.retired || !entry.session) continue;
    owners.push_back({label, entry.window, entry.session->owner()});
  }
  return owners;
}

us::InstallStep editor_document_close_step(std::shared_ptr<EditorDocumentRegistry> registry,
                                           std::uint64_t running_operation, us::DocumentRequest request) {
  return [registry = std::move(registry), running_operation,
          request = std::move(request)]() -> Result<std::unique_ptr<us::InstallHold>> {
    const us::PreparationParticipant& p = request.participant;
    // Needs no registry state, so a request from another operation is turned away before the lock
    // is taken.
    if (p.operation != running_operation) return code_only("EDITOR_DOCUMENT_CLOSE_WRONG_OPERATION");
    const std::string& label = request.window.label;
    std::lock_guard lock(registry->mutex());
    auto found = registry->entries().find(label);
    if (found == registry->entries().end()) return code_only("EDITOR_DOCUMENT_NOT_MOUNTED");
    const EditorDocumentRegistry::Entry& entry = found->second;
    // The label alone is not enough, since a later window can reuse it; the window identity and
    // the session owner must match too. The snapshot must exist because it is dereferenced below.
    if (entry.retired || !entry.session || !(entry.window == request.window.identity) ||
        !(entry.session->owner() == p.owner) || !p.window_label || *p.window_label != label || !entry.last_snapshot)
      return code_only("EDITOR_DOCUMENT_STALE_OWNER");
    const us::SaveWitness witness{p.owner, p.operation, p.revision};
    auto held = entry.session->hold_for_update(witness, *entry.last_snapshot);
    if (!held.ok()) return code_only(text_of_error(held.error()));
    // The hold shares the entry's snapshot pointer instead of copying the text, which is what
    // makes the later pointer comparison work.
    return std::unique_ptr<us::InstallHold>(new EditorDocumentCloseHold(registry, label, entry.session,
                                                                        entry.last_snapshot, std::move(*held)));
  };
}

}  // namespace vexlo::image_editor
