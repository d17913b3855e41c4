/*
 * Records which media files a project may use and checks files against those records before use. A
 * grant ties a project, a path and a role to the identity, size and modification time of the file,
 * and for produced files also to a content hash. The store also holds registered projects, anchor
 * folders for presentation files and the last saved selection, and lookups compare the stored
 * identities and bindings with what is on disk now. Changes are made in memory and then saved,
 * with the old entries put back if the save fails.
 */
#include "vexlo/media/media_grants.h"

#include <sys/stat.h>

#include <cerrno>

#include "vexlo/core/file_at.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::media {
namespace {

constexpr std::string_view kPresentationSuffix = ".vexlo.json";

// Case is ignored, so "Demo.VEXLO" counts. A folder named just ".vexlo" does not, since it has no
// extension.
bool is_package_folder(std::string_view canonical) { return media_extension_lower(canonical) == "vexlo"; }

// Lookups treat webcam as video, so one video grant serves both roles.
std::string normalized_role(std::string_view role) { return role == "webcam" ? "video" : std::string(role); }

// Sets `key` and saves; a failed save puts the old entry back.
template <class Map>
Status put_and_save(MediaGrantStore& store, Map& map, const std::string& key, typename Map::mapped_type value) {
  // The old entry is copied before it is overwritten, because a failed save needs it back.
  // Otherwise memory would go on honouring an entry that the caller was told had not been stored.
  std::optional<typename Map::mapped_type> old;
  if (auto it = map.find(key); it != map.end()) old = it->second;
  map.insert_or_assign(key, std::move(value));
  Status saved = save_media_grant_store(store);
  if (!saved.ok()) {
    if (old) map.insert_or_assign(key, std::move(*old));
    else map.erase(key);
  }
  return saved;
}

// Capacity counts only against new keys; an entry that already exists can be replaced even when
// the map is full.
template <class Map>
bool full_for_new_key(const Map& map, const std::string& key) {
  return !map.count(key) && map.size() >= kGrantMapLimit;
}

// The source must still be what the registry recorded.
Status check_source_unchanged(const HeldMediaSource& source, FileFacts* facts_out) {
  // Facts come from the held handle and not from the path, so they describe the file that will
  // actually be used. The size and time comparison below then refuses one that was edited since it
  // was registered.
  auto facts = read_file_facts(source.handle.get());
  if (!facts.ok() || facts->before_1970) return media_error("MEDIA_GRANT_SOURCE");
  if (facts->size != source.size || facts->modified != source.modified) return media_error("MEDIA_GRANT_CHANGED");
  *facts_out = *facts;
  return {};
}

// Font is accepted just as a source and text just as produced output, where it becomes
// "generated-json". The two rejected pairings break out of the switch to the shared error.
Result<std::string> role_for_kind(MediaKind kind, bool produced) {
  switch (kind) {
    case MediaKind::Image: return std::string("image");
    case MediaKind::Video: return std::string("video");
    case MediaKind::Audio: return std::string("audio");
    case MediaKind::Font:
      if (!produced) return std::string("font");
      break;
    case MediaKind::Text:
      if (produced) return std::string("generated-json");
      break;
  }
  return media_error("MEDIA_GRANT_ROLE");
}

// Opens the path afresh and compares it with the held file, which detects another file having been
// moved over the name. Folders are refused.
Status handle_matches_path(int fd, std::string_view path) {
  VX_ASSIGN_OR_RETURN(std::string held, media_file_identity(fd));
  VX_ASSIGN_OR_RETURN(std::string named, open_media_file_identity(path, false));
  if (held != named) return media_error("MEDIA_GRANT_CHANGED");
  return {};
}

Result<std::string> folder_identity(int dir_fd) {
  auto facts = read_file_facts(dir_fd);
  if (!facts.ok()) return media_error("MEDIA_GRANT_SOURCE");
  return fs::identity_text(facts->identity);
}

}  // namespace

