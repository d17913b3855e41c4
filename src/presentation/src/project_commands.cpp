// The presentation editor's project commands: the latest project (the one
// of the recording the recorder holds, else the newest project file in the
// recording folder), read with media URLs for the files its edits name, and new edits
// saved into it under an update lease with the grant store kept in step.
//
// A save the rules refuse answers the rule's text and leaves the file as it
// was; only a clean-up that cannot be confirmed (the file rewritten while
// the grant store may still describe the old one) keeps the lease
// registered.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "vexlo/core/error_text.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/presentation_assets.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/presentation/project_commands.h"
#include "vexlo/presentation/project_file.h"
#include "vexlo/presentation/recorded_project.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/media/media_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/presentation/presentation_states.h"
#include "vexlo/runtime/publication.h"

namespace vexlo::presentation {
namespace {

namespace stdfs = std::filesystem;
namespace us = update_safety;
using commands::App;
using commands::Reply;
using commands::Window;

constexpr std::string_view kProjectSuffix = ".vexlo.json";
constexpr std::string_view kEditorAssetLease = "Native editor asset chooser/import";
constexpr std::string_view kDestinationLease = "Native editor asset destination";
constexpr const char* kCleanupUnconfirmed = "EDITOR_ASSET_CLEANUP_UNCONFIRMED";

Error refused(std::string text) { return commands::rejection(std::move(text)); }

// The text a failure answers: its message, or its code when it has none.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// The layers the edits name, background first, then webcam and captions.
std::vector<media::PresentationAssetRequest> layers_of(const PresentationEditSettings& e) {
  return {{e.backgroundValue, e.backgroundKind == "video" ? "background_video" : "background_image"},
          {e.webcamPath, "webcam"},
          {e.captionsPath, "captions"}};
}

// The project's members followed by `mediaResources` (paths in byte order).
Result<Reply> project_view(App&, media::MediaStates& media_states, const std::string& label, const stdfs::path& path,
                           const PresentationProject& project, bool new_epoch) {
  media::PresentationAssetUrls urls;
  auto registry = media_states.media_registry;
  if (auto store = media::resolve_local_media_grants_dir(); store.ok() && registry) {
    auto admitted =
        media::admit_presentation_assets(*registry, label, path.string(), *store, layers_of(project.edits), new_epoch);
    if (admitted.ok()) urls = std::move(*admitted);
  } else {
    VX_ASSIGN_OR_RETURN(std::string key, media::presentation_project_key(path.string()));
    if (registry) (void)registry->begin_media_owner_epoch(label, key);
  }
  json::Writer w;
  w.begin_object();
  write_presentation_project_members(project, w);
  w.key("mediaResources").begin_object();
  for (const auto& [file, url] : urls) w.member(file, url);
  w.end_object().end_object();
  return Reply::json_text(w.take());
}

Result<us::UpdateLease> begin_lease(const us::UpdateSafety& safety) {
  auto begun = safety.begin_update_lease(us::TaskKind::Sidecar, kEditorAssetLease);
  if (!begun.ok()) return refused(us::error_code_text("EDITOR_ASSET_", begun.error()));
  us::UpdateLease lease = std::move(begun).value();
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return refused(us::error_code_text("EDITOR_ASSET_", started.error()));
  }
  return lease;
}

// The project file claimed as the write's destination, under the editor's
// asset lease: an update finds the file taken while it is rewritten, and a
// claim another write holds refuses this one before anything is touched.
Result<us::UpdateLease> claim_destination(const us::UpdateSafety& safety, const stdfs::path& path) {
  auto parts = runtime::split_destination_path(path.string());
  if (!parts.ok()) return refused("EDITOR_ASSET_" + parts.error().message);
  auto begun = safety.begin_witnessed_update_lease(std::nullopt, us::OwnedResource(parts->key, 0),
                                                   kDestinationLease);
  if (!begun.ok()) return refused(us::error_code_text("EDITOR_ASSET_", begun.error()));
  us::UpdateLease claim = std::move(begun).value();
  if (auto started = us::run_under_update_lease(claim); !started.ok()) {
    (void)us::release_update_lease(std::move(claim));
    return refused(us::error_code_text("EDITOR_ASSET_", started.error()));
  }
  return claim;
}

// The save and the grant store's records of it. Only a failure after the
// file was rewritten is an unconfirmed clean-up.
Result<PresentationProject> save_edits(const stdfs::path& path, const PresentationEditSettings& edits) {
  auto store = media::resolve_local_media_grants_dir();
  if (!store.ok()) return refused(store.error().code);
  auto binding = media::capture_presentation_binding(*store, path.string());
  if (!binding.ok()) return refused(binding.error().code);
  auto applied = apply_presentation_edits(path, edits);
  if (!applied.ok()) return refused(applied.error().message);
  auto bound = media::file_binding(applied->published_path.string());
  if (!bound.ok()) return refused(kCleanupUnconfirmed);
  const std::optional<media::OutputReceipt> receipt = media::OutputReceipt{applied->published_path.string(), *bound};
  if (*binding && !media::rebind_presentation_anchor(*store, path.string(), **binding, receipt).ok())
    return refused(kCleanupUnconfirmed);
  if (!media::record_saved_presentation(*store, path.string(), receipt).ok()) return refused(kCleanupUnconfirmed);
  return std::move(applied->project);
}

}  // namespace

