/*
 * Serves the page's commands on NLE packages: creating and opening one, relinking an asset,
 * evaluating a frame and showing a finished export in its folder. Create, open and relink run
 * inside a package lease; for the first two a thin wrapper takes the lease and serializes the
 * reply while a body function does the steps. Both bodies work on the canonical path and pass the
 * document through admit_package_media, which yields the media the window may use. Document
 * sessions and the presentation record are optional services, and their steps are skipped when the
 * application has none. The registration at the end also adds the media dialog commands.
 */
#include "vexlo/nle/commands/package_commands.h"
#include "vexlo/settings/settings_states.h"

#include <sys/stat.h>

#include <system_error>

#include "vexlo/commands/table.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/core/text.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_assets.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/packages/asset_relink.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/media_chooser.h"
#include "vexlo/nle/packages/open_recovery.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/packages/package_lease.h"
#include "vexlo/nle/saving/document_sessions.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/platform/desktop_files.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/packages/packages_states.h"
#include "vexlo/nle/saving/saving_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/jobs/job_states.h"

namespace vexlo::nle::editor_commands {

using vexlo::jobs::JobStates;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::kJobMissingText;
using vexlo::nle::packages::NleExpectedFingerprint;
using vexlo::nle::packages::NlePackagesStates;
using vexlo::nle::packages::NleProjectReply;
using vexlo::nle::packages::OwnedWebcamAdoption;
using vexlo::nle::packages::choose_media_files;
using vexlo::nle::packages::create_nle_package;
using vexlo::nle::packages::kPackageErrorCode;
using vexlo::nle::packages::kRelinkDialogExtensions;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::probe_media_duration;
using vexlo::nle::packages::recover_package_on_open;
using vexlo::nle::packages::relink_admitted_replacement;
using vexlo::nle::packages::relink_chosen_replacement;
using vexlo::nle::packages::serialize_project_reply;
using vexlo::nle::packages::validate_nle_document;
using vexlo::nle::packages::with_package_lease;
using vexlo::nle::saving::DocumentWriteGuard;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::NleSavingStates;
using vexlo::nle::saving::SessionWindow;
using vexlo::nle::saving::bind_created_session_path;
using vexlo::nle::saving::check_document_session;
using vexlo::nle::saving::kUpdatePrefix;
using vexlo::nle::saving::nle_participant_owner;
using vexlo::nle::saving::nle_saving_services;
using vexlo::nle::saving::register_created_document_session;
using vexlo::nle::saving::resolve_nle_update_participant;
using vexlo::nle::saving::session_window;

namespace {

namespace us = update_safety;
using commands::rejection;

// The standard call resolves links and fails when the path does not exist, so create_body can use
// this only after the package is written, while open_body uses it early to refuse a missing
// project. On Linux a missing path typically gives "No such file or directory (os error 2)", with
// the cause for that errno attached.
Result<std::filesystem::path> canonical_package(const std::filesystem::path& package) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(package, ec);
  // The page tells a project that is not there from the cause, not the words.
  if (ec)
    return make_error(kPackageErrorCode, ec.message() + " (os error " + std::to_string(ec.value()) + ")",
                      NamedCause{std::string(cause_of_errno(ec.value()))});
  return canonical;
}

// A new package takes over what the window chose before it existed: the
// package becomes a project of the grant store, the window's files are
// granted to it, and each grant is read back before anything is served
// under the package.
Status grant_window_media(media::PackageMediaApprovals& approvals, media::MediaGrantStore& store,
                          media::LocalMediaRegistry& registry, std::string_view label, const std::string& package) {
  // Has to come before the loop, which asks the store for the grants that this binding makes.
  VX_TRY(media::bind_window_to_package(approvals, store, registry, label, package));
  // The held descriptors close when this scope ends.
  VX_ASSIGN_OR_RETURN(std::vector<media::HeldMediaSource> held, registry.list_window_media(label));
  // A window that has chosen nothing passes with no checks made.
  for (const media::HeldMediaSource& source : held) {
    // The kinds the binding grants; a text file has no grant role at all.
    if (source.kind != media::MediaKind::Image && source.kind != media::MediaKind::Video &&
        source.kind != media::MediaKind::Audio)
      continue;
    // The first file whose grant does not read back ends the call with that error. The caller then
    // returns before it approves the document's assets, so no media resources are handed out for
    // the package.
    VX_TRY(media::check_grant_role_for_kind(store, package, source));
  }
  return {};
}

// Admits the document's assets for the window's package.
Result<std::vector<media::AdmittedMediaPath>> admit_package_media(media::PackageMediaApprovals& approvals,
                                                                  media::LocalMediaRegistry& registry,
                                                                  const commands::Window& window,
                                                                  const std::filesystem::path& canonical,
                                                                  json::Value& document, bool register_project) {
  // The store is resolved anew on each call, and create and open both need it: if the grants
  // directory cannot be resolved, neither of them succeeds.
  VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
  // Create passes true and open passes false. Opening a package therefore does not grant it the
  // files the window happened to choose earlier.
  if (register_project) VX_TRY(grant_window_media(approvals, store, registry, window.label, canonical.string()));
  // The document goes in by mutable reference. That is why create hands over a copy, while open
  // hands over the document of its reply.
  return media::approve_package_document_assets(approvals, &store, registry, window.label, canonical.string(),
                                                document);
}

// The window's document session, when the application keeps sessions.
Result<std::optional<SessionWindow>> session_of(const NleSavingServices& services, const commands::Window& window) {
  // Three outcomes must be told apart: no session service gives an empty optional and success, a
  // window that cannot be resolved gives a rejection with the error's code, and otherwise the
  // session is returned. Create stops on the rejection; open ignores it and carries on.
  if (!services.sessions) return std::optional<SessionWindow>();
  auto session = session_window(services, window.label);
  if (!session.ok()) return rejection(session.error().code);
  return std::optional<SessionWindow>(std::move(session).value());
}

// The order matters. The document and path are checked first, the session entry is registered
// before the package is written, and the entry is bound to the canonical path before any media is
// admitted. Each step returns on failure, so later ones can rely on those before them.
Result<NleProjectReply> create_body(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, media::PackageMediaApprovals& approvals,
                                    media::LocalMediaRegistry& registry, const commands::Window& window,
                                    const std::string& project_path, const json::Value& document) {
  VX_TRY(validate_nle_document(document));
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(project_path));
  // The new document belongs to the calling window from here on; the guard
  // keeps any other write of it out until the package is in place.
  const NleSavingServices services = nle_saving_services(app, media_states, safety_states, saving_states);
  VX_ASSIGN_OR_RETURN(std::optional<SessionWindow> session, session_of(services, window));
  // Declared outside the branch so that it lives until the function returns, across the write, the
  // binding and the media admission, and is released on each early return as well. It stays empty
  // when there are no sessions.
  std::optional<DocumentWriteGuard> guard;
  if (session) {
    auto registered = register_created_document_session(*services.sessions, *session, document, package);
    if (!registered.ok()) return rejection(registered.error().code);
    guard.emplace(std::move(registered).value());
  }
  // Registration above used the normalized path because the package had no canonical one yet. Once
  // this call has written it, the canonical path can be resolved and the session moved over to it.
  VX_ASSIGN_OR_RETURN(NleProjectReply reply, create_nle_package(package, document));
  VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_package(package));
  // The window that asked may have closed while the package was written;
  // then nothing may take the document as that window's.
  if (guard) {
    auto bound = bind_created_session_path(*services.sessions, *guard, canonical);
    if (!bound.ok()) return rejection(bound.error().code);
  }
  json::Value admitted = document;  // the reply carries the document as given
  // Passing true registers the package in the grant store first, so the files the window chose
  // before the package existed are granted to it.
  VX_ASSIGN_OR_RETURN(reply.media_resources,
                      admit_package_media(approvals, registry, window, canonical, admitted, true));
  return reply;
}