// Confirms that a file on disk is the one the receipt describes. The path must match as well as
// the binding, so a receipt for one output cannot vouch for an identical file elsewhere.
Result<std::string> check_project_output_receipt(const std::optional<OutputReceipt>& receipt, std::string_view path) {
  std::string_view name = path_leaf(path);
  std::string_view parent = path_parent(path);
  if (!receipt || parent.empty() || !fs::is_plain_name(name)) return media_error("MEDIA_PROJECT_RECEIPT_REQUIRED");
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent.ok()) return media_error("MEDIA_PROJECT_RECEIPT_REQUIRED");
  // Only the parent is canonicalized and the leaf is kept as given, so a link at the leaf is not
  // swapped for its target before the comparison.
  if (join_media_path(*canonical_parent, name) != receipt->path) return media_error("MEDIA_PROJECT_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string binding, file_binding(path));
  if (binding != receipt->binding) return media_error("MEDIA_PROJECT_OUTPUT_CHANGED");
  return binding;
}

// Joins the parts as "project|file|role". Paths may contain '|' themselves, so a key alone does
// not prove which parts it was built from.
std::string grant_key(std::string_view project_key, std::string_view file_key, std::string_view role) {
  std::string key(project_key);
  key += '|';
  key += file_key;
  key += '|';
  key += role;
  return key;
}

// True if the folder now at this path is the one that was registered; another folder put in its
// place has a different identity. Errors and an unknown write also count as not current.
bool grant_project_is_current(const MediaGrantStore& store, std::string_view project) {
  if (store.unknown_write()) return false;
  auto canonical = canonical_path(project);
  if (!canonical.ok()) return false;
  auto identity = open_media_file_identity(*canonical, true);
  if (!identity.ok()) return false;
  auto it = store.record().projects.find(path_text(*canonical));
  return it != store.record().projects.end() && it->second == *identity;
}

// Tells only that an entry exists; the file is neither opened nor compared. The project is
// canonicalized here but the file is looked up as spelled, so callers should pass the canonical
// path that create_media_grant stored.
bool has_media_grant(const MediaGrantStore& store, std::string_view project, std::string_view file,
                     std::string_view role) {
  auto canonical = canonical_path(project);
  if (!canonical.ok()) return false;
  return store.record().grants.count(grant_key(path_text(*canonical), path_text(file), normalized_role(role))) != 0;
}

// Unlike has_media_grant, this resolves the file path too, so the file must exist. A recorded
// content hash is what marks a grant as produced.
bool is_produced_media_grant(const MediaGrantStore& store, std::string_view project, std::string_view file,
                             std::string_view role) {
  auto canonical_project = canonical_path(project);
  auto canonical_file = canonical_path(file);
  if (!canonical_project.ok() || !canonical_file.ok()) return false;
  auto it = store.record().grants.find(
      grant_key(path_text(*canonical_project), path_text(*canonical_file), normalized_role(role)));
  return it != store.record().grants.end() && it->second.produced_hash.has_value();
}

