#pragma once
// The download thread of a model: waits for its family's job slot, streams
// the file into a temporary file beside the model (made when the first body
// bytes arrive), refuses a byte past the catalogue's size, checks size and
// digest at the end and only then replaces the model file in one step. A
// failed, cancelled or interrupted download never touches the model file
// already in place; its temporary file goes with the lease's release.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/result.h"
#include "vexlo/models/model_fetch.h"
#include "vexlo/models/model_lease.h"
#include "vexlo/jobs/job_record.h"

namespace vexlo::models {

// A model family's download: its job slot, request and texts.
struct ModelDownloadFamily {
  std::string_view slot_kind;  // the job pool the download waits for
  std::string_view user_agent;
  ModelFetchTexts fetch_texts;
  long connect_seconds = 15;
  long total_seconds = 0;
  long inactivity_seconds = 0;
  std::string_view write_prefix;  // + the system's text
  std::string_view flush_prefix;  // + the system's text
  // More bytes than the catalogue's size (expected, received so far).
  std::string (*exceeded)(std::uint64_t expected, std::uint64_t received) = nullptr;
  std::string_view size_mismatch_prefix;  // + "expected N, received M"
  std::string_view checksum_mismatch;
  // The job shows "validating" and "publishing" before the check and the
  // replacement, and a failed job keeps the bytes it received; otherwise it
  // goes from running to its end, a failure counting nothing.
  bool staged_phases = false;
};

struct ModelDownload {
  const commands::App* app = nullptr;
  std::shared_ptr<vexlo::jobs::BackgroundJob> job;
  ModelLease lease;
  ModelSource source;
};

// The job's cancel flag is set or its phase is "cancelling".
bool model_job_cancel_asked(vexlo::jobs::BackgroundJob& job);

// The job's `outputPath` for a model file: its canonical folder joined with
// its file name, as text (invalid UTF-8 replaced); the path as given when
// the folder cannot be resolved.
std::string model_output_path_text(const std::filesystem::path& destination);

// Moves the checked download over the model file and marks the job
// completed, both under the job's lock, after a last look at its cancel: a
// cancel either prevents the replacement or finds the job completed.
// "cancelled" (MODEL_CANCELLED), or the replacement's failure.
Status install_model_file(vexlo::jobs::BackgroundJob& job, const std::filesystem::path& partial,
                          const std::filesystem::path& destination);

// The job thread's body: downloads, checks, publishes, releases the lease
// and sets the job's final phase.
void run_model_download(ModelDownload download, const ModelDownloadFamily& family);

}  // namespace vexlo::models
