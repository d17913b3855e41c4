/*
 * Implements the package commands: create, open, relink, evaluate a frame and reveal an export.
 * Create, open and relink share one path: start_package_lease admits the work, a body function or
 * relink call produces a Result, and finish_package_lease completes the lease and turns that
 * Result into the reply. Create and open also admit the document's media for the calling window
 * once the package's canonical path is known. Evaluating and revealing take no lease.
 */
#include "vexlo/nle/packages/package_commands.h"

#include <sys/stat.h>

#include <limits>
#include <system_error>

#include "vexlo/commands/table.h"
#include "vexlo/core/text.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_assets.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/jobs/job_registry.h"
#include "vexlo/nle/packages/asset_relink.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/open_recovery.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/platform/desktop_files.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle {
namespace {

namespace us = update_safety;
using commands::rejection;

// The lease every package create and open runs under, started.
Result<us::UpdateLease> start_package_lease(const us::UpdateSafety& safety) {
  // Beginning and running are separate steps with their own error prefixes, so the message shows
  // which one was refused.
  auto begun = safety.begin_update_lease(us::TaskKind::Sidecar, kPackageLeaseLabel);
  if (!begun.ok()) return rejection("NLE_UPDATE_PACKAGE_ADMISSION: " + begun.error().debug_text());
  us::UpdateLease lease = std::move(begun).value();
  // A lease that was begun but could not run is released here, since no caller will receive it to
  // complete.
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return rejection("NLE_UPDATE_PACKAGE_START: " + started.error().debug_text());
  }
  return lease;
}

// Ends the lease: the reply on success, the work's own failure otherwise.
// A failed run still completes its lease (marked failed) rather than
// abandoning it: an abandoned lease would refuse every update for the rest
// of the process over a refused document.
template <class T, class Write>
Result<commands::Reply> finish_package_lease(us::UpdateLease lease, Result<T> outcome, Write write) {
  // Noted before the lease is completed, because the completion needs to be told whether the work
  // failed.
  const bool failed = !outcome.ok();
  auto completed = us::complete_update_lease(std::move(lease), failed);
  // The work's own error takes precedence: if the completion fails too, only the first is
  // reported. A completion failure after successful work is still returned as an error.
  if (failed) return rejection(commands::rejection_text(outcome.error()));
  if (!completed.ok()) return rejection("NLE_UPDATE_PACKAGE_COMPLETION: " + completed.error().debug_text());
  return commands::Reply::json_text(write(*outcome));
}

// Resolves links, and needs the path to exist, so create can call it only after the package has
// been made. The number after the message is the system's error code: a missing folder ends in
// "(os error 2)".
Result<std::filesystem::path> canonical_package(const std::filesystem::path& package) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(package, ec);
  if (ec) return make_error(kPackageErrorCode, ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  return canonical;
}

// Admits the document's assets for the window's package.
Result<std::vector<media::AdmittedMediaPath>> admit_package_media(media::PackageMediaApprovals& approvals,
                                                                  media::LocalMediaRegistry& registry,
                                                                  const commands::Window& window,
                                                                  const std::filesystem::path& canonical,
                                                                  json::Value& document, bool register_project) {
  // Create passes register_project as true and open as false, so only a new package is registered
  // as a grant project. The document is taken by mutable reference: open hands over the reply's
  // own document, so a change made during approval reaches the page, while create hands over a
  // copy.
  VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
  if (register_project) VX_TRY(media::register_grant_project(store, canonical.string()));
  return media::approve_package_document_assets(approvals, &store, registry, window.label, canonical.string(),
                                                document);
}

Result<NleProjectReply> create_body(media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                    const commands::Window& window, const std::string& project_path,
                                    const json::Value& document) {
  // Checked before the path is looked at, so a bad document is refused with nothing touched on
  // disk.
  VX_TRY(validate_nle_document(document));
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(project_path));
  VX_ASSIGN_OR_RETURN(NleProjectReply reply, create_nle_package(package, document));
  // The admission is keyed by the canonical path, while the reply keeps the normalized spelling
  // from create_nle_package.
  VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_package(package));
  json::Value admitted = document;  // the reply carries the document as given
  VX_ASSIGN_OR_RETURN(reply.media_resources,
                      admit_package_media(approvals, registry, window, canonical, admitted, true));
  return reply;
}

Result<commands::Reply> create_project(const commands::Window& window, us::UpdateSafety& safety,
                                       media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                       const std::string& project_path, const json::Value& document) {
  // If no lease is granted, the command returns here and create_body never runs.
  VX_ASSIGN_OR_RETURN(us::UpdateLease lease, start_package_lease(safety));
  // create_body runs while the arguments are being evaluated, so its work is over before
  // finish_package_lease completes the lease.
  return finish_package_lease(std::move(lease), create_body(approvals, registry, window, project_path, document),
                              serialize_project_reply);
}