// Goes from cheap to costly: role, record, identities, size and time, and last the content hash.
// The caller must have taken facts from fd, since size and time come from facts while the identity
// and the hash come from fd.
Status check_media_grant(const MediaGrantStore& store, std::string_view project, std::string_view path,
                         std::string_view role_in, int fd, const FileFacts& facts) {
  if (store.unknown_write()) return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  std::string role = normalized_role(role_in);
  VX_TRY(check_media_grant_role(role, path));
  auto canonical_project = canonical_path(project);
  if (!canonical_project.ok()) return media_error("MEDIA_GRANT_PROJECT");
  VX_TRY(deny_private_media_path(path, store.folder()));
  std::string project_text = path_text(*canonical_project);
  std::string file_text = path_text(path);
  auto it = store.record().grants.find(grant_key(project_text, file_text, role));
  if (it == store.record().grants.end()) return media_error("MEDIA_GRANT_REQUIRED");
  const Grant& grant = it->second;
  // The stored parts are compared again because keys can collide: project "a|b" with file "c" and
  // project "a" with file "b|c" both give "a|b|c" before the role.
  if (grant.project != project_text || grant.path != file_text || grant.role != role)
    return media_error("MEDIA_GRANT_CHANGED");
  // The path text can stay the same while the folder behind it is replaced, so the identity is
  // read again.
  VX_ASSIGN_OR_RETURN(std::string project_identity, open_media_file_identity(*canonical_project, true));
  if (project_identity != grant.project_identity) return media_error("MEDIA_GRANT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string file_identity, media_file_identity(fd));
  if (file_identity != grant.file_identity) return media_error("MEDIA_GRANT_CHANGED");
  if (facts.size != grant.length) return media_error("MEDIA_GRANT_CHANGED");
  if (facts.before_1970) return media_error("MEDIA_GRANT_SOURCE");
  if (facts.modified != grant.modified) return media_error("MEDIA_GRANT_CHANGED");
  // Grants without a hash rest on identity, size and time. With one, the whole file is read on
  // each check, which can take long for large media.
  if (grant.produced_hash) {
    // A SHA-256 in hex has 64 characters; a stored value of another length is refused before the
    // file is read.
    if (grant.produced_hash->size() != 64) return media_error("MEDIA_GRANT_CONTENT_CHANGED");
    VX_ASSIGN_OR_RETURN(std::string hash, hash_granted_file_content(fd, grant.length));
    if (hash != *grant.produced_hash) return media_error("MEDIA_GRANT_CONTENT_CHANGED");
  }
  return {};
}

Status require_media_grant(const MediaGrantContext& context, int fd, std::string_view path, const FileFacts& facts) {
  // A file inside the package that has no grant for this role is judged by the clipboard asset
  // check instead. Once it has a grant, that grant must hold, and a file outside the package needs
  // one in any case.
  if (media_path_within(path, context.package_root) &&
      (!context.store || !has_media_grant(*context.store, context.package_root, path, context.role)))
    return check_clipboard_png_asset(context.package_root, path, fd);
  if (!context.store) return media_error("MEDIA_GRANT_REQUIRED");
  return check_media_grant(*context.store, context.package_root, path, context.role, fd, facts);
}

// Returns the stored binding only while the file still produces the same one, so an edit after the
// recorded save shows up as a changed project.
Result<std::string> check_saved_presentation(const MediaGrantStore& store, std::string_view presentation_file) {
  if (store.unknown_write()) return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  VX_ASSIGN_OR_RETURN(std::string key, presentation_grant_key(presentation_file));
  auto it = store.record().saved_presentation.find(key);
  if (it == store.record().saved_presentation.end()) return media_error("MEDIA_GRANT_SAVE_REQUIRED");
  VX_ASSIGN_OR_RETURN(std::string binding, file_binding(presentation_file));
  if (binding != it->second) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  return it->second;
}

// Proves that the recorded selection still describes what is on disk, from the folder down to the
// document id in its manifest, and returns the canonical root. It changes nothing in the store.
Result<std::string> verify_saved_nle_selection(const MediaGrantStore& store) {
  if (store.unknown_write()) return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  const auto& selection = store.record().saved_nle_selection;
  if (!selection) return media_error("MEDIA_GRANT_SAVE_REQUIRED");
  auto canonical = canonical_path(selection->root);
  // The stored root must equal its own canonical form, so a link that has since appeared in the
  // path is refused and not followed.
  if (!canonical.ok() || path_text(*canonical) != selection->root || !is_package_folder(*canonical))
    return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  VX_ASSIGN_OR_RETURN(fs::UniqueFd root, check_grant_namespace_dir(*canonical));
  VX_ASSIGN_OR_RETURN(std::string identity, folder_identity(root.get()));
  if (identity != selection->root_identity) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  // The selection and the project map each hold the root's identity, and both have to agree.
  // Registering another folder at that path therefore ends the old selection.
  auto project = store.record().projects.find(path_text(*canonical));
  if (project == store.record().projects.end() || project->second != selection->root_identity)
    return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  std::string manifest = join_media_path(*canonical, "project.json");
  VX_ASSIGN_OR_RETURN(std::string binding, file_binding(manifest));
  if (binding != selection->manifest_binding) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::optional<std::string> id, read_project_document_id(manifest));
  if (!id || *id != selection->document_id) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  // The id is read separately from the binding, so the manifest could change between the two.
  // Taking the binding again ties the id to the same content.
  VX_ASSIGN_OR_RETURN(std::string again, file_binding(manifest));
  if (again != selection->manifest_binding) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  return *canonical;
}

