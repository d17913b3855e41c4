/*
 * Keeps the approved package roots and the package each window is bound to, and derives media
 * owners from them. The two records have separate mutexes, and approving a root binds no window.
 * Binding a window approves the root, registers the project, grants the media the window already
 * holds, records the package and then begins a new owner epoch. Roots are stored and compared in
 * normalized form.
 */
#include "vexlo/media/package_approvals.h"

#include <map>
#include <set>
#include <vector>

#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::media {

// The key is text: broken UTF-8 in the root becomes U+FFFD, so it serves for comparison, not for
// opening the folder.
std::string package_owner_key(std::string_view canonical_root) { return path_text(canonical_root); }

void PackageMediaApprovals::add_approved_root(const std::string& canonical_root) {
  std::lock_guard lock(roots_mutex_);
  // A set of normalized roots, so approving the same package twice leaves the count unchanged.
  approved_roots_.insert(normalized_media_path(canonical_root));
}

bool PackageMediaApprovals::is_approved_root(const std::string& canonical_root) const {
  std::lock_guard lock(roots_mutex_);
  return approved_roots_.count(normalized_media_path(canonical_root)) != 0;
}

std::size_t PackageMediaApprovals::approved_root_count() const {
  std::lock_guard lock(roots_mutex_);
  return approved_roots_.size();
}

std::optional<std::string> PackageMediaApprovals::package_for(std::string_view label) const {
  // The lambda returns a copy, so the result stays valid afterwards but does not follow a later
  // rebinding.
  return with_window_package(label, [](const std::optional<std::string>& bound) { return bound; });
}

void PackageMediaApprovals::set_window_package(std::string_view label, const std::string& canonical_root) {
  std::lock_guard lock(windows_mutex_);
  // Replaces any earlier package of the window. Readers get this normalized form back, not the
  // string passed in.
  window_packages_[std::string(label)] = normalized_media_path(canonical_root);
}

void PackageMediaApprovals::forget_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  // The root itself stays approved, and an unknown label changes nothing.
  window_packages_.erase(std::string(label));
}

bool PackageMediaApprovals::binding_matches(const PackageMediaBinding& binding,
                                            const std::optional<std::string>& bound) {
  // A binding made without a package matches only while the window still has none; once the window
  // is bound to a package, the old binding no longer matches.
  if (!binding.package_root) return !bound.has_value();
  return bound && normalized_media_path(*bound) == normalized_media_path(*binding.package_root);
}

Status approve_package_root(PackageMediaApprovals& approvals, std::string_view package) {
  auto canonical = canonical_path(package);
  if (!canonical.ok()) return media_error("MEDIA_PACKAGE_UNAVAILABLE");
  // The name rule is ASCII-case-insensitive; anything but exactly "vexlo"
  // after the last dot (five characters) is another type of folder.
  std::string_view leaf = path_leaf(*canonical);
  auto dot = leaf.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || media_extension_lower(*canonical) != "vexlo")
    return media_error("MEDIA_PACKAGE_TYPE_DENIED");
  // Checked in both directions: with a private root /a/b.vexlo/p, the package /a/b.vexlo is
  // refused for containing it, and so is a package inside p.
  for (const std::string& root : private_media_roots())
    if (media_path_within(*canonical, root) || media_path_within(root, *canonical))
      return media_error("MEDIA_PROTECTED_ROOT_DENIED");
  approvals.add_approved_root(*canonical);
  return {};
}

