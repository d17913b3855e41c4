#pragma once
// The model store's second kind of destination: a model that is a folder
// package (the package file as downloaded and its manifest) rather than one
// file. A package streams into a staging folder beside the model, is checked
// against its catalogue entry, gets its manifest and is swapped into place
// whole, the previous model set aside until the new one stands. One lock
// covers the family's whole root folder.
//
// Layout under the resolved root R (names compared byte for byte):
//   R/<id>/<package file>          the package exactly as downloaded
//   R/<id>/<manifest file>         the install manifest
//   R/<staging prefix><id>         an install in progress (or interrupted)
//   R/<previous prefix><id>        the previous model while a new one is published

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/models/model_fetch.h"

namespace vexlo::models {

// A family's texts of its root folder and its lock.
struct PackageRootTexts {
  std::string_view not_absolute;
  std::string_view resolve_prefix;  // + the system's text
  std::string_view no_ancestor;
  std::string_view busy;
  std::string_view poisoned;
};

// What tells one package family from another: its folder names and texts.
struct ModelPackageFamily {
  std::string_view staging_prefix;
  std::string_view previous_prefix;
  std::string_view package_file;
  std::string_view manifest_file;
  PackageRootTexts root;
  std::string_view user_agent;
  ModelFetchTexts fetch_texts;
  std::string_view no_body;                      // the reply ended without one
  std::string_view server_size_mismatch_prefix;  // + "expected N, received M"
  std::string_view exceeded_prefix;              // + "expected N, received at least M"
  std::string_view size_mismatch_prefix;         // + "expected N, received M"
  std::string_view checksum_mismatch;
};

// A package operation's refusals, worded by their message. The second code
// says the files under the root may need repair: the caller leaves its
// update lease blocked.
inline constexpr const char* kModelPackageRefused = "MODEL_PACKAGE_REFUSED";
inline constexpr const char* kModelPackageRecoveryRequired = "MODEL_PACKAGE_RECOVERY_REQUIRED";

inline Error package_refused(std::string message) { return make_error(kModelPackageRefused, std::move(message)); }
inline Error package_needs_recovery(std::string message) {
  return make_error(kModelPackageRecoveryRequired, std::move(message));
}
inline bool needs_package_recovery(const Error& error) { return error.code == kModelPackageRecoveryRequired; }

// One lock per resolved root, for the life of the process. `poisoned` is set
// when an operation ends abnormally while holding it and is never cleared.
struct PackageRootLock {
  std::mutex mutex;
  std::atomic<bool> poisoned{false};
};

// Holds the root lock until dropped; marks it poisoned when dropped while an
// exception unwinds.
class PackageRootGuard {
 public:
  explicit PackageRootGuard(std::shared_ptr<PackageRootLock> lock);
  PackageRootGuard(PackageRootGuard&& other) noexcept;
  PackageRootGuard& operator=(PackageRootGuard&&) = delete;
  ~PackageRootGuard();

 private:
  std::shared_ptr<PackageRootLock> lock_;
  int uncaught_ = 0;
};

struct PackageRoot {
  std::filesystem::path resolved;
  std::shared_ptr<PackageRootLock> lock;
};

// The canonical root (through its nearest existing ancestor when it does
// not exist yet) and its one lock. The family's not-absolute and
// no-ancestor texts (MODEL_ROOT_INVALID), its resolve prefix + the system's
// text.
Result<PackageRoot> open_package_root(const std::filesystem::path& root, const PackageRootTexts& texts);
// One attempt, never waits: the busy text while another operation holds it.
Result<PackageRootGuard> try_lock_package_root(const std::shared_ptr<PackageRootLock>& lock,
                                               const PackageRootTexts& texts);

// Removes a file or link as one entry (never its target), a folder with its
// contents; nothing to do when the path is missing.
Status remove_stale_model_path(const std::filesystem::path& path);
// Flushes a folder's entries to disk; best effort.
void sync_model_folder(const std::filesystem::path& dir);
// Puts back set-aside models whose new one never arrived and removes the
// rest and every staging folder. The caller holds the root lock.
Status restore_interrupted_packages(const std::filesystem::path& root, const ModelPackageFamily& family);

// Writes the manifest into the folder: temporary file, flushed, renamed.
Status write_package_manifest(const std::filesystem::path& dir, const ModelPackageFamily& family,
                              std::string_view text);

struct PackageTransferLimits {
  long connect_seconds = 15;
  long inactivity_seconds = 0;  // 0: no limit
};

// Downloads the package into the staging folder, checks its size and
// SHA-256 digest (the packages' one kind), writes the manifest and swaps the folder into place. A failure
// removes the staging folder. The caller holds the root lock.
Status install_model_package(const std::filesystem::path& root, std::string_view id,
                             const ModelSource& source, std::string_view manifest_text,
                             const ModelPackageFamily& family, const PackageTransferLimits& limits);

// Repairs the root, then removes the model's staging folder and the model.
// No root folder: nothing to delete, and nothing is created. The caller
// holds the root lock.
Status delete_model_package(const std::filesystem::path& root, std::string_view id,
                            const ModelPackageFamily& family);

}  // namespace vexlo::models
