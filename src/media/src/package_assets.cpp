/*
 * Works through the assets listed in package documents. One path binds the window to the package,
 * admits each asset file and marks those it cannot serve as offline; the other checks that every
 * asset may be saved and sorts the files into owned and external, each with a role. Reels
 * documents are first flattened into a single assets object, so both paths reuse the plain
 * document code. Because that object is a copy, offline marks are carried back to the real
 * document afterwards.
 */
#include "vexlo/media/package_assets.h"

#include <initializer_list>
#include <map>
#include <tuple>

#include "vexlo/media/admission_forms.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/media_scheme.h"

namespace vexlo::media {
namespace {

// Returns a pointer into the document, not a copy, so it is good only while the document lives and
// that part is unchanged. A missing key or a non-object on the way gives null.
const json::Value* member_at(const json::Value& value, std::initializer_list<std::string_view> keys) {
  const json::Value* at = &value;
  for (std::string_view key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(std::string(key));
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

const std::string* text_at(const json::Value& value, std::initializer_list<std::string_view> keys) {
  const json::Value* at = member_at(value, keys);
  // A value of another type counts as missing.
  return at && at->is_string() ? &at->get_ref<const std::string&>() : nullptr;
}

char role_letter(MediaKind kind) {
  switch (kind) {
    case MediaKind::Image: return 'i';
    case MediaKind::Video: return 'v';
    case MediaKind::Audio: return 'a';
    case MediaKind::Font: return 'f';
    case MediaKind::Text: return 't';
  }
  return '?';
}

// Kinds that may live outside the package. Captions and telemetry are not among them, even with a
// grant.
std::optional<MediaKind> external_kind(std::string_view kind) {
  if (kind == "image") return MediaKind::Image;
  if (kind == "video" || kind == "webcam") return MediaKind::Video;
  if (kind == "audio") return MediaKind::Audio;
  return std::nullopt;
}

std::string asset_file_path(std::string_view root, const std::string& path) {
  // An absolute path is used as written; a relative or empty one is joined to the root.
  return !path.empty() && path[0] == '/' ? path : join_media_path(root, path);
}

bool is_captions_name(std::string_view name) {
  if (path_text(name) != name || !name.ends_with(".json")) return false;
  // "captions-en.json" passes, while "captions.json" does not, since the dash belongs to the
  // prefix.
  return (name.size() >= 9 && name.starts_with("captions-")) ||
         (name.size() >= 15 && name.starts_with("reels-captions-"));
}

}  // namespace

json::Value admitted_media_json(const std::vector<AdmittedMediaPath>& media) {
  json::Value list = json::Value::array();
  for (const auto& item : media) list.push_back({{"path", item.path}, {"resourceUrl", item.resource_url}});
  return list;
}

std::string saved_package_assets_text(const SavedPackageAssets& assets) {
  auto pairs = [](const SavedAssetSet& set) {
    json::Value list = json::Value::array();
    for (const auto& [path, role] : set) list.push_back(json::Value::array({path_text(path), role}));
    return list;
  };
  // The outer object is written by hand, which fixes "owned" before "external". Two empty sets
  // give {"owned":[],"external":[]}.
  return "{\"owned\":" + json::to_compact(pairs(assets.owned_assets)) +
         ",\"external\":" + json::to_compact(pairs(assets.external_assets)) + "}";
}

// One unusable asset does not fail the call: it is marked offline in the document and the walk
// goes on. Errors come only from the package root or the owner epoch.
Result<std::vector<AdmittedMediaPath>> approve_package_document_assets(PackageMediaApprovals& approvals,
                                                                       const MediaGrantStore* store,
                                                                       LocalMediaRegistry& registry,
                                                                       std::string_view label,
                                                                       std::string_view package_root,
                                                                       json::Value& document) {
  auto canonical = canonical_path(package_root);
  if (!canonical.ok()) return media_error("MEDIA_PACKAGE_UNAVAILABLE");
  const std::string root = *canonical;
  // An unknown package is not an error: the result is empty, and the window and the document stay
  // untouched. Without a store only the in-memory approvals count.
  if (!approvals.is_approved_root(root) && !(store && grant_project_is_current(*store, root)))
    return std::vector<AdmittedMediaPath>{};

  // Binding and the new epoch come before the assets are looked at, so a document without any
  // still moves the window to this package. The admissions below use the new token.
  approvals.set_window_package(label, root);
  VX_TRY(registry.reset_window_media_owner(label));
  VX_ASSIGN_OR_RETURN(MediaOwnerToken token, registry.begin_media_owner_epoch(label, package_owner_key(root)));

  std::vector<AdmittedMediaPath> admitted;
  if (!document.is_object() || !document.contains("assets") || !document["assets"].is_object()) return admitted;

  // One admission per (file, kind code, kind text) in a walk: assets sharing
  // a file share its entry, or its refusal.
  std::map<std::tuple<std::string, char, std::string>, std::optional<std::uint64_t>> seen;
  for (auto& item : document["assets"].items()) {
    // A named reference: lambdas below capture it, which clang 14 does not
    // allow for a structured binding.
    json::Value& asset = item.value();
    const std::string* written = text_at(asset, {"location", "path"});
    // An asset with no path string is skipped without an offline mark.
    if (!written) continue;
    const std::string* kind_text = text_at(asset, {"kind"});
    std::string kind = kind_text ? *kind_text : std::string();
    auto mark_offline = [&asset] {
      if (asset.is_object()) asset["offline"] = true;
    };

    auto file = canonical_path(asset_file_path(root, *written));
    if (!file.ok()) {
      mark_offline();
      continue;
    }
    std::optional<MediaKind> code;
    // Inside the package the classifier decides. Outside it, the file needs a grant for this exact
    // file and kind.
    if (media_path_within(*file, root)) {
      code = classify_package_media_path(root, *file, kind);
      // The changed kind text goes on into the sharing key, the produced check and the grant
      // context below.
      if (code && kind == "caption" && store && has_media_grant(*store, root, *file, "generated-json"))
        kind = "generated-json";
    } else if (store && has_media_grant(*store, root, *file, kind)) {
      // The grant alone is not enough: a kind with no external form stays empty and the asset goes
      // offline.
      code = external_kind(kind);
    }
    if (!code) {
      mark_offline();
      continue;
    }

    // The kind text matters besides the letter: one file listed as "video" and as "webcam" has the
    // letter v twice but gets two admissions.
    auto dup_key = std::make_tuple(*file, role_letter(*code), kind);
    auto found = seen.find(dup_key);
    std::optional<std::uint64_t> id;
    if (found != seen.end()) {
      id = found->second;
    } else {
      bool produced = store && is_produced_media_grant(*store, root, *file, kind);
      MediaGrantContext context{root, const_cast<MediaGrantStore*>(store), kind};
      auto result = admit_media_file_package_asset(registry, token, *file, *code, produced, context);
      if (result.ok()) id = *result;
      // A refusal is stored as an empty id, so later assets with the same key go offline without
      // another attempt.
      seen.emplace(dup_key, id);
    }
    if (!id) {
      mark_offline();
      continue;
    }
    // Lists the path as the document spells it, one item per asset, so two assets sharing an entry
    // give two items with the same URL.
    admitted.push_back({*written, media_url(*id)});
  }
  return admitted;
}

// Prefixes keep equal keys apart: an asset "a" in the working document and in the first moment
// becomes "working:a" and "moment:0:a". Parts that are missing or of the wrong type are left out.
json::Value combined_reels_assets(const json::Value& document) {
  json::Value combined = json::Value::object();
  if (const json::Value* working = member_at(document, {"working", "assets"}); working && working->is_object())
    for (const auto& [key, asset] : working->items()) combined["working:" + key] = asset;
  if (const json::Value* moments = member_at(document, {"moments"}); moments && moments->is_array())
    for (std::size_t i = 0; i < moments->size(); ++i) {
      const json::Value* assets = member_at((*moments)[i], {"document", "assets"});
      // Skipped moments still use up their index, so the number in a key is the position in the
      // array.
      if (!assets || !assets->is_object()) continue;
      for (const auto& [key, asset] : assets->items())
        combined["moment:" + std::to_string(i) + ":" + key] = asset;
    }
  return combined;
}

Result<std::vector<AdmittedMediaPath>> approve_reels_package_assets(PackageMediaApprovals& approvals,
                                                                    const MediaGrantStore* store,
                                                                    LocalMediaRegistry& registry,
                                                                    std::string_view label,
                                                                    std::string_view package_root,
                                                                    json::Value& document) {
  // The walk sees only this copy, so its offline marks do not reach the document by themselves.
  json::Value walked = {{"assets", combined_reels_assets(document)}};
  VX_ASSIGN_OR_RETURN(std::vector<AdmittedMediaPath> admitted,
                      approve_package_document_assets(approvals, store, registry, label, package_root, walked));
  // Looks up the mark by flattened key. The keys built below must match those of
  // combined_reels_assets exactly, or the marks are lost.
  auto offline = [&walked](const std::string& key) {
    const json::Value* mark = member_at(walked, {"assets", key, "offline"});
    return mark && mark->is_boolean() && mark->get<bool>();
  };
  if (json::Value* working = document.is_object() && document.contains("working") && document["working"].is_object() &&
                                     document["working"].contains("assets")
                                 ? &document["working"]["assets"]
                                 : nullptr;
      working && working->is_object())
    for (auto& [key, asset] : working->items())
      if (asset.is_object() && offline("working:" + key)) asset["offline"] = true;
  if (document.is_object() && document.contains("moments") && document["moments"].is_array()) {
    json::Value& moments = document["moments"];
    // Counts every moment, including those skipped below, to stay in step with the indexes in the
    // flattened keys.
    for (std::size_t i = 0; i < moments.size(); ++i) {
      json::Value& moment = moments[i];
      if (!moment.is_object() || !moment.contains("document") || !moment["document"].is_object() ||
          !moment["document"].contains("assets") || !moment["document"]["assets"].is_object())
        continue;
      for (auto& [key, asset] : moment["document"]["assets"].items())
        if (asset.is_object() && offline("moment:" + std::to_string(i) + ":" + key)) asset["offline"] = true;
    }
  }
  return admitted;
}

// Stops at the first asset that fails, so a result means that every asset passed. The document is
// only read.
Result<SavedPackageAssets> check_saved_package_assets(std::string_view package_root, const json::Value& document) {
  const json::Value* assets = member_at(document, {"assets"});
  if (!assets || !assets->is_object()) return media_error("MEDIA_SAVED_ASSET_DOCUMENT");
  // Built from the root as given, then compared with the parent of a canonical path, so callers
  // should pass a canonical root.
  const std::string owned_folder = join_media_path(join_media_path(package_root, "media"), "owned");
  SavedPackageAssets result;
  for (const auto& [key, asset] : assets->items()) {
    const json::Value* offline = member_at(asset, {"offline"});
    if (offline && offline->is_boolean() && offline->get<bool>()) return media_error("MEDIA_SAVED_ASSET_OFFLINE");
    const std::string* ownership = text_at(asset, {"location", "ownership"});
    if (!ownership || (*ownership != "owned" && *ownership != "external"))
      return media_error("MEDIA_SAVED_ASSET_OWNERSHIP");
    const bool owned = *ownership == "owned";
    const std::string* written = text_at(asset, {"location", "path"});
    if (!written) return media_error("MEDIA_SAVED_ASSET_PATH");
    // An external path must be absolute, because asset_file_path would otherwise place it inside
    // the package.
    if (!owned && (written->empty() || (*written)[0] != '/'))
      return media_error("MEDIA_SAVED_ASSET_EXTERNAL_UNCOVERED");
    auto file = canonical_path(asset_file_path(package_root, *written));
    if (!file.ok()) return media_error("MEDIA_SAVED_ASSET_MISSING");
    // The parent must be the owned folder itself: media/owned/a.mp4 passes, media/owned/sub/a.mp4
    // does not.
    if (owned && normalized_media_path(path_parent(*file)) != normalized_media_path(owned_folder))
      return media_error("MEDIA_SAVED_ASSET_OUTSIDE_OWNED");
    const std::string* kind = text_at(asset, {"kind"});
    if (!kind) return media_error("MEDIA_SAVED_ASSET_KIND");
    std::string_view name = path_leaf(*file);
    std::string role;
    // The role is coarser than the kind: webcam counts as video, and captions and telemetry share
    // "generated-json". Those two must also have a fitting file name, and telemetry must be owned.
    if (*kind == "video" || *kind == "webcam") role = "video";
    else if (*kind == "audio") role = "audio";
    else if (*kind == "image") role = "image";
    else if (*kind == "caption" && is_captions_name(name)) role = "generated-json";
    else if (*kind == "telemetry" && owned && name == "telemetry.json") role = "generated-json";
    else return media_error("MEDIA_SAVED_ASSET_ROLE_UNCOVERED");
    // Runs after the role is chosen, so an external caption with an unfitting name reports the
    // role error instead.
    if (!owned && *kind == "caption") return media_error("MEDIA_SAVED_ASSET_EXTERNAL_UNCOVERED");
    (owned ? result.owned_assets : result.external_assets).emplace(*file, role);
  }
  return result;
}

// Checks the shape strictly first, since combined_reels_assets passes over missing parts in
// silence and an incomplete document would look complete. An empty list of moments is accepted.
Result<SavedPackageAssets> check_saved_reels_assets(std::string_view package_root, const json::Value& document) {
  const json::Value* working = member_at(document, {"working", "assets"});
  if (!working || !working->is_object()) return media_error("MEDIA_SAVED_REELS_WORKING");
  const json::Value* moments = member_at(document, {"moments"});
  if (!moments || !moments->is_array()) return media_error("MEDIA_SAVED_REELS_MOMENTS");
  for (const json::Value& moment : *moments) {
    const json::Value* assets = member_at(moment, {"document", "assets"});
    if (!assets || !assets->is_object()) return media_error("MEDIA_SAVED_REELS_MOMENT_ASSETS");
  }
  // All assets are checked as one set, so one bad asset in a moment refuses the whole document.
  return check_saved_package_assets(package_root, json::Value{{"assets", combined_reels_assets(document)}});
}

}  // namespace vexlo::media
