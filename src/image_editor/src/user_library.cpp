/*
 * Owns the shared editor library file and refuses to overwrite changes made by others. The owner
 * keeps the last known file contents as its baseline and compares the disk with it before a read
 * or save; a difference, or a failed write, puts it into recovery, after which these operations
 * are refused. Saves run under an update lease, raise the revision before writing, and move the
 * baseline only after the durable write. A preparation save rewrites the current contents for a
 * given revision and then acknowledges the owner as ready. One mutex guards the changing state.
 */
#include "vexlo/image_editor/user_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "utf8_text.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/runtime/publication.h"

namespace vexlo::image_editor {
namespace {

namespace us = update_safety;
namespace stdfs = std::filesystem;

constexpr const char* kLibraryError = "EDITOR_LIBRARY";
constexpr std::string_view kSaveLeaseLabel = "shared editor library save";

Error library_error(std::string text) { return make_error(kLibraryError, std::move(text)); }

std::string library_update_error(const Error& error) {
  return us::error_message_text("Library update safety", error);
}

us::CallerIdentity library_caller() { return us::CallerIdentity::native(us::NativeComponent::UserLibrary); }

bool is_integer_in(const json::Node& node, std::uint64_t low, std::uint64_t high) {
  return node.kind == json::Kind::Unsigned && node.unsigned_value >= low && node.unsigned_value <= high;
}

bool is_utf8(std::string_view bytes) { return is_nul_free_utf8(bytes); }

}  // namespace

stdfs::path editor_user_library_path(const stdfs::path& base) { return base / "editor-v2" / "user-library.vexlo"; }

std::optional<std::string> validate_editor_user_library(std::string_view bytes) {
  if (bytes.size() > kEditorLibraryLimit) return std::string("Editor user library exceeds the 300 MB limit");
  auto parsed = json::parse_document(bytes);
  if (!parsed.ok()) return "Editor user library is not valid JSON: " + parsed.error().message;
  const json::Node& doc = *parsed;
  if (doc.kind != json::Kind::Object) return std::string("Unsupported editor user library format");
  const json::Node* version = doc.find("version");
  bool ok = version && is_integer_in(*version, 2, 4);
  // Each of the four must be present and an array; their elements are not looked at.
  for (const char* key : {"definitions", "presets", "resources", "payloads"}) {
    const json::Node* member = doc.find(key);
    ok = ok && member && member->kind == json::Kind::Array;
  }
  if (!ok) return std::string("Unsupported editor user library format");
  return std::nullopt;
}

Result<std::optional<std::string>> read_bounded_library_file(const stdfs::path& path) {
  vexlo::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    // A missing file is a valid result, an empty optional, and stays distinct from a file that
    // exists with no bytes.
    if (errno == ENOENT) return std::optional<std::string>();
    return library_error(io::errno_text(errno));
  }
  auto bytes = vexlo::fs::read_fd_bounded(fd.get(), kEditorLibraryLimit);
  if (!bytes.ok()) {
    if (bytes.error().code == vexlo::fs::kFileTooLarge) return library_error("Library exceeds size limit");
    return library_error(bytes.error().message);
  }
  return std::optional<std::string>(std::move(bytes).value());
}

EditorUserLibraryOwner::EditorUserLibraryOwner(const us::UpdateSafety& safety, stdfs::path file, std::string resource,
                                               us::OwnerIdentity owner, std::optional<std::string> baseline)
    : safety_(safety),
      file_(std::move(file)),
      resource_(std::move(resource)),
      owner_(std::move(owner)),
      baseline_(std::move(baseline)) {}

Result<std::shared_ptr<EditorUserLibraryOwner>> EditorUserLibraryOwner::create(const us::UpdateSafety& safety,
                                                                                const stdfs::path& file) {
  VX_ASSIGN_OR_RETURN(std::optional<std::string> bytes, read_bounded_library_file(file));
  // A missing file is checked as the default library, but nothing is written and the baseline
  // stays empty until a save. The view points into bytes, so it must not be used after the move at
  // the end.
  const std::string_view text = bytes ? std::string_view(*bytes) : kDefaultEditorLibrary;
  if (!is_utf8(text)) return library_error("Library is not UTF-8");
  if (auto refused = validate_editor_user_library(text)) return library_error(std::move(*refused));
  auto parts = runtime::split_destination_path(file.string());
  if (!parts.ok()) return library_error(parts.error().message);
  // Registered once the file has been read and accepted, so a refused library leaves no owner
  // behind.
  auto owner = safety.register_update_owner(library_caller(), std::nullopt, 0, {us::OwnedResource(parts->key, 0)});
  if (!owner.ok()) return library_error(library_update_error(owner.error()));
  return std::make_shared<EditorUserLibraryOwner>(safety, file, parts->key, std::move(owner).value(),
                                                  std::move(bytes));
}

// Runs a step with mu_ held and turns an exception into an error, poisoning the owner because the
// step may have stopped halfway. Steps may call helpers that do not lock, such as verify_baseline
// and write_leased, but not read, save or revision, which take mu_ themselves.
template <class F>
auto EditorUserLibraryOwner::locked(F&& step) -> decltype(step()) {
  std::lock_guard lock(mu_);
  if (poisoned_) return library_error("Library owner poisoned");
  try {
    return step();
  } catch (...) {
    poisoned_ = true;
    return library_error("Library owner poisoned");
  }
}

