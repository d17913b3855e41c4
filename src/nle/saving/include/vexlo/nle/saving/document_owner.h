#pragma once
// The owner of one timeline document open in the editor window, and the one
// writer of its package. The owner admits each new state the page reports
// (generation, digest, committed), registers the document with update
// safety, and ties every write of the package (update save, preparation
// save, project save, checkpoint, journal line) to the state it admitted and
// to update-safety leases on the files it touches. The package's
// "project.json" and journal are the owner's held files: a change to them
// that the owner did not make is noticed before the next write.
//
// Shared: whoever holds an owner may keep using it after the window's entry
// moved on; the owner then refuses what is no longer admissible.
//
// Lock order: the owner's lock, then update safety's, then the package's
// recovery lock (inside the write steps).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/digest.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/saving/document_witness.h"
#include "vexlo/nle/saving/update_codes.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::saving {

// Generations at or above this are never admitted.
inline constexpr std::uint64_t kGenerationLimit = std::uint64_t{1} << 53;
// The document role and owner kind an editor document registers with.
inline constexpr std::uint8_t kNleDocumentRole = 1;
// ... and a reels project, whose whole state is its package's reels.json.
inline constexpr std::uint8_t kReelsDocumentRole = 2;

// What one kind of document owner holds and how its writes are labelled.
// The editor's owner and the reels project's owner differ only in these;
// every check, lease and hold of the owner is the same code for both.
struct OwnerProfile {
  std::uint8_t role = kNleDocumentRole;
  // Package-relative held files; the first is the document itself, whose
  // write marks the admitted generation saved.
  std::vector<std::string> held_files;
  std::string persistence_label;
  std::string write_label;
  // The owner also knows its document by the "id" of its "working"
  // timeline (reels projects).
  bool working_identity = false;
};
const OwnerProfile& nle_owner_profile();
const OwnerProfile& reels_owner_profile();

// What a file looked like when its digest was taken, so an unchanged file
// need not be read again: the same inode, size and change time, taken at a
// moment the change time could no longer move within its tick.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t ctime_ns = 0, mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct HeldDigest {
  std::optional<Sha256Digest> digest;  // none: the file did not exist
  std::optional<FileStamp> stamp;      // set only when it can be trusted
};

struct NleOwnerState {
  std::optional<std::uint64_t> saved_generation;
  std::optional<std::uint64_t> close_operation;
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  Sha256Digest digest{};
  // The latest admitted document itself: a writer handed the very same
  // value need not serialise it again to compare digests.
  std::shared_ptr<const json::Value> admitted;
  std::map<std::string, HeldDigest> held_digests;  // by canonical path
  bool committed = false;
  bool recovery_required = false;
  // Set with `recovery_required` when one of the owner's own writes failed
  // (a full disk): the owner writes again once its held files read back as
  // it last recorded them, so what the person does next is not lost.
  bool write_failed = false;
  bool retired = false;
  // The document the package's recovery files rebuild to, as the owner's
  // own writes left them; none until a journal append rebuilt it.
  std::optional<json::Value> rebuilt;
  std::optional<FileStamp> rebuilt_checkpoints;  // the checkpoint folder then
  // The "id" of "project.json" while it holds the recorded bytes.
  std::optional<std::string> project_id;
  std::optional<Sha256Digest> project_id_digest;
};

// A running update preparation's name for this owner.
struct PreparationWitness {
  std::string window_label;
  update_safety::OwnerIdentity owner;
  std::uint64_t operation = 0;
  std::uint64_t generation = 0;
};

class NleDocumentUpdateOwner {
 public:
  NleDocumentUpdateOwner(std::string document_id, std::filesystem::path package_path,
                         std::vector<ResolvedDestination> held_files, update_safety::UpdateSafety safety,
                         update_safety::OwnerIdentity registration, update_safety::WindowIdentity window,
                         NleOwnerState state, const OwnerProfile& profile = nle_owner_profile(),
                         std::optional<std::string> working_id = std::nullopt)
      : profile_(&profile),
        working_id_(std::move(working_id)),
        document_id_(std::move(document_id)),
        package_path_(std::move(package_path)),
        held_files_(std::move(held_files)),
        safety_(std::move(safety)),
        registration_(std::move(registration)),
        window_(std::move(window)),
        state_(std::move(state)) {}

  const OwnerProfile& profile() const { return *profile_; }
  // The working timeline's "id" (reels owners only).
  const std::optional<std::string>& working_id() const { return working_id_; }
  const std::string& document_id() const { return document_id_; }
  const std::filesystem::path& package_path() const { return package_path_; }
  const std::vector<ResolvedDestination>& held_files() const { return held_files_; }
  const update_safety::UpdateSafety& safety() const { return safety_; }
  const update_safety::OwnerIdentity& registration() const { return registration_; }
  const update_safety::WindowIdentity& window() const { return window_; }
  // The owner serial as decimal text: what the page holds as "ownerId".
  std::string owner_id() const { return std::to_string(registration_.id); }