// Adds to the verification that the caller's root is the selected one. Both sides are normalized
// first, so a mere difference in spelling does not fail.
Result<std::string> require_saved_nle_selection(const MediaGrantStore& store, std::string_view root) {
  VX_ASSIGN_OR_RETURN(std::string verified, verify_saved_nle_selection(store));
  auto canonical = canonical_path(root);
  if (!canonical.ok()) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  if (normalized_media_path(*canonical) != normalized_media_path(verified))
    return media_error("MEDIA_GRANT_SELECTION_CHANGED");
  return verified;
}

// Called before the presentation file is rewritten; the token is handed to
// rebind_presentation_anchor afterwards. A file without an anchor gives an empty result, not an
// error, because false asks for a lookup without creating one.
Result<std::optional<PresentationBindingToken>> capture_presentation_binding(MediaGrantStore& store,
                                                                            std::string_view presentation_file) {
  VX_ASSIGN_OR_RETURN(std::optional<std::string> anchor, resolve_presentation_anchor(store, presentation_file, false));
  if (!anchor) return std::optional<PresentationBindingToken>();
  auto key = presentation_grant_key(presentation_file);
  if (!key.ok()) return media_error("MEDIA_GRANT_PROJECT");
  auto it = store.record().presentation.find(*key);
  if (it == store.record().presentation.end()) return media_error("MEDIA_GRANT_PROJECT");
  // The token keeps the binding as it was at capture, so the rebind can tell whether the entry was
  // altered in between.
  return std::optional<PresentationBindingToken>(PresentationBindingToken{*key, it->second.project_binding});
}

// Registering the same path again replaces the stored identity, which is how a project folder that
// was recreated becomes current again.
Status register_grant_project(MediaGrantStore& store, std::string_view project) {
  auto canonical = canonical_path(project);
  if (!canonical.ok() || !is_package_folder(*canonical)) return media_error("MEDIA_GRANT_PROJECT");
  std::string key = path_text(*canonical);
  if (full_for_new_key(store.record().projects, key)) return media_error("MEDIA_GRANT_CAPACITY");
  VX_ASSIGN_OR_RETURN(std::string identity, open_media_file_identity(*canonical, true));
  return put_and_save(store, store.record().projects, key, identity);
}

// The grant functions here end up in this one. It stores canonical paths but takes the file's
// identity from fd, so name and descriptor must lead to the same file. facts has to come from that
// descriptor as well.
Status create_media_grant(MediaGrantStore& store, std::string_view project, std::string_view path,
                          std::string_view role, int fd, const FileFacts& facts,
                          const std::optional<std::string>& hash) {
  VX_TRY(check_media_grant_role(role, path));
  auto canonical_project = canonical_path(project);
  if (!canonical_project.ok()) return media_error("MEDIA_GRANT_PROJECT");
  auto canonical_file = canonical_path(path);
  if (!canonical_file.ok()) return media_error("MEDIA_GRANT_SOURCE");
  VX_TRY(deny_private_media_path(*canonical_file, store.folder()));
  VX_ASSIGN_OR_RETURN(std::string project_identity, open_media_file_identity(*canonical_project, true));
  VX_ASSIGN_OR_RETURN(std::string file_identity, media_file_identity(fd));
  VX_ASSIGN_OR_RETURN(std::string named_identity, open_media_file_identity(*canonical_file, false));
  // Without this test a grant could pair the name of one file with the identity of another.
  if (named_identity != file_identity) return media_error("MEDIA_GRANT_CHANGED");
  std::string key = grant_key(path_text(*canonical_project), path_text(*canonical_file), role);
  auto& grants = store.record().grants;
  if (full_for_new_key(grants, key)) return media_error("MEDIA_GRANT_CAPACITY");
  // A hash passed in takes precedence over one already stored. One carried over from an earlier
  // grant is not verified here; check_media_grant does that when the file is used.
  std::optional<std::string> produced = hash;
  if (!produced) {
    // Granting an unchanged produced file again keeps it verifiable.
    if (auto it = grants.find(key); it != grants.end() && it->second.file_identity == file_identity)
      produced = it->second.produced_hash;
  }
  if (facts.before_1970) return media_error("MEDIA_GRANT_SOURCE");
  Grant grant{path_text(*canonical_project), project_identity, path_text(*canonical_file), std::string(role),
              file_identity, facts.size, facts.modified, produced};
  return put_and_save(store, grants, key, std::move(grant));
}