// Serialization happens inside the lease callback too, so the lease covers everything from
// validation to the finished reply text.
Result<commands::Reply> create_project(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, const commands::Window& window, us::UpdateSafety& safety,
                                       media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                       const std::string& project_path, const json::Value& document) {
  return with_package_lease<commands::Reply>(safety, [&]() -> Result<commands::Reply> {
    VX_ASSIGN_OR_RETURN(NleProjectReply reply, create_body(app, media_states, safety_states, saving_states, approvals, registry, window, project_path, document));
    return commands::Reply::json_text(serialize_project_reply(reply));
  });
}

// The presentation package record when `canonical` is the package of the
// last presentation recording, else none.
Result<media::RecordingPackageRecord> presentation_receipt(const NleSavingServices& services,
                                                          const std::filesystem::path& canonical) {
  // An empty record stands for none and tests false, which open_body relies on to skip the
  // participant and reopen steps. An application without the presentation service always takes
  // this way out.
  if (!services.presentation) return media::RecordingPackageRecord();
  // The recording state is reachable only inside the callback, so the result is carried out
  // through this variable, which starts as none.
  Result<media::RecordingPackageRecord> found = media::RecordingPackageRecord();
  services.presentation->with([&](media::RecordingRuntimeState& state) {
    found = media::check_presentation_package_receipt(state, canonical.string());
  });
  if (!found.ok()) return rejection(found.error().code);
  return found;
}