  // Runs `f` on the locked state; the poisoned-lock code once a holder left
  // through an exception.
  template <class R, class F>
  R with_state(F&& f) {
    std::lock_guard lock(mu_);
    if (poisoned_) return R(refuse(nle_update_lock_code()));
    const int unwinding = std::uncaught_exceptions();
    struct Poison {
      bool& flag;
      int unwinding;
      ~Poison() {
        if (std::uncaught_exceptions() > unwinding) flag = true;
      }
    } poison{poisoned_, unwinding};
    return f(state_);
  }
  // For tests: what the state holds now.
  NleOwnerState state_for_test() {
    std::lock_guard lock(mu_);
    return state_;
  }
  void poison_for_test() {
    std::lock_guard lock(mu_);
    poisoned_ = true;
  }

 private:
  const OwnerProfile* profile_;
  std::optional<std::string> working_id_;
  std::string document_id_;
  std::filesystem::path package_path_;
  std::vector<ResolvedDestination> held_files_;
  update_safety::UpdateSafety safety_;
  update_safety::OwnerIdentity registration_;
  update_safety::WindowIdentity window_;
  std::mutex mu_;
  bool poisoned_ = false;
  NleOwnerState state_;
};

using OwnerRef = std::shared_ptr<NleDocumentUpdateOwner>;

// The package's "project.json" and "recovery/journal.jsonl".
std::filesystem::path owner_project_file(const std::filesystem::path& package);
std::filesystem::path owner_journal_file(const std::filesystem::path& package);

Result<OwnerRef> build_nle_document_owner(const update_safety::UpdateSafety& safety,
                                              const update_safety::WindowIdentity& window,
                                              const std::filesystem::path& package_path, std::uint64_t generation,
                                              const json::Value& document, bool committed);
// The owner of another kind of document; with a working identity,
// "NLE_UPDATE_WORKING_ID" unless "working"."id" is text.
Result<OwnerRef> build_document_owner(const OwnerProfile& profile, const update_safety::UpdateSafety& safety,
                                          const update_safety::WindowIdentity& window,
                                          const std::filesystem::path& package_path, std::uint64_t generation,
                                          const json::Value& document, bool committed);

Status verify_nle_snapshot_for_update(NleDocumentUpdateOwner& owner, std::uint64_t generation,
                                          const std::shared_ptr<const json::Value>& document, bool committed);
// A new generation reported without a document: it keeps the admitted
// snapshot's digest and revision.
Status admit_generation_for_update(NleDocumentUpdateOwner& owner, std::uint64_t generation, bool committed);
// Whether the document names the owner's working timeline (always true for
// an owner without a working identity).
bool same_working_identity(const NleDocumentUpdateOwner& owner, const json::Value& document);

// Equal values of the same JSON types, so that both serialise to the same
// bytes (1 and 1.0, or 0.0 and -0.0, are not the same here).
bool same_json(const json::Value& a, const json::Value& b);

// The owner's file check on its locked state.
Status verify_nle_owner_files(NleOwnerState& state);

Status retire_saved_nle_owner(NleDocumentUpdateOwner& owner);

// Takes the owner out of update safety whatever its state, so the package
// can be mounted afresh (an owner that needs recovery can never be retired
// as saved).
Status retire_owner_for_rebuild(NleDocumentUpdateOwner& owner);

// The step that finally writes; runs under the owner's lock and the leases.
using WriteStep = std::function<Result<std::string>()>;

struct PackageWrite {
  const json::Value* snapshot = nullptr;
  bool check_generation = false;
  std::uint64_t generation = 0;
  std::optional<PreparationWitness> witness;
  std::vector<std::filesystem::path> touched;
  WriteStep step;
  // Called with the locked state after a successful step (the journal
  // append keeps its rebuilt document there).
  std::function<void(NleOwnerState&)> after = [](NleOwnerState&) {};
};

Result<std::string> persist_nle_package_document(NleDocumentUpdateOwner& owner, const PackageWrite& write);

// Runs a write of the package's "project.json" made beside the owner (a
// camera recording inserted into it) under the owner's lock. When the
// owner's files were still as its own writes left them and `write` returns
// true, the new file is recorded as the owner's own, so its next write does
// not take it for another program's change; an owner that had already seen
// such a change, or is held for an update's close, keeps refusing. False
// when the owner's lock is unusable and `write` did not run.
bool write_beside_nle_owner(NleDocumentUpdateOwner& owner, const std::function<bool()>& write);

// Whether the write touches the owner's document file (the first held file:
// project.json, or a reels project's reels.json).
bool touches_nle_project_file(const std::vector<std::filesystem::path>& touched, const NleDocumentUpdateOwner& owner);

struct SavedSelectionWitness {
  std::filesystem::path package_path;
  std::string document_id;
  update_safety::WindowIdentity window;
  Sha256Digest digest{};
};

Result<SavedSelectionWitness> take_saved_selection_witness(NleDocumentUpdateOwner& owner,
                                                               std::uint64_t generation,
                                                               const json::Value& document);

// The stamp of a path (none when it cannot be read).
std::optional<FileStamp> stamp_of_path(const std::filesystem::path& path);
// Whether a later change of the file is sure to show in its stamp.
bool stamp_settled(const FileStamp& stamp);

}  // namespace vexlo::nle::saving