// The role follows from the media kind, so an Image source needs an "image" grant and a
// produced-only kind such as Text fails before any lookup.
Status check_grant_role_for_kind(const MediaGrantStore& store, std::string_view project,
                                 const HeldMediaSource& source) {
  VX_ASSIGN_OR_RETURN(std::string role, role_for_kind(source.kind, false));
  FileFacts facts;
  VX_TRY(check_source_unchanged(source, &facts));
  return check_media_grant(store, project, source.path, role, source.handle.get(), facts);
}

// Checks the handle against the recorded facts and then against the path, since the grant will be
// looked up by that path later.
Status grant_registry_source(MediaGrantStore& store, std::string_view project, const HeldMediaSource& source) {
  VX_ASSIGN_OR_RETURN(std::string role, role_for_kind(source.kind, false));
  FileFacts facts;
  VX_TRY(check_source_unchanged(source, &facts));
  VX_TRY(handle_matches_path(source.handle.get(), source.path));
  return create_media_grant(store, project, source.path, role, source.handle.get(), facts, std::nullopt);
}

// The assets folder stands in for the project in the key, so the same folder must be named when
// the grant is checked.
Status grant_editor_asset(MediaGrantStore& store, std::string_view assets_folder, const HeldMediaSource& source) {
  auto canonical = canonical_path(assets_folder);
  if (!canonical.ok()) return media_error("MEDIA_GRANT_PROJECT");
  std::string_view parent = path_parent(source.path);
  // Only direct children qualify: with "/p/assets" as the folder, "/p/assets/a.png" passes and
  // "/p/assets/sub/a.png" does not.
  if (parent.empty() || normalized_media_path(parent) != normalized_media_path(*canonical))
    return media_error("MEDIA_GRANT_PRIVATE");
  std::string role;
  // These roles differ from plain "image" and "font", so an editor grant gives a different key and
  // does not satisfy an ordinary check.
  if (source.kind == MediaKind::Image) role = "editor-image";
  else if (source.kind == MediaKind::Font) role = "editor-font";
  else return media_error("MEDIA_GRANT_ROLE");
  FileFacts facts;
  VX_TRY(check_source_unchanged(source, &facts));
  VX_TRY(handle_matches_path(source.handle.get(), source.path));
  return create_media_grant(store, *canonical, source.path, role, source.handle.get(), facts, std::nullopt);
}

// The content is hashed and compared with the producer's digest before anything is stored, so the
// recorded hash describes the bytes that are in the file.
Status grant_produced_media(MediaGrantStore& store, std::string_view project, const HeldMediaSource& source,
                            const Sha256Digest& digest) {
  VX_ASSIGN_OR_RETURN(std::string role, role_for_kind(source.kind, true));
  FileFacts facts;
  VX_TRY(check_source_unchanged(source, &facts));
  std::string expected = hex_lower(digest);
  // Passing the registered size makes a file that grew or shrank fail even if its first bytes
  // still match.
  VX_ASSIGN_OR_RETURN(std::string actual, hash_granted_file_content(source.handle.get(), source.size));
  if (actual != expected) return media_error("MEDIA_GRANT_CONTENT_CHANGED");
  return create_media_grant(store, project, source.path, role, source.handle.get(), facts, expected);
}

// Meant for output into a project that is already registered: the folder must still be the
// recorded one, or no hashing is started.
Status require_grant_project(MediaGrantStore& store, std::string_view project, const HeldMediaSource& output,
                             const Sha256Digest& digest) {
  if (!grant_project_is_current(store, project)) return media_error("MEDIA_GRANT_PROJECT_REQUIRED");
  return grant_produced_media(store, project, output, digest);
}

Status grant_presentation_media(MediaGrantStore& store, std::string_view anchor_folder,
                                const HeldMediaSource& source, std::string_view role) {
  // Kind and role must pair up: Image with "image" passes, Image with "caption" does not, and
  // Audio has no pairing at all. This is the one place here where a Text source can be granted as
  // a caption.
  bool pairs = (source.kind == MediaKind::Image && role == "image") ||
               (source.kind == MediaKind::Video && role == "video") ||
               (source.kind == MediaKind::Text && role == "caption");
  if (!pairs) return media_error("MEDIA_GRANT_ROLE");
  FileFacts facts;
  VX_TRY(check_source_unchanged(source, &facts));
  return create_media_grant(store, anchor_folder, source.path, role, source.handle.get(), facts, std::nullopt);
}

