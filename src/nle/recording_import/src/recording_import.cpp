/*
 * Builds a complete project package in a staging directory and publishes it with one rename. The
 * source is checked and probed, media and telemetry are placed under the staging root, and the
 * document is validated and written last, because it needs their final paths and facts. Two path
 * roots run side by side: files are written under the staging root but recorded under the package
 * path, with the same relative tail. Descriptors gathered in held tie the files to their receipts,
 * and the published result is checked against those before it is returned.
 */
#include "vexlo/nle/recording_import/recording_import.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cerrno>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/time_format.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/recording_import/media_import.h"
#include "vexlo/nle/recording_import/staging_publish.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::recording_import {

using vexlo::media_probe::MediaFileFacts;
using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::inspect_media_source_file;
using vexlo::media_probe::probe_media_asset;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::validate_nle_document;

namespace {

constexpr const char* kImportCode = "RECORDING_IMPORT";

// Errors made here share one code, so the specific reason is found only in the message text.
Error failure(std::string text) { return make_error(kImportCode, std::move(text)); }

// The error's text as the import reports it: codes stand alone, messages as
// they are.
Error as_text(const Error& e) { return failure(text_of_error(e)); }

std::string import_id(std::chrono::system_clock::time_point now) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // Adding one before negating avoids overflow at the smallest signed value. For -5 this gives 4,
  // then 5.
  const std::uint64_t magnitude = us < 0 ? static_cast<std::uint64_t>(-(us + 1)) + 1 : static_cast<std::uint64_t>(us);
  return std::to_string(magnitude);
}