// The calling window as an update participant; none while the inventory
// does not track it.
Result<std::optional<us::WindowIdentity>> editor_participant(const NleSavingServices& services,
                                                            const commands::Window& window) {
  // Only the StaleWindow code, with the update prefix in front, becomes none; other errors are
  // passed on as rejections. None is not a refusal here: open_body goes on with it, and
  // record_presentation_reopen later answers PRESENTATION_PACKAGE_WINDOW_MISSING.
  auto found = resolve_nle_update_participant(services, window.label);
  if (found.ok()) return std::optional<us::WindowIdentity>(std::move(found).value());
  if (found.error().code == std::string(kUpdatePrefix) + "StaleWindow") return std::optional<us::WindowIdentity>();
  return rejection(found.error().code);
}

// Records that the presentation's package was reopened by the given window. `participant` was
// resolved before the package was recovered, and it is resolved again here: a window that closed
// in between, or whose label now belongs to another identity, must not be recorded as the one that
// reopened it.
Status record_presentation_reopen(const NleSavingServices& services, const commands::Window& window,
                                  const std::filesystem::path& canonical, const media::RecordingPackageRecord& receipt,
                                  const std::optional<us::WindowIdentity>& participant, const json::Value& document) {
  if (!participant) return rejection("PRESENTATION_PACKAGE_WINDOW_MISSING");
  auto again = editor_participant(services, window);
  // The tests run from the outside in: the lookup must have worked, then hold a value, and only
  // then are the identities compared. A failed lookup, an untracked window and a different
  // identity all end in the same code.
  if (!again.ok() || !*again || !(**again == *participant)) return rejection("PRESENTATION_PACKAGE_WINDOW_CHANGED");
  Status reopened;
  // The service is used without a null check because open_body comes here only with a set receipt,
  // and presentation_receipt returns an empty one when there is no service. A new caller has to
  // keep that rule.
  services.presentation->with([&](media::RecordingRuntimeState& state) {
    reopened = media::reopen_presentation_package(state, canonical.string(), receipt,
                                                  nle_participant_owner(*participant), participant->id, document);
  });
  if (!reopened.ok()) return rejection(reopened.error().code);
  return {};
}