// Finds the folder that acts as the project for a presentation file and lies beside it. With
// create false, an unknown file gives an empty result; with create true, a folder is made and
// recorded. An anchor already on record is verified in full either way.
Result<std::optional<std::string>> resolve_presentation_anchor(MediaGrantStore& store,
                                                              std::string_view presentation_file, bool create) {
  if (store.unknown_write()) return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  auto canonical = canonical_path(presentation_file);
  if (!canonical.ok() || !path_leaf(*canonical).ends_with(kPresentationSuffix)) return media_error("MEDIA_GRANT_PROJECT");
  std::string parent(path_parent(*canonical));
  if (parent.empty()) return media_error("MEDIA_GRANT_PROJECT");
  // Both values are needed in either branch: a new anchor stores them and an existing one is
  // compared with them.
  VX_ASSIGN_OR_RETURN(std::string parent_identity, open_media_file_identity(parent, true));
  VX_ASSIGN_OR_RETURN(std::string binding, file_binding(*canonical));
  std::string key = path_text(*canonical);
  auto& anchors = store.record().presentation;
  auto it = anchors.find(key);
  if (it == anchors.end()) {
    if (!create) return std::optional<std::string>();
    if (anchors.size() >= kGrantMapLimit) return media_error("MEDIA_GRANT_CAPACITY");
    VX_ASSIGN_OR_RETURN(std::string leaf, new_presentation_anchor_leaf());
    std::string folder = join_media_path(parent, leaf);
    // mkdir fails if the name is taken, so an existing folder is not adopted as an anchor. The
    // mode gives access to the owner alone.
    if (::mkdir(folder.c_str(), 0700) != 0) return media_error("MEDIA_GRANT_STORAGE");
    VX_ASSIGN_OR_RETURN(fs::UniqueFd held, check_grant_namespace_dir(folder));
    // Read through the held descriptor, so the stored identity is that of the folder just checked.
    VX_ASSIGN_OR_RETURN(std::string anchor_identity, folder_identity(held.get()));
    VX_TRY(put_and_save(store, anchors, key, PresentationAnchor{parent_identity, leaf, anchor_identity, binding}));
    return std::optional<std::string>(folder);
  }
  const PresentationAnchor& anchor = it->second;
  const std::string& leaf = anchor.leaf;
  // The leaf comes from the saved record and is about to be joined to a path, so its form is
  // checked first. "presentation-x.vexlo" passes, while "presentation-/../x.vexlo" is refused for
  // its slash. Moving the file to another folder or editing it fails here too.
  if (anchor.parent_identity != parent_identity || anchor.project_binding != binding || leaf.size() < 13 ||
      leaf.rfind("presentation-", 0) != 0 || !leaf.ends_with(".vexlo") || leaf.find('/') != std::string::npos ||
      leaf.find('\\') != std::string::npos)
    return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  std::string folder = join_media_path(parent, leaf);
  VX_ASSIGN_OR_RETURN(fs::UniqueFd held, check_grant_namespace_dir(folder));
  VX_ASSIGN_OR_RETURN(std::string anchor_identity, folder_identity(held.get()));
  // The name may lead to a different folder than the one recorded, and grants made for the old one
  // must not carry over.
  if (anchor_identity != anchor.anchor_identity) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  return std::optional<std::string>(folder);
}