Result<std::optional<stdfs::path>> latest_presentation_project_entry(App&, settings::SettingsStates& settings_states, media::MediaStates& media_states) {
  if (auto section = media_states.presentation_section) {
    // A presentation recording's project path is its editor package; its
    // presentation project is the one written beside its video under the
    // video's name. The folder's newest project is no stand-in for it:
    // saving an older recording's edits makes that one the newest.
    std::optional<stdfs::path> current;
    section->with([&](const media::RecordingRuntimeState& state) {
      if (state.project_path && state.project_path->ends_with(kProjectSuffix))
        current = stdfs::path(*state.project_path);
      else if (state.mode == media::RecordingRuntimeMode::Presentation && state.output_path)
        current = recorded_project_path(*state.output_path);
    });
    if (current) return current;
  }
  settings::VideoSettings video = settings::default_settings().video;
  if (auto settings_state = settings_states.settings) video = settings_state->snapshot().video;
  auto folder = settings::resolve_video_directory(video);
  if (!folder.ok()) return refused(text_of_error(folder.error()));
  std::error_code ec;
  (void)stdfs::status(*folder, ec);
  if (ec) return std::optional<stdfs::path>();
  stdfs::directory_iterator it(*folder, ec);
  if (ec) return refused(ec.message());
  struct Entry {
    stdfs::path path;
    stdfs::file_time_type written;
  };
  std::vector<Entry> kept;
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!name.ends_with(kProjectSuffix) || !valid_utf8(name)) continue;
    std::error_code time_error;
    const auto written = it->last_write_time(time_error);
    if (time_error) continue;
    kept.push_back({it->path(), written});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.written > b.written; });
  if (kept.empty()) return std::optional<stdfs::path>();
  return std::optional<stdfs::path>(kept.front().path);
}

Result<Reply> get_presentation_project(App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states, const Window& window) {
  VX_ASSIGN_OR_RETURN(std::optional<stdfs::path> path, latest_presentation_project_entry(app, settings_states, media_states));
  if (!path) return Reply::null();
  auto project = load_presentation_project(*path);
  if (!project.ok()) return refused(project.error().message);
  return project_view(app, media_states, window.label, *path, *project, true);
}

Result<Reply> update_presentation_project(App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, const Window& window, const PresentationEditSettings& edits) {
  VX_ASSIGN_OR_RETURN(std::optional<stdfs::path> path, latest_presentation_project_entry(app, settings_states, media_states));
  if (!path) return refused("there is no active presentation project");
  auto safety = safety_states.update_safety;
  if (!safety) return refused("EDITOR_ASSET_NotConfigured");
  VX_ASSIGN_OR_RETURN(us::UpdateLease lease, begin_lease(*safety));
  // A refused claim drops the asset lease uncompleted: it stays registered,
  // abandoned, and nothing else happens.
  VX_ASSIGN_OR_RETURN(us::UpdateLease claim, claim_destination(*safety, *path));

  Result<Reply> result = [&]() -> Result<Reply> {
    auto saved = save_edits(*path, edits);
    // The claim ends with the write, as the asset lease does: left
    // registered only when the file and the grant store may disagree; a
    // save the rules refused touched nothing, so its claim is completed.
    if (!saved.ok() && saved.error().message == kCleanupUnconfirmed) {
      us::UpdateLease abandoned = std::move(claim);
      return std::move(saved).error();
    }
    if (auto completed = us::complete_update_lease(std::move(claim), !saved.ok()); !completed.ok() && saved.ok())
      return refused(us::error_code_text("EDITOR_ASSET_", completed.error()));
    VX_TRY(saved);
    return project_view(app, media_states, window.label, *path, *saved, false);
  }();
  if (!result.ok()) {
    // Every URL this window holds for the project stops working.
    auto registry = media_states.media_registry;
    auto key = media::presentation_project_key(path->string());
    if (registry && key.ok())
      if (auto owner = registry->current_media_owner(window.label, *key); owner.ok())
        (void)registry->renew_media_owner_epoch(*owner);
  }
  if (!result.ok() && result.error().message == kCleanupUnconfirmed) {
    // Left registered: an update must not start over an unconfirmed file.
    us::UpdateLease abandoned = std::move(lease);
    return result;
  }
  if (auto completed = us::complete_update_lease(std::move(lease), !result.ok()); !completed.ok() && result.ok())
    return refused(us::error_code_text("EDITOR_ASSET_", completed.error()));
  return result;
}

void register_presentation_project_commands(commands::CommandTable& table, settings::SettingsStates& settings_states,
                                            media::MediaStates& media_states,
                                            update_safety::UpdateSafetyStates& safety_states,
                                            PresentationStates& presentation_states) {
  auto rows = table.with(settings_states, media_states, safety_states, presentation_states);
  using commands::Mode;
  // The project file is read and rewritten off the main loop, on one queue,
  // so a read sent after a save sees it and two saves land in order.
  constexpr const char* kProjectQueue = "presentation-project";
  rows.add("get_presentation_project", Mode::Blocking, &get_presentation_project).in_order(kProjectQueue);
  rows.add("update_presentation_project", Mode::Blocking, commands::args("edits"), &update_presentation_project)
      .in_order(kProjectQueue);
  // The chooser is shown on the main loop and waited for on the blocking pool.
  rows.add("choose_presentation_asset", Mode::Blocking, commands::args("kind"), &choose_presentation_asset);
}

}  // namespace vexlo::presentation