Status check_source(const RecordingImportSource& source) {
  struct stat st {};
  // The document code divides by width and height and writes fps as a frame rate, so zeros are
  // stopped here. The stat call runs only once the other tests pass, and it follows links, so a
  // link to a regular file is accepted.
  if (source.width == 0 || source.height == 0 || source.fps == 0 || source.videoPath.empty() ||
      ::stat(source.videoPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return failure(std::string(kRecordingSourceInvalid));
  return ok_status();
}

// Writes telemetry.json durably, checks it is the file written and holds it
// for the package receipt.
Result<MediaFileFacts> stage_telemetry(const RecordingImportSource& source, const std::filesystem::path& staged,
                                       const std::string& final_path, std::vector<HeldRecordingFile>& held) {
  auto written = durable_write_checked_file(staged, recording_telemetry_text(source.telemetry));
  if (!written.ok()) return failure("RECORDING_PACKAGE_TELEMETRY_UNCONFIRMED: " + written.error().message);
  if (auto st = check_written_file_receipt(*written, staged); !st.ok()) return as_text(st.error());
  fs::UniqueFd fd(::open(staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return failure("RECORDING_PACKAGE_TELEMETRY");
  auto facts = media::read_file_facts(fd.get());
  if (!facts.ok() || facts->before_1970) return failure("RECORDING_PACKAGE_TELEMETRY");
  // The same check runs before the open and after the facts are read, so a file swapped in between
  // is noticed and its size and time are not recorded.
  if (auto st = check_written_file_receipt(*written, staged); !st.ok()) return as_text(st.error());
  HeldRecordingFile file;
  // The path is the one under the package although the descriptor belongs to the staged file;
  // collect_recording_media_files needs it to find the relative part.
  file.path = final_path;
  file.modified = facts->modified;
  file.byte_length = facts->size;
  file.fd = std::move(fd);
  file.role = RecordingFileRole::Telemetry;
  held.push_back(std::move(file));
  auto inspected = inspect_media_source_file(staged.string());
  if (!inspected.ok()) return as_text(inspected.error());
  return *inspected;
}

Result<std::string> identity_of_dir(const std::filesystem::path& path, const char* failure_code) {
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return failure(failure_code);
  auto id = media::media_file_identity(fd.get());
  if (!id.ok()) return as_text(id.error());
  return *id;
}

Result<RecordingImportResult> build(const RecordingImportSource& source,
                                    const std::vector<HeldRecordingFile>& held_sources) {
  VX_TRY(check_source(source));
  auto package_result = normalize_nle_package_path(source.videoPath);
  if (!package_result.ok()) return as_text(package_result.error());
  const std::filesystem::path package = *package_result;

  RecordingDocumentInputs in;
  in.source = &source;
  in.video_probe = probe_media_asset(media::path_text(source.videoPath));
  for (RecordingAudioSource& a : recording_audio_sources(source)) {
    // The probe must be taken before a is moved into the list on the next line. It reads the
    // source file, and final_path stays empty until the copy has been made.
    NleAssetProbe probe = probe_media_asset(a.path);
    in.audio.push_back({std::move(a), std::move(probe), {}});
  }

  auto staging_result = create_staging_root(package);
  if (!staging_result.ok()) return as_text(staging_result.error());
  StagingRoot staging = std::move(*staging_result);
  // This is a reference into staging, so staging has to stay alive while root is used.
  const std::filesystem::path& root = staging.path();
  if (auto st = create_nle_package_layout(root); !st.ok()) return as_text(st.error());

  in.created_at = format_rfc3339_utc(std::chrono::system_clock::now());
  // The id comes from a second clock reading, so it need not match created_at to the microsecond.
  in.id = import_id(std::chrono::system_clock::now());

  std::vector<HeldRecordingFile> held;  // the package's own files, held until publication
  auto video = import_recording_media_file(source.videoPath, root, package, "recording", &held_sources, held);
  if (!video.ok()) return as_text(video.error());
  in.final_video_path = *video;

  in.final_telemetry_path = (package / "media" / "owned" / "telemetry.json").string();
  VX_ASSIGN_OR_RETURN(auto telemetry, stage_telemetry(source, root / "media" / "owned" / "telemetry.json",
                                                      in.final_telemetry_path, held));
  in.telemetry_facts = telemetry;

  // The final paths have to be filled in before the document is built, since the audio assets
  // store them as their locations.
  for (StagedAudio& a : in.audio) {
    auto copy = import_recording_media_file(a.source.path, root, package, a.source.kind + "-audio", &held_sources, held);
    if (!copy.ok()) return as_text(copy.error());
    a.final_path = *copy;
  }

  const json::Value document = build_recording_document(in);
  // Validation comes before the write, so a rejected document never reaches project.json.
  if (auto st = validate_nle_document(document); !st.ok()) return as_text(st.error());
  auto project = durable_write_checked_file(root / "project.json", json::to_pretty(document));
  if (!project.ok()) return failure("RECORDING_PACKAGE_WRITE_UNCONFIRMED: " + project.error().message);

  // The directory's identity is taken under its staging name and compared after the rename with
  // what stands at the package path.
  VX_ASSIGN_OR_RETURN(std::string root_id, identity_of_dir(root, "RECORDING_PACKAGE_ROOT"));
  // The parent of the staging root is recorded as the package's parent. The final check opens the
  // package's own parent, so it passes only if both are in the same directory.
  const std::filesystem::path parent = root.parent_path();
  if (parent.empty()) return failure("RECORDING_PACKAGE_PARENT");
  fs::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) return failure("RECORDING_PACKAGE_PARENT");
  auto parent_id = media::media_file_identity(parent_fd.get());
  if (!parent_id.ok()) return as_text(parent_id.error());

  // This has to precede the rename, because it reopens the files under the staging root. It also
  // closes the held descriptors.
  auto media_receipts = collect_recording_media_files(held, root, package);
  if (!media_receipts.ok()) return as_text(media_receipts.error());

  if (auto st = rename_with_sharing_retry(root, package); !st.ok()) {
    struct stat existing {};
    // lstat does not follow links, so even a dangling link at the package path is reported as an
    // existing package.
    if (::lstat(package.c_str(), &existing) == 0) return failure(std::string(kRecordingPackageExists));
    return failure("Publish NLE recording package: " + st.error().message);
  }
  // From here the package stands under its final name. The receipt check below can still return an
  // error, but the rename is not undone.
  staging.mark_published();

  RecordingImportResult result;
  result.package_path = package.string();
  result.receipt = {package.string(), root_id, *parent_id, std::move(*media_receipts), std::move(*project)};
  // Confirms through the published path that the parent, the directory and project.json are the
  // ones recorded while staging.
  if (auto st = check_recording_package_receipt(result.receipt); !st.ok()) return as_text(st.error());
  return result;
}

}  // namespace

std::string recording_telemetry_text(const json::Value& telemetry) { return json::to_pretty(telemetry); }

Result<RecordingImportResult> build_recording_project_package(const RecordingImportSource& source,
                                                             const std::vector<HeldRecordingFile>& held_sources) {
  return build(source, held_sources);
}

// Whatever step failed, even the first source check, the caller gets the kPublicationUnconfirmed
// code, with the original text after it in the message. On success only the receipt is handed on,
// and it already holds the package path.
Result<RecordingPackageReceipt> publish_recording_editor_package(const RecordingImportSource& source,
                                                                const std::vector<HeldRecordingFile>& held_sources) {
  auto built = build_recording_project_package(source, held_sources);
  if (!built.ok())
    return make_error(std::string(kPublicationUnconfirmed),
                      std::string(kPublicationUnconfirmed) + ": " + built.error().message);
  return std::move(built->receipt);
}

}  // namespace vexlo::nle::recording_import
