/*
 * Puts a WAV into a package's media/owned folder, registers it and answers with its probe and
 * resource URL as JSON. The two entry points supply only settings and a callback that picks the
 * bytes; one shared sequence does the rest. That sequence opens a publication lease first, claims
 * the package for the window, picks the sound, settles the media owner, then writes the file or
 * reuses an identical one and registers it. The first refusal ends the sequence, and the lease is
 * then either already handed to the registration or finished at the end.
 */
#include "vexlo/nle/reels/stored_sounds.h"

#include <sys/stat.h>

#include "vexlo/media/grant_store.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/audio/sound_recipes.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/reels/package_naming.h"
#include "vexlo/nle/reels/reels_sessions.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/nle/reels/bleep_tone.h"
#include "vexlo/update_safety/native_publication.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::reels {

using vexlo::media_probe::probe_media_asset;
using vexlo::media_probe::serialize_asset_probe;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::saving::DocumentWriteGuard;
using vexlo::nle::saving::refuse;

namespace {

namespace us = update_safety;

// Keeps only the text of the incoming error and wraps it again through refuse, so its code is not
// passed on as a separate field.
Error message_of(const Error& error) { return refuse(text_of_error(error)); }

// stat follows symbolic links, so a link to a regular file counts. A missing path, a failed lookup
// and a directory all give false.
bool project_file(const std::filesystem::path& package) {
  struct stat st {};
  return ::stat((package / "project.json").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct SoundStore {
  std::string missing_project_text;
  // Starts a file name that depends only on the sound: "reels-bleep-" with "1000hz" gives
  // reels-bleep-1000hz-v1.wav. Storing the same sound twice therefore meets the same path.
  std::string file_prefix;
  // The window must already own the package's media (a bleep), or becomes
  // its owner (an image sound).
  bool owner_required = false;
};

// The sound chosen after the package checks, or its refusal.
using Chooser = std::function<Result<std::pair<std::string, std::string>>()>;

// Reads the first media entry without a check, so it needs a publication with at least one. Path
// and URL go through dump, which quotes and escapes them.
std::string reply_text(const media::PublishedPackageMedia& stored) {
  const media::AdmittedMediaPath& m = stored.media.front();
  return "{\"probe\":" + json::to_compact(stored.probe) + ",\"mediaResources\":[{\"path\":" +
         json::Value(m.path).dump() + ",\"resourceUrl\":" + json::Value(m.resource_url).dump() + "}]}";
}

Result<std::string> store_sound(const ReelsServices& s, std::string_view label, const std::string& project_path,
                                    const SoundStore& how, const Chooser& choose) {
  // These pointers are dereferenced further down, so they are tested before a lease is opened.
  if (!s.saving.safety || !s.approvals || !s.registry) return refuse("PUBLICATION_NOT_CONFIGURED");
  auto started = us::publish_native_image(*s.saving.safety);
  if (!started.ok()) return message_of(started.error());
  // Being engaged means this function still has to finish the lease; it is emptied once the lease
  // is handed on.
  std::optional<us::UpdateLease> lease(std::move(started).value());
  // The steps run in a lambda so that each early return still reaches the lease handling below it.
  auto stored = [&]() -> Result<std::string> {
    auto normalized = normalize_nle_package_path(project_path);
    if (!normalized.ok()) return message_of(normalized.error());
    VX_ASSIGN_OR_RETURN(std::filesystem::path package, canonical_existing(*normalized));
    // The guard lives until the lambda returns, so the claim covers both writing and registering
    // the file.
    VX_ASSIGN_OR_RETURN(DocumentWriteGuard guard, claim_reels_package_for_window(s, label, package));
    if (!project_file(package)) return refuse(how.missing_project_text);
    if (auto layout = create_nle_package_layout(package); !layout.ok()) return message_of(layout.error());
    // Called only after the project check, so a missing project is reported before an unknown
    // bleep signal.
    VX_ASSIGN_OR_RETURN(auto chosen, choose());
    const auto& [name, bytes] = chosen;
    const std::filesystem::path destination = package / "media" / "owned" / (how.file_prefix + name + "-v1.wav");
    media::MediaOwnerToken token;
    if (how.owner_required) {
      auto current = s.registry->current_media_owner(label, media::package_owner_key(package.string()));
      if (!current.ok()) return refuse("MEDIA_OWNER_UNAVAILABLE");
      token = std::move(*current);
    } else {
      // Binds the window as owner first, then takes the token from the check of that binding; the
      // registration below uses this token.
      auto binding = media::bind_package_media_owner(*s.approvals, *s.registry, label);
      if (!binding.ok()) return message_of(binding.error());
      auto checked = media::check_package_lock_owner(*s.approvals, *s.registry, *binding);
      if (!checked.ok()) return message_of(checked.error());
      token = std::move(*checked);
    }
    // Loaded before the file is written, so a failure here leaves no new sound behind.
    auto grants = s.load_grants();
    if (!grants.ok()) return message_of(grants.error());
    // True means the destination already holds these bytes and only registration is left; an error
    // stops before anything is written.
    auto present = runtime::existing_publication_matches(destination.string(), bytes);
    if (!present.ok()) return message_of(present.error());
    // A moved-from optional still tests as engaged, so the reset is needed: without it the code
    // after the lambda would finish the lease a second time.
    us::UpdateLease handed = std::move(*lease);
    lease.reset();
    // The registration runs under the leases: a failed one leaves them
    // abandoned, so an update knows of the file nothing names yet.
    auto register_step = [&] {
      return media::register_published_package_media(
          *s.registry, token, package.string(), *grants, destination.string(), bytes,
          [](const std::string& path) -> Result<json::Value> {
            return json::parse_value(serialize_asset_probe(probe_media_asset(path)));
          });
    };
    // Both branches end in the same registration. The second writes the file first, inside the
    // callback, so writing and registering fall under one publication.
    auto registered =
        *present ? us::register_under_native_publication(std::move(handed), register_step)
                 : us::publish_to_checked_destination(
                       std::move(handed), *s.saving.safety, destination.string(),
                       [&]() -> Result<media::PublishedPackageMedia> {
                         // An engaged optional means the write failed, and its message fills both
                         // fields of the error. Registration is then not reached.
                         if (auto failed = runtime::publish_bytes_exclusive(destination.string(), bytes))
                           return Error{failed->message, failed->message};
                         return register_step();
                       });
    if (!registered.ok()) return message_of(registered.error());
    return reply_text(*registered);
  }();
  // Reached with a lease only when the sequence stopped before the hand-over. If finishing fails,
  // that error replaces the refusal in stored.
  if (lease) {
    // The completion's refusal already reads "PUBLICATION_<code>".
    if (auto finished = us::finish_native_image_publication(std::move(*lease)); !finished.ok())
      return message_of(finished.error());
  }
  return stored;
}

}  // namespace

Result<std::string> store_reels_image_sound(const ReelsServices& s, std::string_view label,
                                                const std::string& project_path, const std::string& sound) {
  // An unknown sound is refused before anything else happens.
  const auto bytes = audio::image_appearance_sound_wav(sound);
  if (!bytes) return refuse("Unknown image appearance sound");
  // The callback captures locals by reference, which holds because store_sound calls it before
  // returning.
  return store_sound(s, label, project_path,
                     {"Image sound storage requires an existing project", "reels-image-sound-", false},
                     [&]() -> Result<std::pair<std::string, std::string>> {
                       return std::pair<std::string, std::string>(sound, std::string(*bytes));
                     });
}

Result<std::string> store_reels_bleep_signal(const ReelsServices& s, std::string_view label,
                                                 const std::string& project_path,
                                                 const std::optional<std::string>& signal) {
  return store_sound(s, label, project_path, {"Signal storage requires an existing project", "reels-bleep-", true},
                     [&]() -> Result<std::pair<std::string, std::string>> {
                       // No signal and "builtin" both select the synthesized tone, stored under
                       // the name "1000hz". Other names are looked up and become part of the file
                       // name only when found.
                       if (!signal || *signal == "builtin")
                         return std::pair<std::string, std::string>("1000hz", synthesize_bleep_tone());
                       const auto bytes = audio::bleep_signal_wav(*signal);
                       if (!bytes) return refuse("Unknown bleep signal");
                       return std::pair<std::string, std::string>(*signal, std::string(*bytes));
                     });
}

}  // namespace vexlo::nle::reels
