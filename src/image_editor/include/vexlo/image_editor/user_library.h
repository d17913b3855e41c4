#pragma once
// The user's own library of the image editor (definitions, presets,
// resources and payloads shared by every editor window): one JSON file,
// "editor-v2/user-library.vexlo" in the roaming folder, and its one native
// owner. The owner remembers the exact bytes it last read or wrote and
// refuses to touch a file that changed behind its back; from then on it stays
// in recovery for the life of the process, so an outside edit is never
// overwritten. Every save is durable and runs under an update lease, and the
// owner is registered with update safety so an update waits for it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::image_editor {

inline constexpr std::uint64_t kEditorLibraryLimit = 300'000'000;
inline constexpr std::uint64_t kEditorLibraryRevisionMax = (std::uint64_t{1} << 53) - 1;
// The document a library without a file stands for (72 bytes).
inline constexpr std::string_view kDefaultEditorLibrary =
    R"({"version":4,"definitions":[],"presets":[],"resources":[],"payloads":[]})";
inline constexpr std::string_view kLibraryNeedsRecoveryText = "Library owner requires recovery";
inline constexpr std::string_view kLibraryChangedEvent = "editor-v2-user-library-changed";

// "editor-v2/user-library.vexlo" under the application data folder.
std::filesystem::path editor_user_library_path(const std::filesystem::path& base);

// None, or the message: the size limit, "Editor user library is not valid
// JSON: ..." or "Unsupported editor user library format".
std::optional<std::string> validate_editor_user_library(std::string_view bytes);

// The file's bytes, none when it does not exist; "Library exceeds size
// limit" above the limit (nothing past limit + 1 is read).
Result<std::optional<std::string>> read_bounded_library_file(const std::filesystem::path& path);

class EditorUserLibraryOwner;

// The library held for an update's exit: the owner's lock kept, so no save
// runs, and the file as the preparation's strict save left it held open.
// Dropping it (on the thread that took it) closes the file and lets saves
// run again.
class LibraryCloseHold {
 public:
  ~LibraryCloseHold();
  LibraryCloseHold(const LibraryCloseHold&) = delete;
  LibraryCloseHold& operator=(const LibraryCloseHold&) = delete;
  // The preparation still saved, the owner's revision unmoved, and the held
  // file still exactly the saved library: "Library close operation changed",
  // "Held library file changed during close" (the owner then requires
  // recovery), "Library update safety: " + the error, or the read error.
  Result<void> check() const;

 private:
  friend class EditorUserLibraryOwner;
  LibraryCloseHold(std::shared_ptr<EditorUserLibraryOwner> owner, int fd, update_safety::SaveWitness witness);
  std::shared_ptr<EditorUserLibraryOwner> owner_;
  int fd_;
  update_safety::SaveWitness witness_;
};

class EditorUserLibraryOwner : public std::enable_shared_from_this<EditorUserLibraryOwner> {
 public:
  // Reads and checks the file (the default document when there is none) and
  // registers the owner with update safety.
  static Result<std::shared_ptr<EditorUserLibraryOwner>> create(const update_safety::UpdateSafety& safety,
                                                                 const std::filesystem::path& file);

  // The library text, or none while no file exists.
  Result<std::optional<std::string>> read();
  // An ordinary save of a text the caller has validated.
  Status save(std::string_view bytes);
  // The strict save an update preparation asks for: the current text (or the
  // default document) written again and acknowledged to the preparation.
  Status save_for_preparation(const update_safety::SaveWitness& witness);

  // The close hold of the saved preparation `witness`: "Wrong native library
  // owner", "Library update preparation is not ready", "Library owner
  // poisoned", "Library requires recovery", "Library changed outside its
  // native owner; recovery required", "Stale library revision", "Hold saved
  // library file: " + the system's text, or the first check's refusal.
  Result<std::unique_ptr<LibraryCloseHold>> prepare_close(const update_safety::SaveWitness& witness);
  const update_safety::OwnerIdentity& owner() const { return owner_; }
  std::uint64_t revision();

  // Tests start near the revision limit.
  void set_revision_for_test(std::uint64_t revision);

  EditorUserLibraryOwner(const update_safety::UpdateSafety& safety, std::filesystem::path file, std::string resource,
                         update_safety::OwnerIdentity owner, std::optional<std::string> baseline);

 private:
  friend class LibraryCloseHold;
  template <class F>
  auto locked(F&& step) -> decltype(step());
  // Deadline and phase: none, or the refusal (`not_saved` when the phase is
  // not saved for the operation).
  std::optional<std::string> saved_phase_refusal(std::uint64_t operation, std::string_view not_saved) const;
  Status verify_baseline();
  Status write_leased(update_safety::UpdateLease lease, std::string_view bytes);

  update_safety::UpdateSafety safety_;
  std::filesystem::path file_;
  std::string resource_;
  update_safety::OwnerIdentity owner_;
  std::mutex mu_;
  bool poisoned_ = false;
  std::optional<std::string> baseline_;
  std::uint64_t revision_ = 0;
  bool requires_recovery_ = false;
};

}  // namespace vexlo::image_editor
