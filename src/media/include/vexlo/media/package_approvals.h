#pragma once
// Which package folders the user opened in this run, and which package each
// window has open.
//
// A package is a folder named "*.vexlo". The package a window is bound to
// decides the media owner its package media are admitted under: the owner
// key is the canonical package root as text, or "native-unsaved-selection"
// for a window without a package. Every later admission for the window
// re-checks the binding under the window table's lock, so a window that has
// meanwhile opened another package cannot admit into the old owner.
//
// Lock order: a loaded grant store first, then the window table, then the
// registry. The approved-roots table is never locked with anything else.
// Nothing here is persisted.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"

namespace vexlo::media {

inline constexpr std::string_view kUnsavedSelectionOwnerKey = "native-unsaved-selection";

// The owner key of a canonical package root.
std::string package_owner_key(std::string_view canonical_root);

class PackageMediaApprovals {
 public:
  PackageMediaApprovals() = default;
  PackageMediaApprovals(const PackageMediaApprovals&) = delete;
  PackageMediaApprovals& operator=(const PackageMediaApprovals&) = delete;

  void add_approved_root(const std::string& canonical_root);
  bool is_approved_root(const std::string& canonical_root) const;
  std::size_t approved_root_count() const;

  // The canonical root the window has open, if any.
  std::optional<std::string> package_for(std::string_view label) const;
  void set_window_package(std::string_view label, const std::string& canonical_root);
  void forget_window(std::string_view label);

  // Runs `action(bound)` with the window table locked, `bound` being the
  // window's current package (or none). The action may call the registry
  // (which is locked after this table) but never back into this object.
  template <class F>
  auto with_window_package(std::string_view label, F&& action) const
      -> std::invoke_result_t<F, const std::optional<std::string>&> {
    std::lock_guard lock(windows_mutex_);
    auto it = window_packages_.find(std::string(label));
    std::optional<std::string> bound;
    if (it != window_packages_.end()) bound = it->second;
    return std::forward<F>(action)(bound);
  }

  // Runs `action()` with the window table locked once the binding still
  // names the window's package (MEDIA_OWNER_PROJECT_MISMATCH otherwise).
  template <class F>
  auto with_binding(const PackageMediaBinding& binding, F&& action) const -> std::invoke_result_t<F> {
    return with_window_package(binding.token.window_label,
                               [&](const std::optional<std::string>& bound) -> std::invoke_result_t<F> {
                                 if (!binding_matches(binding, bound))
                                   return media_error("MEDIA_OWNER_PROJECT_MISMATCH");
                                 return std::forward<F>(action)();
                               });
  }

  static bool binding_matches(const PackageMediaBinding& binding, const std::optional<std::string>& bound);

 private:
  mutable std::mutex roots_mutex_;
  std::set<std::string> approved_roots_;
  mutable std::mutex windows_mutex_;
  std::map<std::string, std::string> window_packages_;
};

// Approves a "*.vexlo" folder for this run. Codes: MEDIA_PACKAGE_UNAVAILABLE,
// MEDIA_PACKAGE_TYPE_DENIED (extension other than "vexlo", ASCII case
// ignored), MEDIA_PROTECTED_ROOT_DENIED (the package and a private root
// contain one another).
Status approve_package_root(PackageMediaApprovals& approvals, std::string_view package);

// Binds a window to the package it has just created: approves it, records it
// as a grant-store project, grants the window's admitted image, video and
// audio files to it, then begins the package's media owner for the window.
Status bind_window_to_package(PackageMediaApprovals& approvals, MediaGrantStore& store,
                              LocalMediaRegistry& registry, std::string_view label, std::string_view package);
// The same, granting only the held files among `files` (the files a new
// project uses): whatever else the window still holds from an earlier
// project, stale or not, is no business of the new package.
Status bind_window_to_package_files(PackageMediaApprovals& approvals, MediaGrantStore& store,
                                    LocalMediaRegistry& registry, std::string_view label, std::string_view package,
                                    const std::vector<std::string>& files);

std::optional<std::string> package_approval_for(const PackageMediaApprovals& approvals, std::string_view label);
// For every destroyed window, after the registry has revoked its media.
void forget_window_package(PackageMediaApprovals& approvals, std::string_view label);

// The owner the window admits under now (begun when missing), with the
// package the window was bound to at that moment.
Result<PackageMediaBinding> bind_package_media_owner(const PackageMediaApprovals& approvals,
                                                     LocalMediaRegistry& registry, std::string_view label);
// The binding's owner token while the window still has the same package
// (MEDIA_OWNER_PROJECT_MISMATCH) and the owner's epoch is current
// (MEDIA_OWNER_REVOKED).
Result<MediaOwnerToken> check_package_lock_owner(const PackageMediaApprovals& approvals,
                                                 const LocalMediaRegistry& registry,
                                                 const PackageMediaBinding& binding);

}  // namespace vexlo::media