// Follows a rewrite of the presentation file: the token shows the state before it and the receipt
// the state after. Without this step the stored binding would be stale and
// resolve_presentation_anchor would refuse the file.
Status rebind_presentation_anchor(MediaGrantStore& store, std::string_view presentation_file,
                                  const PresentationBindingToken& token, const std::optional<OutputReceipt>& receipt) {
  std::string_view name = path_leaf(presentation_file);
  std::string_view parent = path_parent(presentation_file);
  if (parent.empty() || !fs::is_plain_name(name)) return media_error("MEDIA_GRANT_PROJECT");
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent.ok()) return media_error("MEDIA_GRANT_PROJECT");
  if (path_text(join_media_path(*canonical_parent, name)) != token.key || store.unknown_write())
    return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string written, check_project_output_receipt(receipt, presentation_file));
  auto& anchors = store.record().presentation;
  auto it = anchors.find(token.key);
  // If the entry was removed or rebound after the token was captured, this caller is working from
  // an old state and must not overwrite the newer one.
  if (it == anchors.end() || it->second.project_binding != token.project_binding)
    return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  // Only the binding changes. Leaf and identities stay, so the anchor folder remains the same and
  // grants keyed by it still apply.
  PresentationAnchor updated = it->second;
  updated.project_binding = written;
  return put_and_save(store, anchors, token.key, std::move(updated));
}

// The receipt is checked against the file first, so the binding stored is the one
// check_saved_presentation will compute for as long as the file stays unchanged.
Status record_saved_presentation(MediaGrantStore& store, std::string_view presentation_file,
                                 const std::optional<OutputReceipt>& receipt) {
  if (store.unknown_write()) return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  VX_ASSIGN_OR_RETURN(std::string key, presentation_grant_key(presentation_file));
  VX_ASSIGN_OR_RETURN(std::string written, check_project_output_receipt(receipt, presentation_file));
  auto& saved = store.record().saved_presentation;
  if (full_for_new_key(saved, key)) return media_error("MEDIA_GRANT_CAPACITY");
  return put_and_save(store, saved, key, written);
}

// Accepts the witness only if the package on disk matches it in manifest digest and document id.
// It then registers the root as a project and makes it the current selection in a single save.
Status record_saved_nle_selection(MediaGrantStore& store, const SavedDocumentWitness& witness) {
  if (store.unknown_write()) return media_error("MEDIA_GRANT_UNKNOWN_WRITE");
  auto canonical = canonical_path(witness.package_root);
  if (!canonical.ok() || !is_package_folder(*canonical)) return media_error("MEDIA_GRANT_PROJECT");
  VX_ASSIGN_OR_RETURN(fs::UniqueFd root, check_grant_namespace_dir(*canonical));
  VX_ASSIGN_OR_RETURN(std::string root_identity, folder_identity(root.get()));
  std::string manifest = join_media_path(*canonical, "project.json");
  VX_ASSIGN_OR_RETURN(std::string binding, file_binding(manifest));
  // A binding ends in a colon and the hex digest of the content, so comparing the tail ties the
  // manifest on disk to the document the witness saw saved.
  if (!binding.ends_with(":" + hex_lower(witness.project_digest))) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::optional<std::string> id, read_project_document_id(manifest));
  if (!id || *id != witness.document_id) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  // A manifest replaced while its id was being read gives a different binding here, and nothing is
  // recorded.
  VX_ASSIGN_OR_RETURN(std::string again, file_binding(manifest));
  if (again != binding) return media_error("MEDIA_GRANT_PROJECT_CHANGED");
  std::string key = path_text(*canonical);
  auto& projects = store.record().projects;
  if (full_for_new_key(projects, key)) return media_error("MEDIA_GRANT_CAPACITY");

  // Two parts of the record change under one save, which put_and_save cannot undo because it
  // restores a single map entry. Both old values are therefore kept for the rollback.
  std::optional<std::string> old_project;
  if (auto it = projects.find(key); it != projects.end()) old_project = it->second;
  std::optional<SavedNleSelection> old_selection = store.record().saved_nle_selection;
  // Both places get the same identity, since verify_saved_nle_selection refuses the selection when
  // they differ.
  projects.insert_or_assign(key, root_identity);
  store.record().saved_nle_selection = SavedNleSelection{key, root_identity, witness.document_id, binding};
  Status saved = save_media_grant_store(store);
  if (!saved.ok()) {
    // A project that was registered before gets its old identity back, and one that was new is
    // removed, so a failed save leaves the earlier selection usable.
    if (old_project) projects.insert_or_assign(key, *old_project);
    else projects.erase(key);
    store.record().saved_nle_selection = std::move(old_selection);
  }
  return saved;
}

}  // namespace vexlo::media