Result<NleProjectReply> open_body(media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                  const commands::Window& window, const std::string& project_path) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(project_path));
  // Recovery takes its lock by this path; two spellings that lead through links to one folder
  // therefore arrive with the same one.
  VX_ASSIGN_OR_RETURN(std::filesystem::path canonical, canonical_package(package));
  // The spelling from the page goes along as given; recover_package_on_open normalizes it itself
  // for the reply.
  VX_ASSIGN_OR_RETURN(NleProjectReply reply, recover_package_on_open(canonical, project_path));
  // Runs after recovery, so the assets admitted are those of the recovered and repaired document,
  // not of the file as it was saved.
  VX_ASSIGN_OR_RETURN(reply.media_resources,
                      admit_package_media(approvals, registry, window, canonical, reply.document, false));
  return reply;
}

Result<commands::Reply> open_project(const commands::Window& window, us::UpdateSafety& safety,
                                     media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                     const std::string& project_path) {
  VX_ASSIGN_OR_RETURN(us::UpdateLease lease, start_package_lease(safety));
  return finish_package_lease(std::move(lease), open_body(approvals, registry, window, project_path),
                              serialize_project_reply);
}

Result<commands::Reply> relink_asset(const commands::Window& window, us::UpdateSafety& safety,
                                     media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                                     const NleExpectedFingerprint& expected,
                                     const std::optional<std::string>& replacement_path) {
  // Taken before the replacement path is examined, so a request without one also passes through
  // finish_package_lease and completes its lease as failed.
  VX_ASSIGN_OR_RETURN(us::UpdateLease lease, start_package_lease(safety));
  // The file chooser of the relink has no desktop counterpart here yet: the
  // page passes the file it admitted.
  Result<std::string> outcome = replacement_path
                                    ? relink_admitted_replacement(approvals, registry, window.label, expected,
                                                                  *replacement_path)
                                    : Result<std::string>(make_error("NLE_RELINK_DIALOG_UNAVAILABLE", ""));
  // The relink already yields the reply's JSON text, so it is passed on unchanged.
  return finish_package_lease(std::move(lease), std::move(outcome), [](const std::string& text) { return text; });
}

// Validates on each call, since the document comes with the request and not from a package opened
// earlier. A time of 9223372036854775808 is held at 9223372036854775807; a bare cast to the signed
// type would make it negative.
Result<json::Value> evaluate_frame(const json::Value& document, const std::string& sequence_id, std::uint64_t time_us,
                                   const std::string& quality) {
  VX_TRY(validate_nle_document(document));
  // Times past the signed range lie after every sequence's end anyway.
  const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(time_us, std::numeric_limits<std::int64_t>::max()));
  return evaluate_frame_value(document, sequence_id, at, quality);
}

// Binds reveal_export to the desktop's default handler; the logic stays in reveal_export, which
// takes the opener as a parameter.
Status reveal_command(NleState& state, const std::string& job_id) {
  return reveal_export(state, job_id, [](const std::filesystem::path& folder) {
    return platform::open_with_default_app(folder);
  });
}

}  // namespace

// Opens the folder that holds a finished export. The job, its phase, its path, the file and the
// folder are checked in that order, and the first that does not hold gives the refusal, so
// open_folder is called only when they all do.
Status reveal_export(const NleState& state, const std::string& job_id,
                     const std::function<Status(const std::filesystem::path&)>& open_folder) {
  auto progress = state.get_job(job_id);
  if (!progress.ok()) return rejection(std::string(kJobMissingText));
  if (progress->kind != "export" || progress->phase != "completed")
    return rejection("Only a completed NLE export can be shown in its folder");
  // A completed job may still lack a path, and a blank one counts as lacking.
  if (!progress->output_path || is_blank(*progress->output_path))
    return rejection("The completed NLE export has no published path");
  const std::filesystem::path file(*progress->output_path);
  struct stat st {};
  // Asked of the disk because the file may have been moved or deleted since the job ended. stat
  // follows links, so a dangling link counts as gone.
  if (::stat(file.c_str(), &st) != 0) return rejection("The exported file is no longer available");
  const std::filesystem::path folder = file.parent_path();
  // For "/out/film.mp4" the folder is "/out". A bare "film.mp4" has an empty parent and is refused
  // even if the file exists in the working directory.
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return rejection("The export directory is no longer available");
  auto opened = open_folder(folder);
  if (!opened.ok()) return rejection(opened.error().message);
  return {};
}

// The argument names are what the page sends, and they stand in the same order as the last
// parameters of each handler. Reordering a handler's parameters means reordering its names here as
// well.
void register_nle_packages_commands(commands::CommandTable& table) {
  table.add("nle_create_project", commands::Mode::Async, commands::args("projectPath", "document"), &create_project);
  table.add("nle_open_project", commands::Mode::Blocking, commands::args("projectPath"), &open_project)
      .join_prefix("NLE_WORKER: ");
  table.add("nle_relink_asset", commands::Mode::Blocking, commands::args("expected", "replacementPath"), &relink_asset)
      .join_prefix("NLE_WORKER: ");
  table.add("nle_evaluate_frame", commands::Mode::Main, commands::args("document", "sequenceId", "timeUs", "quality"),
            &evaluate_frame);
  table.add("nle_reveal_export", commands::Mode::Main, commands::args("jobId"), &reveal_command);
}

}  // namespace vexlo::nle