// Recovers and reads an existing package, then admits its media for the window. The path must
// resolve to something that exists before anything else is tried. Who may reopen a presentation
// package is looked up before the recovery and confirmed after the admission, so a change of
// window during the slow part is noticed.
Result<NleProjectReply> open_body(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, NlePackagesStates& packages_states, media::PackageMediaApprovals& approvals,
                                  media::LocalMediaRegistry& registry, const commands::Window& window,
                                  const std::string& project_path) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(project_path));
  VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_package(package));
  const NleSavingServices services = nle_saving_services(app, media_states, safety_states, saving_states);
  // The package the last presentation recording made is still proved to be
  // that package: only the editor window may reopen it, and the reopen is
  // remembered so that the editor's first save of it makes it the editor's.
  VX_ASSIGN_OR_RETURN(media::RecordingPackageRecord receipt, presentation_receipt(services, canonical));
  // Stays empty for an ordinary package, where nothing reads it.
  std::optional<us::WindowIdentity> participant;
  if (receipt) {
    VX_ASSIGN_OR_RETURN(participant, editor_participant(services, window));
  }
  // Without an adopter in the states this remains default-constructed and is handed to the
  // recovery that way.
  OwnedWebcamAdoption webcams;
  if (auto adopter = packages_states.owned_webcam_adopter) webcams = adopter->adopt;
  VX_ASSIGN_OR_RETURN(NleProjectReply reply,
                      recover_package_on_open(canonical, project_path, probe_media_duration, webcams));
  // The opened document joins the window's session so the window may mount
  // and write it; a window without a session opens it to read only.
  if (auto session = session_of(services, window); session.ok() && *session)
    (void)check_document_session(*services.sessions, **session, reply.document, canonical);
  // Admission works on the reply's own document, so whatever it changes there is what the page
  // receives and what the reopen step below records.
  VX_ASSIGN_OR_RETURN(reply.media_resources,
                      admit_package_media(approvals, registry, window, canonical, reply.document, false));
  // Comes last so that a failed recovery or admission leaves no reopen recorded. A failure here
  // still fails the command: the page gets no reply although the package itself was read.
  if (receipt) {
    VX_TRY(record_presentation_reopen(services, window, canonical, receipt, participant, reply.document));
  }
  return reply;
}

Result<commands::Reply> open_project(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, NlePackagesStates& packages_states, const commands::Window& window, us::UpdateSafety& safety, media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry, const std::string& project_path) {
  return with_package_lease<commands::Reply>(safety, [&]() -> Result<commands::Reply> {
    VX_ASSIGN_OR_RETURN(NleProjectReply reply, open_body(app, media_states, safety_states, saving_states, packages_states, approvals, registry, window, project_path));
    return commands::Reply::json_text(serialize_project_reply(reply));
  });
}

// Replaces the file behind an asset in one of two ways. With a replacement path from the page no
// dialog is shown, and the path is handled as one already admitted for the window. Without it the
// user is asked, and the chosen file is relinked under a binding taken before the dialog.
Result<commands::Reply> relink_asset(commands::App& app, NlePackagesStates& packages_states, settings::SettingsStates& settings_states,
                                     const commands::Window& window, us::UpdateSafety& safety,
                                     media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                     const NleExpectedFingerprint& expected,
                                     const std::optional<std::string>& replacement_path) {
  return with_package_lease<commands::Reply>(safety, [&]() -> Result<commands::Reply> {
    // Tests whether a path was sent, not whether it has text: an empty string also goes this way
    // and opens no dialog.
    if (replacement_path) {
      VX_ASSIGN_OR_RETURN(std::string reply, relink_admitted_replacement(approvals, registry, window.label, expected,
                                                                         *replacement_path));
      return commands::Reply::json_text(std::move(reply));
    }
    // Taken before the wait, as in choose_media_paths, so the choice is judged by the binding that
    // held when the dialog opened.
    VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding,
                        media::bind_package_media_owner(approvals, registry, window.label));
    const std::vector<std::string> chosen = choose_media_files(app, packages_states, chooser_language(settings_states), kRelinkDialogExtensions, false);
    // Nothing chosen is answered with null and leaves the asset as it was; the page can tell this
    // from a relink, which answers with JSON text. The dialog was asked for a single file, so the
    // first entry below is the choice.
    if (chosen.empty()) return commands::Reply::null();
    VX_ASSIGN_OR_RETURN(std::string reply,
                        relink_chosen_replacement(approvals, registry, binding, expected, chosen.front()));
    return commands::Reply::json_text(std::move(reply));
  });
}

// A time before the sequence's start is evaluated at its start, one after
// its end at its end.
Result<json::Value> evaluate_frame(const json::Value& document, const std::string& sequence_id, std::int64_t time_us,
                                   const std::string& quality) {
  // The evaluator is given only documents that passed validation. The command works on the
  // document the page sends, so it opens no package and takes no lease.
  VX_TRY(validate_nle_document(document));
  return evaluate_frame_value(document, sequence_id, time_us, quality);
}

