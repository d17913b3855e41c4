#pragma once
// A finished recording becomes an editor package beside it ("demo.mp4" ->
// "demo.vexlo"): assembled whole in a private staging folder and published
// by one rename that never replaces, so the package path holds nothing or a
// complete package, even when the process dies half way. The recording's own
// files are only read.

#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/recording_import/held_files.h"
#include "vexlo/nle/recording_import/package_receipt.h"
#include "vexlo/nle/recording_import/recording_document.h"

namespace vexlo::nle::recording_import {

inline constexpr std::string_view kRecordingSourceInvalid = "NLE recording source or dimensions are invalid";
inline constexpr std::string_view kPublicationUnconfirmed = "RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED";
inline constexpr std::string_view kReceiptRequired = "RECORDING_PACKAGE_RECEIPT_REQUIRED";

struct RecordingImportResult {
  std::string package_path;
  RecordingPackageReceipt receipt;
};

// `held_sources`: the recorder's output files, held under the video and
// audio roles. Blocking. The error's message is the whole error text.
Result<RecordingImportResult> build_recording_project_package(const RecordingImportSource& source,
                                                             const std::vector<HeldRecordingFile>& held_sources);

// The recorder's entry: every failure comes back as
// "RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED: <text>".
Result<RecordingPackageReceipt> publish_recording_editor_package(const RecordingImportSource& source,
                                                                const std::vector<HeldRecordingFile>& held_sources);

// The telemetry file's text: pretty, keys in byte order, no final newline.
std::string recording_telemetry_text(const json::Value& telemetry);

}  // namespace vexlo::nle::recording_import