Status EditorUserLibraryOwner::verify_baseline() {
  if (requires_recovery_) return library_error("Library requires recovery");
  auto disk = read_bounded_library_file(file_);
  // Optionals are compared, so a file that appears or vanishes counts as a change as much as
  // different bytes do. A read that fails ends up in recovery too.
  if (disk.ok() && *disk == baseline_) return {};
  // The flag is sticky: later calls are refused at the first line even if the file returns to its
  // old contents.
  requires_recovery_ = true;
  return library_error("Library changed outside its native owner; recovery required");
}

Result<std::optional<std::string>> EditorUserLibraryOwner::read() {
  return locked([&]() -> Result<std::optional<std::string>> {
    VX_TRY(verify_baseline());
    // save checks only the size of what it stores, so the baseline is checked for UTF-8 again
    // here.
    if (baseline_ && !is_utf8(*baseline_)) return library_error("Library is not UTF-8");
    return baseline_;
  });
}

std::uint64_t EditorUserLibraryOwner::revision() {
  std::lock_guard lock(mu_);
  return revision_;
}

void EditorUserLibraryOwner::set_revision_for_test(std::uint64_t revision) {
  std::lock_guard lock(mu_);
  revision_ = revision;
}

// Writes under a started lease and settles it; the baseline follows only a
// confirmed write, and any failed write leaves the owner in recovery.
Status EditorUserLibraryOwner::write_leased(us::UpdateLease lease, std::string_view bytes) {
  Status written = durable_write_file(file_, bytes);
  if (written.ok()) {
    // The file is durably in place, so the baseline follows it; a lease
    // that cannot be completed is still the save's reply, since update
    // safety would otherwise count the save as unfinished without a word.
    baseline_ = std::string(bytes);
    if (auto completed = us::complete_update_lease(std::move(lease), false); !completed.ok())
      return library_error(library_update_error(completed.error()));
    return {};
  }
  requires_recovery_ = true;
  std::string text = written.error().message;
  // A temporary the writer could not remove keeps its lease registered.
  if (durable_write_failure_of(written.error()).residual) return library_error(std::move(text));
  if (auto completed = us::complete_update_lease(std::move(lease), true); !completed.ok())
    return library_error(library_update_error(completed.error()));
  return library_error(std::move(text));
}

Status EditorUserLibraryOwner::save(std::string_view bytes) {
  if (bytes.size() > kEditorLibraryLimit) return library_error("Library exceeds size limit");
  return locked([&]() -> Status {
    VX_TRY(verify_baseline());
    // Tested before a lease is begun, so this refusal has nothing to settle, and the increment
    // below cannot pass the maximum.
    if (revision_ >= kEditorLibraryRevisionMax) return library_error("Library revision exhausted");
    auto begun = safety_.begin_witnessed_update_lease(std::nullopt, us::OwnedResource(resource_, 0), kSaveLeaseLabel);
    if (!begun.ok()) return library_error(library_update_error(begun.error()));
    us::UpdateLease lease = std::move(begun).value();
    if (auto started = us::run_under_update_lease(lease); !started.ok()) {
      (void)us::release_update_lease(std::move(lease));
      return library_error(library_update_error(started.error()));
    }
    // The new revision is announced before the write. From revision 4, 5 is recorded first; if
    // that is refused, revision_ stays 4, the file is untouched and the lease, already running, is
    // completed as failed rather than released.
    if (auto reserved = safety_.record_owner_revision(library_caller(), owner_, revision_ + 1); !reserved.ok()) {
      (void)us::complete_update_lease(std::move(lease), true);
      return library_error(library_update_error(reserved.error()));
    }
    ++revision_;  // stays raised when the write below fails
    return write_leased(std::move(lease), bytes);
  });
}

Status EditorUserLibraryOwner::save_for_preparation(const us::SaveWitness& witness) {
  // Returned before the lock and the reporting below, so a witness for another owner does not
  // report a failure.
  if (!(witness.owner == owner_)) return library_error("Wrong native library owner");
  Status result = locked([&]() -> Status {
    VX_TRY(verify_baseline());
    // The witness must name the current revision: one taken at 4 is stale once a save has raised
    // it to 5. This save does not raise it.
    if (witness.revision != revision_) return library_error("Stale library revision");
    auto begun = safety_.begin_strict_preparation_save(library_caller(), witness, us::OwnedResource(resource_, 0));
    if (!begun.ok()) return library_error(library_update_error(begun.error()));
    us::UpdateLease lease = std::move(begun).value();
    if (auto started = us::run_under_update_lease(lease); !started.ok()) {
      (void)us::release_update_lease(std::move(lease));
      return library_error(library_update_error(started.error()));
    }
    // Without a file the default library is written, which creates it and makes its text the
    // baseline.
    const std::string bytes = baseline_ ? *baseline_ : std::string(kDefaultEditorLibrary);
    VX_TRY(write_leased(std::move(lease), bytes));
    // Readiness follows only a completed write and lease; if the acknowledgement fails, the file
    // is written but the result is still a failure.
    if (auto acknowledged = safety_.acknowledge_owner_ready(library_caller(), witness); !acknowledged.ok())
      return library_error(library_update_error(acknowledged.error()));
    return {};
  });
  // A failed strict save aborts the preparation; told after the owner lock.
  if (!result.ok()) (void)safety_.report_owner_save_failure(library_caller(), witness);
  return result;
}

}  // namespace vexlo::image_editor
