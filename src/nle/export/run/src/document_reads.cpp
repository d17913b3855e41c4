#include "vexlo/nle/export/run/document_reads.h"

#include <set>

#include "vexlo/media/export_destination.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_states.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/media_types.h"
#include "vexlo/media/window_reads.h"
#include "vexlo/nle/resources/app_resources.h"

namespace vexlo::nle::export_run {
namespace {

// Every text of `value` that is a key of `assets`, walked without recursion
// so that a deep document costs no stack.
void collect_named(const json::Value& value, const json::Value& assets, std::set<std::string>& named) {
  std::vector<const json::Value*> todo{&value};
  while (!todo.empty()) {
    const json::Value* at = todo.back();
    todo.pop_back();
    if (at->is_string()) {
      if (assets.contains(at->get_ref<const std::string&>())) named.insert(at->get<std::string>());
    } else if (at->is_array()) {
      for (const json::Value& item : *at) todo.push_back(&item);
    } else if (at->is_object()) {
      for (const auto& [key, item] : at->items()) todo.push_back(&item);
    }
  }
}

// The document's members that name a file by its path rather than by an
// asset's id. Walking the document model, the background effect's custom
// image is the only one: its `backgroundValue` is read as a file whenever
// its `backgroundType` is "image" and the value is no bundled preset. The
// other texts that lead to a file name it by an id the program resolves in
// its own folders (a text overlay's font by the digest in the font library,
// a click or transition sound by its built-in id, a preset background by
// its number) or by an asset's id (a matte's `maskAssetId`, a telemetry
// overlay's `telemetryAssetId`, a background's `backgroundAssetId`), which
// the asset table's `location.path` answers for.
struct PathField {
  const char* key;
  const char* when_key;
  const char* when_value;
  const char* unless_prefix;
};
constexpr PathField kPathFields[] = {
    {"backgroundValue", "backgroundType", "image", "preset-image:"},
};

// Wherever such a field is written (a clip's effect, a sequence's
// composition, a keyframe's record): the walk does not trust where a
// reader happens to look today.
void collect_field_paths(const json::Value& document, std::vector<std::string>& out) {
  std::vector<const json::Value*> todo{&document};
  while (!todo.empty()) {
    const json::Value* at = todo.back();
    todo.pop_back();
    if (at->is_array()) {
      for (const json::Value& item : *at) todo.push_back(&item);
      continue;
    }
    if (!at->is_object()) continue;
    for (const PathField& field : kPathFields) {
      const auto value = at->find(field.key), when = at->find(field.when_key);
      if (value == at->end() || !value->is_string() || when == at->end() || *when != field.when_value) continue;
      const std::string& text = value->get_ref<const std::string&>();
      if (!text.empty() && !text.starts_with(field.unless_prefix)) out.push_back(text);
    }
    for (const auto& [key, item] : at->items()) todo.push_back(&item);
  }
}

}  // namespace

std::vector<std::string> document_read_paths(const json::Value& document) {
  std::vector<std::string> paths;
  if (!document.is_object()) return paths;
  std::vector<std::string> fields;
  collect_field_paths(document, fields);
  std::set<std::string> seen;
  for (std::string& path : fields)
    if (seen.insert(path).second) paths.push_back(std::move(path));
  const auto assets_it = document.find("assets");
  if (assets_it == document.end() || !assets_it->is_object()) return paths;
  const json::Value& assets = *assets_it;
  std::set<std::string> named;
  for (const auto& [key, member] : document.items())
    if (key != "assets") collect_named(member, assets, named);
  for (const std::string& id : named) {
    const json::Value& asset = assets[id];
    if (!asset.is_object()) continue;
    const auto location = asset.find("location");
    if (location == asset.end() || !location->is_object()) continue;
    const auto path = location->find("path");
    if (path == location->end() || !path->is_string() || path->get_ref<const std::string&>().empty()) continue;
    if (seen.insert(path->get<std::string>()).second) paths.push_back(path->get<std::string>());
  }
  return paths;
}

Status check_document_reads(const media::LocalMediaRegistry& registry, std::string_view label,
                            const json::Value& document, std::vector<std::string> own_roots) {
  if (auto resources = resources::app_resource_dir()) own_roots.push_back(resources->string());
  return media::check_window_may_read(registry, label, document_read_paths(document), own_roots);
}

Status check_document_reads(const media::MediaStates& media_states, std::string_view label, const json::Value& document) {
  const auto registry = media_states.media_registry;
  if (!registry) return media::media_error("MEDIA_REGISTRY_UNAVAILABLE");
  // The package the window has open is its media as a whole: its own
  // files, its captions and proxies, whether or not each was admitted yet.
  std::vector<std::string> own;
  if (const auto approvals = media_states.package_approvals)
    if (auto package = media::package_approval_for(*approvals, label)) own.push_back(*package);
  return check_document_reads(*registry, label, document, std::move(own));
}

bool is_window_package(const media::MediaStates& media_states, std::string_view label, const std::string& path) {
  const auto approvals = media_states.package_approvals;
  if (!approvals) return false;
  const std::optional<std::string> package = media::package_approval_for(*approvals, label);
  if (!package) return false;
  const std::optional<std::string> given = media::final_path(path), own = media::final_path(*package);
  return given && own && *given == *own;
}

}  // namespace vexlo::nle::export_run