namespace {

// The media kinds a package grant covers.
bool grantable(const HeldMediaSource& source) {
  // Held fonts and text are passed over, not treated as errors.
  return source.kind == MediaKind::Image || source.kind == MediaKind::Video || source.kind == MediaKind::Audio;
}

// Each chosen file is granted from a held entry that still is the file on
// disk: a file chosen again after it changed is held twice, and only the
// older entry is refused. A chosen file no held entry vouches for refuses
// with the first entry's reason.
Status grant_chosen_files(MediaGrantStore& store, const std::string& package,
                          const std::vector<HeldMediaSource>& held, const std::set<std::string>& files) {
  std::map<std::string, Status> outcome;
  for (const HeldMediaSource& source : held) {
    const std::string path = normalized_media_path(source.path);
    if (!grantable(source) || files.count(path) == 0) continue;
    // A new entry starts with a default status, which is OK, so "fresh" is needed to tell it from
    // a real success.
    auto [it, fresh] = outcome.try_emplace(path);
    if (!fresh && it->second.ok()) continue;
    Status granted = grant_registry_source(store, package, source);
    // The first result is stored whatever it is; after that only a success replaces a refusal.
    // Refusals A then B keep A, and a success after them clears it.
    if (fresh || granted.ok()) it->second = std::move(granted);
  }
  // The map is sorted by path, so with several refused files the error of the first path is
  // returned, after all held entries have been tried.
  for (auto& [path, status] : outcome) VX_TRY(std::move(status));
  return {};
}

Status bind_window_granting(PackageMediaApprovals& approvals, MediaGrantStore& store, LocalMediaRegistry& registry,
                            std::string_view label, std::string_view package,
                            const std::set<std::string>* only_files) {
  VX_TRY(approve_package_root(approvals, package));
  // Resolved again because approve_package_root hands back only a status.
  auto canonical = canonical_path(package);
  if (!canonical.ok()) return media_error("MEDIA_PACKAGE_UNAVAILABLE");
  VX_TRY(register_grant_project(store, *canonical));
  {
    // The held descriptors close when this scope ends, on every path.
    VX_ASSIGN_OR_RETURN(std::vector<HeldMediaSource> held, registry.list_window_media(label));
    // A null pointer means grant everything grantable, while an empty set grants nothing.
    if (only_files) {
      VX_TRY(grant_chosen_files(store, *canonical, held, *only_files));
    } else {
      for (const HeldMediaSource& source : held)
        if (grantable(source)) VX_TRY(grant_registry_source(store, *canonical, source));
    }
  }
  // Reached only when every needed grant succeeded, so a refusal leaves the window with the
  // package it had before.
  approvals.set_window_package(label, *canonical);
  VX_TRY(registry.begin_media_owner_epoch(label, package_owner_key(*canonical)));
  return {};
}

}  // namespace

Status bind_window_to_package(PackageMediaApprovals& approvals, MediaGrantStore& store,
                              LocalMediaRegistry& registry, std::string_view label, std::string_view package) {
  return bind_window_granting(approvals, store, registry, label, package, nullptr);
}

Status bind_window_to_package_files(PackageMediaApprovals& approvals, MediaGrantStore& store,
                                    LocalMediaRegistry& registry, std::string_view label, std::string_view package,
                                    const std::vector<std::string>& files) {
  std::set<std::string> wanted;
  for (const std::string& file : files) {
    auto canonical = canonical_path(file);
    // A chosen file that no longer resolves is kept as written, so it can still match a held entry
    // by path.
    wanted.insert(normalized_media_path(canonical.ok() ? *canonical : file));
  }
  return bind_window_granting(approvals, store, registry, label, package, &wanted);
}

std::optional<std::string> package_approval_for(const PackageMediaApprovals& approvals, std::string_view label) {
  return approvals.package_for(label);
}

void forget_window_package(PackageMediaApprovals& approvals, std::string_view label) { approvals.forget_window(label); }

Result<PackageMediaBinding> bind_package_media_owner(const PackageMediaApprovals& approvals,
                                                     LocalMediaRegistry& registry, std::string_view label) {
  return approvals.with_window_package(
      label, [&](const std::optional<std::string>& bound) -> Result<PackageMediaBinding> {
        // A window with no package uses a fixed key, so media chosen there has an owner as well.
        std::string key = bound ? package_owner_key(*bound) : std::string(kUnsavedSelectionOwnerKey);
        auto token = registry.current_media_owner(label, key);
        // An epoch begins only when no owner is current for the key, so repeated calls do not
        // start a new one each time.
        if (!token.ok()) token = registry.begin_media_owner_epoch(label, key);
        VX_TRY(token);
        return PackageMediaBinding{std::move(*token), bound};
      });
}

Result<MediaOwnerToken> check_package_lock_owner(const PackageMediaApprovals& approvals,
                                                 const LocalMediaRegistry& registry,
                                                 const PackageMediaBinding& binding) {
  // Two things must hold: the window still has the package of the binding, and the registry still
  // accepts its token.
  return approvals.with_binding(binding, [&]() -> Result<MediaOwnerToken> {
    VX_TRY(registry.with_current_media_owner(binding.token));
    return binding.token;
  });
}

}  // namespace vexlo::media
