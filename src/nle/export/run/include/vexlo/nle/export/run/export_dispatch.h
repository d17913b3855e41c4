#pragma once
// What one export must give back when it ends: the update-safety lease of
// the export operation, the lease of its destination file, and the private
// scratch folder beside the destination that holds the partial output and
// every work file. The start command makes the record, the orchestration
// fills it, the job thread carries it and cleans it up.
//
// The clean-up is conservative: while a child of the job may still run, or
// the scratch folder holds anything but plain files, nothing is deleted and
// the leases are dropped uncompleted, so the registry keeps them and no
// update can be prepared while an export may still be writing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;

inline constexpr const char* kExportErrorCode = "NLE_EXPORT";
inline constexpr std::string_view kExportAlreadyDispatched = "Export already dispatched";
inline constexpr std::string_view kExportOperationLabel = "NLE export setup/worker/tail";
inline constexpr std::string_view kExportDestinationLabel = "NLE export destination";
inline constexpr std::string_view kScratchPrefix = ".vexlo-export-";
inline constexpr std::size_t kScratchEntryLimit = 512;
inline constexpr int kScratchNameAttempts = 32;

// An export failure whose message the page shows as it is.
Error export_error(std::string text);

struct ExportDispatch {
  ExportDispatch(update_safety::UpdateSafety safety, update_safety::UpdateLease operation)
      : update_safety(std::move(safety)), operation_lease(std::move(operation)) {}
  ExportDispatch(ExportDispatch&&) = default;
  ExportDispatch& operator=(ExportDispatch&&) = default;

  update_safety::UpdateSafety update_safety;
  std::optional<update_safety::UpdateLease> operation_lease;
  std::optional<update_safety::UpdateLease> destination_lease;
  std::optional<std::filesystem::path> scratch_folder;
  // The job whose children must be known to be gone before anything is
  // removed; none until the orchestration binds it.
  std::shared_ptr<BackgroundJob> cleanup_owner;
};

// The slot the record lives in while its owner changes; empty once a job
// thread or a clean-up has taken it.
using ExportDispatchSlot = std::optional<ExportDispatch>;

// The export operation's lease, begun and confirmed: "NLE export admission: "
// followed by the refusal.
Result<ExportDispatch> admit_export_operation(const update_safety::UpdateSafety& safety);

// Makes ".vexlo-export-<pid>-<n>" beside the destination and returns
// "<folder>/render.partial.<extension>".
Result<std::filesystem::path> create_export_scratch_dir(ExportDispatchSlot& slot,
                                                        const std::filesystem::path& destination,
                                                        std::string_view extension);
// Removes the scratch folder's plain files and the folder, then completes
// the destination and operation leases; always consumes the record.
Status clean_export_scratch(ExportDispatch dispatch);
// Removes one scratch folder: its plain files, then the empty folder.
// Anything else in it (a sub-folder, a link, more than 512 entries), or a
// folder that became a file or a link, stops it with nothing more removed.
Status remove_export_scratch_folder(const std::filesystem::path& folder);
// Binds the child check to the job, once.
Status bind_export_cleanup_owner(ExportDispatchSlot& slot, std::shared_ptr<BackgroundJob> job);

// `path` with its extension replaced by "d3d11-part-<i>.mp4" for each part,
// then by "d3d11-concat.txt".
std::vector<std::filesystem::path> compositor_concat_list_path(const std::filesystem::path& path, std::uint32_t parts);
// `path` with the text after the last dot of its file name replaced.
std::filesystem::path with_work_suffix(const std::filesystem::path& path, std::string_view suffix);

// Tests reset the scratch-name counter's next value.
void set_scratch_counter_for_test(std::uint64_t next);

}  // namespace vexlo::nle::export_run