// Runs all of reveal_export's checks first; the lambda is reached only for a finished export whose
// file and folder were both found.
Status reveal_command(JobRegistry& state, const std::string& job_id) {
  return reveal_export(state, job_id, [&](const std::filesystem::path& folder) {
    // The file manager shows the export selected in its folder; without one
    // that answers on the session bus, the folder opens.
    auto progress = state.get_job(job_id);
    // The job is looked up a second time because the callback receives just the folder. If the job
    // or its path has gone since the checks, the folder is opened instead.
    if (progress.ok() && progress->output_path) return platform::reveal_in_file_manager(*progress->output_path);
    return platform::open_with_default_app(folder);
  });
}

}  // namespace

// Walks from the job to its folder and calls `open_folder` only when each check has passed, at
// most once. The opener is a parameter, so the checks do not depend on how a folder is shown. Each
// refusal has its own text, from an unknown job to a folder that has disappeared.
Status reveal_export(const JobRegistry& state, const std::string& job_id,
                     const std::function<Status(const std::filesystem::path&)>& open_folder) {
  auto progress = state.get_job(job_id);
  if (!progress.ok()) return rejection(std::string(kJobMissingText));
  // Both must match: an export still running or failed is refused, and so is a completed job of
  // another kind.
  if (progress->kind != "export" || progress->phase != "completed")
    return rejection("Only a completed NLE export can be shown in its folder");
  // A path of nothing but blanks counts as no path, so it never reaches the file checks.
  if (!progress->output_path || is_blank(*progress->output_path))
    return rejection("The completed NLE export has no published path");
  const std::filesystem::path file(*progress->output_path);
  struct stat st {};
  // stat follows links, so a link whose target was deleted counts as gone. Other failures, such as
  // a parent folder that may not be searched, give the same text.
  if (::stat(file.c_str(), &st) != 0) return rejection("The exported file is no longer available");
  const std::filesystem::path folder = file.parent_path();
  // For "/videos/out/a.mp4" the folder is "/videos/out"; a bare "a.mp4" has an empty parent and is
  // refused. `st` is reused, so the directory test must stay behind the second stat, or it would
  // read the file's mode.
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return rejection("The export directory is no longer available");
  // The opener's message is passed on here, where the session and presentation refusals pass on
  // the error's code.
  auto opened = open_folder(folder);
  if (!opened.ok()) return rejection(opened.error().message);
  return {};
}

// Each args list names the handler's last parameters in order, and the states given to `with`
// cover the ones the handlers take before them. The modes differ by what a handler waits for:
// relinking may wait on a dialog and so must stay off the main loop.
void register_nle_packages_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, NleSavingStates& saving_states, NlePackagesStates& packages_states, settings::SettingsStates& settings_states) {
  auto rows = table.with(media_states, safety_states, job_states, saving_states, packages_states, settings_states);
  rows.add("nle_create_project", commands::Mode::Async, commands::args("projectPath", "document"), &create_project);
  rows.add("nle_open_project", commands::Mode::Blocking, commands::args("projectPath"), &open_project)
      .join_prefix("NLE_WORKER: ");
  // "replacementPath" feeds an optional parameter, and leaving it out is what makes the command
  // ask the user.
  rows.add("nle_relink_asset", commands::Mode::Blocking, commands::args("expected", "replacementPath"), &relink_asset)
      .join_prefix("NLE_WORKER: ");
  // Runs on the main loop, so its cost is felt there: each call validates the whole document
  // before evaluating the frame.
  rows.add("nle_evaluate_frame", commands::Mode::Main, commands::args("document", "sequenceId", "timeUs", "quality"),
            &evaluate_frame);
  // The file manager answers on the session bus: waited for off the main loop.
  rows.add("nle_reveal_export", commands::Mode::Blocking, commands::args("jobId"), &reveal_command);
  // One call thus registers the commands of both groups; a caller that also registered the dialog
  // commands itself would add them twice.
  register_nle_media_dialog_commands(table, media_states, safety_states, packages_states, settings_states);
}

}  // namespace vexlo::nle::editor_commands
