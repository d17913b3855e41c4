#pragma once
// What a published recording package vouches for: the package folder and its
// parent by identity, every media file it holds by identity, length and time,
// and the written project.json. Checked against the disk right after
// publication, so a package swapped or replaced at the last moment is noticed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/result.h"
#include "vexlo/media/recording_package.h"
#include "vexlo/nle/recording_import/held_files.h"

namespace vexlo::nle::recording_import {

struct RecordingMediaReceipt {
  std::string path;  // inside the final package
  std::string identity;
  std::uint64_t byte_length = 0;
  media::UnixNanos modified = 0;
  RecordingFileRole role = RecordingFileRole::Video;
};

struct RecordingPackageReceipt {
  std::string package_path;
  std::string package_identity;
  std::string parent_identity;
  std::vector<RecordingMediaReceipt> media;
  CheckedWrite project;
};

// The identity part of a write receipt ("dev:hi:lo:sha" -> "dev:hi:lo").
std::string receipt_identity(const CheckedWrite& write);

// The write receipt must name `path` (canonical parent + name) and the file
// now there: MEDIA_PROJECT_RECEIPT_REQUIRED, MEDIA_PROJECT_OUTPUT_CHANGED.
Status check_written_file_receipt(const CheckedWrite& write, const std::filesystem::path& path);

// Every held file of the staged package, still the file staged under its
// name, unchanged: RECORDING_PACKAGE_ASSET_CHANGED otherwise. The handles
// are consumed.
Result<std::vector<RecordingMediaReceipt>> collect_recording_media_files(std::vector<HeldRecordingFile>& held,
                                                                        const std::filesystem::path& staging_root,
                                                                        const std::filesystem::path& package);

Status check_recording_package_receipt(const RecordingPackageReceipt& receipt);

// The published package as the media grants and the update holds prove it
// later: each medium read whole for its digest, the folders of media/owned
// by identity, project.json by its binding. The receipt's own checks run
// first; then the media record's (RECORDING_PACKAGE_* codes,
// MEDIA_PROJECT_RECEIPT_REQUIRED, MEDIA_PROJECT_OUTPUT_CHANGED).
Result<media::RecordingPackageRecord> verify_recording_package_record(const RecordingPackageReceipt& receipt);

}  // namespace vexlo::nle::recording_import
