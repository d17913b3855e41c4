/*
 * Serves the editor window's sound commands: listing or choosing a library folder, admitting one
 * of its files as media, and storing a built-in gallery sound in the project. Each handler checks
 * the window before it does anything else. Listing and choosing both scan the folder, and that
 * scan fills the cache that admission consults. Admission and storage run their changes under the
 * update-safety leases and probe the file afterwards to build the reply.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/audio/sound_commands.h"

#include <sys/stat.h>

#include <optional>


#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/audio/builtin_sounds.h"
#include "vexlo/nle/audio/sound_library.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/packages/package_lease.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/native_publication.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/audio/audio_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::audio {

using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::probe_media_asset;
using vexlo::media_probe::serialize_asset_probe;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::with_package_lease;

namespace {

using commands::Reply;
constexpr std::string_view kEditorLabel = "nle-editor";

Error code_error(std::string_view code) { return make_error(std::string(code), std::string(code)); }
Error text_error(std::string text) { return make_error("NLE_SOUND", std::move(text)); }
Status check_window(const commands::Window& window) {
  if (window.label != kEditorLabel) return code_error("SOUND_LIBRARY_WINDOW_DENIED");
  return {};
}

// With no folder saved the reply is an empty listing, not an error, so the caller needs no special
// case for first use.
Result<Reply> list_sound_library(const commands::Window& window) {
  VX_TRY(check_window(window));
  const auto folder = load_sound_library_folder();
  const SoundLibraryListing listing = folder ? scan_sound_library_folder(*folder) : SoundLibraryListing{};
  return Reply::json_text(serialize_sound_library_listing(listing));
}

Result<Reply> choose_sound_library(commands::App& app, settings::SettingsStates& settings_states, AudioStates& audio_states, const commands::Window& window) {
  VX_TRY(check_window(window));
  auto settings = settings_states.settings;
  const Language language = settings ? settings->language() : Language::English;
  const std::string title(kSoundLibraryPickerTitle.in(language));
  std::optional<std::string> picked;
  // A chooser set in the audio states takes the place of the platform dialog; both give an empty
  // result when nothing is picked.
  if (auto stand_in = audio_states.sound_library_folder_chooser)
    picked = stand_in->choose(title);
  else
    picked = platform::choose_folder_and_wait(app.main_loop(), title, window.label);
  // Cancelling leaves the saved folder and the cached listing as they were.
  if (!picked) return Reply::null();
  // Validation comes before saving, so a refused folder never replaces a working one. The
  // canonical path is what gets saved, so a later change to a link in the picked path does not
  // move the library.
  VX_ASSIGN_OR_RETURN(std::string canonical, validate_sound_library_folder(*picked));
  VX_ASSIGN_OR_RETURN(std::filesystem::path settings_path, sound_library_settings_path());
  VX_TRY(save_sound_library_folder(settings_path, canonical));
  return Reply::json_text(serialize_sound_library_listing(scan_sound_library_folder(canonical)));
}

// Both strings go through the JSON writer, which quotes and escapes them; a path with a quote in
// it would otherwise break the text assembled here.
std::string resource_json(const std::string& path, const std::string& url) {
  return "{\"path\":" + json::Value(path).dump() + ",\"resourceUrl\":" + json::Value(url).dump() + "}";
}

// Steps inside the package lease: the window's media owner, the grant store
// when the admission is to last, then the one admission of a file under a
// root folder, which holds the window's binding while it admits and grants
// only to a package the store knows as it is now.
Result<media::AdmittedMediaPath> admit_under_lease(media::PackageMediaApprovals& approvals,
                                                   media::LocalMediaRegistry& registry, const commands::Window& window,
                                                   const ResolvedLibraryFile& file, bool persist) {
  VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding,
                      media::bind_package_media_owner(approvals, registry, window.label));
  // Stays empty for a session admission, and the call below then receives a null store. It is
  // declared outside the branch so that the pointer remains valid during that call.
  std::optional<media::MediaGrantStore> store;
  if (persist) {
    VX_ASSIGN_OR_RETURN(auto loaded, media::resolve_local_media_grants_dir());
    store = std::move(loaded);
  }
  return media::admit_recovery_package_media(approvals, store ? &*store : nullptr, registry, binding, file.file,
                                             persist, file.root);
}

// Without "persist" the admission lasts for this session only.
Result<Reply> admit_library_sound(commands::App&, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, const commands::Window& window, std::string relative_path,
                                  std::optional<bool> persist) {
  VX_TRY(check_window(window));
  auto approvals = media_states.package_approvals;
  auto registry = media_states.media_registry;
  if (!approvals || !registry) return code_error("MEDIA_REGISTRY_UNAVAILABLE");
  const auto folder = load_sound_library_folder();
  if (!folder) return code_error("SOUND_LIBRARY_NOT_CHOSEN");
  // The folder comes from a settings file and may have been moved, replaced or edited since it was
  // chosen, so it is validated again on each admission.
  VX_TRY(validate_sound_library_folder(*folder));
  // Two separate conditions: the exact relative path must be in the last listing, and then the
  // file must still resolve inside the folder on disk.
  VX_TRY(ensure_sound_listed(*folder, relative_path));
  VX_ASSIGN_OR_RETURN(ResolvedLibraryFile file, resolve_sound_library_file(*folder, relative_path));
  auto safety = safety_states.update_safety;
  if (!safety) return code_error("MEDIA_REGISTRY_UNAVAILABLE");
  // The admission runs under the package lease, as every package media
  // operation does, so an update preparation never meets a half-made entry
  // or grant.
  VX_ASSIGN_OR_RETURN(media::AdmittedMediaPath admitted,
                      with_package_lease<media::AdmittedMediaPath>(*safety, [&]() -> Result<media::AdmittedMediaPath> {
                        return admit_under_lease(*approvals, *registry, window, file, persist.value_or(false));
                      }));
  // The probe comes after the leased call, so the time spent examining the file is not spent
  // inside it.
  const NleAssetProbe probe = probe_media_asset(file.file);
  if (probe.offline) return code_error("SOUND_LIBRARY_FILE_UNAVAILABLE");
  return Reply::json_text("{\"resource\":" + resource_json(file.file, admitted.resource_url) +
                          ",\"probe\":" + serialize_asset_probe(probe) + "}");
}

// Uses lstat, so a symbolic link does not count even when it points to a regular file.
bool is_regular(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Steps 3 to 10 of a store: the destination and whether it must be written.
struct StorePlan {
  std::string destination;
  media::MediaOwnerToken token;
  bool write = false;
};

// Runs with the caller's update lease already held, because it creates the package folders. The
// checks on binding and project come first, so a refused request creates no folders.
Result<StorePlan> plan_store(commands::App&, media::MediaStates& media_states, const commands::Window& window, const std::string& project_path,
                             std::string_view sound, std::string_view bytes) {
  auto approvals = media_states.package_approvals;
  auto registry = media_states.media_registry;
  if (!approvals || !registry) return code_error("MEDIA_REGISTRY_UNAVAILABLE");
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(project_path));
  VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding,
                      media::bind_package_media_owner(*approvals, *registry, window.label));
  auto root = media::canonical_path(package.string());
  // Compares canonical paths, so two spellings of one folder match. The window must be bound to
  // this very package: a path to another project is refused even if that project exists.
  if (!binding.package_root || !root.ok() || *binding.package_root != *root) return text_error("PACKAGE_PATH_NOT_BOUND");
  // Either file marks a project. Without this test the layout call below would fill an ordinary
  // folder with package directories.
  if (!is_regular(package / "project.json") && !is_regular(package / "reels.json"))
    return text_error("Sound storage requires an existing project");
  VX_TRY(create_nle_package_layout(*root));
  // The owner is checked after the layout exists, and the token from this check is the one used
  // for the later admission.
  VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token, media::check_package_lock_owner(*approvals, *registry, binding));
  // The sound name has passed the gallery lookup before it reaches the path. A name "x" gives
  // "<root>/media/owned/sfx-x-v1.wav", so storing the same sound again arrives at the same file.
  StorePlan plan{*root + "/media/owned/sfx-" + std::string(sound) + "-v1.wav", token, false};
  // Lets a repeated store reuse the file: matching bytes turn writing off, and an error from the
  // comparison ends the plan.
  VX_ASSIGN_OR_RETURN(bool exists, runtime::existing_publication_matches(plan.destination, bytes));
  plan.write = !exists;
  return plan;
}

Result<Reply> store_sfx(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, const commands::Window& window, std::string project_path,
                        std::string sound) {
  VX_TRY(check_window(window));
  // Looked up before the lease is taken, so an unknown name costs nothing and never becomes part
  // of a file name.
  const auto bytes = gallery_sound_wav(sound);
  if (!bytes) return text_error("Unknown gallery sound");
  auto safety = safety_states.update_safety;
  auto registry = media_states.media_registry;
  if (!safety || !registry) return code_error("MEDIA_REGISTRY_UNAVAILABLE");
  // Taken before planning, since planning already changes the package. From here each path hands
  // the lease on: to the completion when the plan fails, otherwise to one of the two publication
  // calls.
  VX_ASSIGN_OR_RETURN(update_safety::UpdateLease lease, update_safety::publish_native_image(*safety));
  // The result is kept and tested by hand. An early return through the macro would skip the
  // completion that a failed plan needs.
  auto plan = plan_store(app, media_states, window, project_path, sound, *bytes);
  if (!plan.ok()) {
    // The completion's refusal already reads "PUBLICATION_<code>".
    if (Status done = update_safety::finish_native_image_publication(std::move(lease)); !done.ok())
      return text_error(text_of_error(done.error()));
    // Reached only when the completion succeeded; otherwise its refusal is reported in place of
    // the plan's error.
    return plan.error();
  }
  // The admission runs under the leases: a failed one leaves them abandoned,
  // so an update knows of the file nothing names yet.
  auto admit = [&]() -> Result<std::uint64_t> {
    return registry->admit_media_file(plan->token, plan->destination, media::MediaKind::Audio);
  };
  // A new file is written and admitted inside one callback, so the admission cannot run before the
  // bytes are in place. A file that already matches skips the write and goes through the
  // registration call with the same admit step.
  Result<std::uint64_t> admitted =
      plan->write ? update_safety::publish_to_checked_destination(std::move(lease), *safety, plan->destination,
                                                            [&]() -> Result<std::uint64_t> {
                                                              // A value here means failure. Its message serves as
                                                              // both the code and the text of the error, and the
                                                              // file is then not admitted.
                                                              if (auto failed = runtime::publish_bytes_exclusive(
                                                                      plan->destination, *bytes))
                                                                return Error{failed->message, failed->message};
                                                              return admit();
                                                            })
                  : update_safety::register_under_native_publication(std::move(lease), admit);
  VX_ASSIGN_OR_RETURN(std::uint64_t id, std::move(admitted));
  const NleAssetProbe probe = probe_media_asset(plan->destination);
  // The reply names the stored file by path and by the URL made from its registry id.
  // mediaResources is an array although it holds a single entry here.
  return Reply::json_text("{\"probe\":" + serialize_asset_probe(probe) + ",\"mediaResources\":[" +
                          resource_json(plan->destination, media::media_url(id)) + "]}");
}

}  // namespace

// The argument names are the JSON names of the handler parameters that follow the states and the
// window, in the same order: "relativePath" and "persist" match relative_path and persist.
// Handlers take only those states they use. The choose handler waits for a dialog and the others
// for the disk, which is why the rows are blocking.
void register_sound_library_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, AudioStates& audio_states) {
  auto rows = table.with(settings_states, media_states, safety_states, audio_states);
  rows.add("nle_sound_library_list", commands::Mode::Blocking, commands::args(), &list_sound_library)
      .join_prefix("Caption preparation worker: ");
  rows.add("nle_sound_library_choose", commands::Mode::Blocking, commands::args(), &choose_sound_library)
      .join_prefix("Caption preparation worker: ");
  rows.add("nle_sound_library_admit", commands::Mode::Blocking, commands::args("relativePath", "persist"),
            &admit_library_sound)
      .join_prefix("Caption preparation worker: ");
  rows.add("nle_store_sfx", commands::Mode::Blocking, commands::args("projectPath", "sound"), &store_sfx)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle::audio
