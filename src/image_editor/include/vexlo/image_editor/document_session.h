#pragma once
// One open image-editor document as the native side sees it: the revision
// and snapshot the page last committed, and the document's autosave file as
// this session last read or wrote it. A write is admitted only for exactly
// the committed snapshot and only while the file on disk is the one this
// session left there; the file is written durably under an update lease, so
// an update never lands under unsaved work.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::image_editor {

// The document protocol's refusals: a code of its family
// ("EDITOR_DOCUMENT_STALE_REVISION", "EDITOR_UPDATE_" and an update-safety
// error's name), or a failure it passes through (a file call's text) under
// kEditorDocumentFailed. Either way the page receives text_of_error's one
// text, the code alone or the passed text alone.
inline constexpr const char* kEditorDocumentFailed = "EDITOR_DOCUMENT_FAILED";

inline Error fail(std::string code) { return code_only(std::move(code)); }
inline Error fail_text(std::string message) { return make_error(kEditorDocumentFailed, std::move(message)); }

// SHA-256 (hex) of the file at `path`; none when it does not exist;
// "EDITOR_PROJECT_TOO_LARGE" above 300,000,000 bytes; else the I/O text.
Result<std::optional<std::string>> read_document_digest(const std::filesystem::path& path);
// The same over an open file, read from offset 0.
Result<std::string> read_document_digest_from_fd(int fd);

// "EDITOR_UPDATE_" and the update-safety error's debug name.
std::string format_editor_update_error(const Error& error);

class EditorDocumentSession {
 public:
  // Checks the id, revision and text, reads the disk baseline and registers
  // the update-safety owner of `window` (its one resource is `path`).
  static Result<std::shared_ptr<EditorDocumentSession>> mount(const update_safety::UpdateSafety& safety,
                                                              const update_safety::WindowIdentity& window,
                                                              std::string_view document_id,
                                                              const std::filesystem::path& path,
                                                              std::uint64_t revision, std::string_view text);

  // The page committed `revision` with `text`; nothing is written.
  Status record_revision(std::uint64_t revision, std::string_view text);
  // Writes the committed snapshot to the autosave file; with a witness it is
  // the strict save of an update preparation.
  Status admit_autosave(std::uint64_t revision, std::string_view text,
                        const std::optional<update_safety::SaveWitness>& witness);
  // Before a Save As: `text` must be the committed snapshot.
  Status confirm_saved(std::string_view text);
  // Ends the document; refused while the committed revision is unsaved.
  Status retire();

  // The file held open for an update preflight: nothing can be admitted to
  // it any more, and the session keeps it open until the record goes.
  struct HeldFile {
    update_safety::SaveWitness witness;
    vexlo::fs::UniqueFd fd;
  };
  Result<HeldFile> hold_for_update(const update_safety::SaveWitness& witness, std::string_view text);
  // The held document still exactly as held: the preparation still saved
  // for the witness, the committed snapshot `text` unchanged, and the open
  // file still the bytes written ("EDITOR_DOCUMENT_CLOSE_CHANGED",
  // "EDITOR_DOCUMENT_HELD_FILE_CHANGED").
  Status check_update_hold(const HeldFile& held, std::string_view text);
  // The hold given back once the update was refused: the document may be
  // saved again.
  void release_update_hold(const HeldFile& held);

  const update_safety::OwnerIdentity& owner() const { return owner_; }
  const std::string& document_id() const { return document_id_; }
  const std::filesystem::path& path() const { return path_; }

  EditorDocumentSession(const update_safety::UpdateSafety& safety, update_safety::WindowIdentity window,
                        update_safety::OwnerIdentity owner, std::string document_id, std::filesystem::path path,
                        std::string resource_key, std::uint64_t revision, std::string digest,
                        std::optional<std::string> baseline);

 private:
  struct Fields {
    std::uint64_t committed_revision = 0;
    std::string committed_digest;
    bool saved = false;
    std::uint64_t last_saved_revision = 0;
    bool held = false;
    std::optional<std::string> baseline;  // none: the file did not exist
    bool disk_uncertain = false;
    bool retired = false;
  };
  // Runs `step` under the session lock; an exception poisons the session.
  template <class F>
  auto locked(F&& step) -> decltype(step(std::declval<Fields&>()));
  Status verify_disk_state(Fields& f);
  update_safety::CallerIdentity caller() const { return update_safety::CallerIdentity::window(window_); }
  Status write_admitted(Fields& f, std::uint64_t revision, std::string_view text, const std::string& digest,
                        const std::optional<update_safety::SaveWitness>& witness);

  update_safety::UpdateSafety safety_;
  update_safety::WindowIdentity window_;
  update_safety::OwnerIdentity owner_;
  std::string document_id_;
  std::filesystem::path path_;
  std::string resource_key_;
  std::mutex mu_;
  bool poisoned_ = false;
  Fields fields_;
};

}  // namespace vexlo::image_editor
