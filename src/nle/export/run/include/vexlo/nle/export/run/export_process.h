#pragma once
// The encoding run of an export: the encoder candidates are tried in order
// on a short trial (when the caller gives the export's geometry), the first
// that passes runs as the job's one child with progress, stall detection and
// cancel, its output is checked and then published over the destination.
// The whole result is the job's final phase ("completed", "failed",
// "cancelled") with its error and output path.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/nle/export/run/encoder_trial.h"
#include "vexlo/nle/export/run/vulkan_route.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/media_probe/output_verification.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;
using vexlo::media_probe::EncodedOutputExpectation;

inline constexpr std::string_view kVulkanDirect = "vulkan-direct";
inline constexpr std::string_view kCleanupRecoveryText = "Export process cleanup is unconfirmed; recovery required";

struct ExportCandidate {
  std::string name;
  runtime::MediaCommand command;
  // The Vulkan route's toolchain, as the route found it when it built the
  // command: its trial tries the adapter the command names.
  std::optional<VulkanToolchain> vulkan = std::nullopt;
};

// Limits of one run; tests shorten them.
struct ExportRunLimits {
  std::chrono::seconds stall{45};
  std::chrono::seconds palette_stall{180};
  std::chrono::milliseconds trial_deadline{8000};
  std::chrono::milliseconds vulkan_preflight{10000};
};

struct ExportRunResult {
  // A finished export that could not be published lies in the scratch
  // folder, which must then be kept.
  bool keep_scratch = false;
};

// True for names beginning "gif-palette" or "gif-gpu-compose-palette".
bool is_palette_pass(std::string_view name);

ExportRunResult run_export_process(const commands::App& app, BackgroundJob& job, std::vector<ExportCandidate> candidates,
                                   const std::filesystem::path& working_output,
                                   const std::filesystem::path& destination,
                                   const std::optional<EncodedOutputExpectation>& expectation,
                                   std::optional<ProbeGeometry> probe, const ExportRunLimits& limits = {});

}  // namespace vexlo::nle::export_run
