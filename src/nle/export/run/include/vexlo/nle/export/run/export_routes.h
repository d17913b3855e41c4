#pragma once
// What the export's GPU routes ask of the compositor, and the settings an
// export runs under. The compositor answers whether a timeline qualifies
// for the isolated worker (its scene) or for FFmpeg's Vulkan path (its one
// source clip), and muxes the worker's render with the timeline's sound.
// Tests stand in admissions of their own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/run/export_process.h"
#include "vexlo/nle/export/run/vulkan_route.h"
#include "vexlo/jobs/job_record.h"

namespace vexlo::nle::export_run {
struct ExportStates;
}

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;

// The timeline as the isolated worker will render it.
struct GpuScene {
  std::uint64_t duration_us = 0;
  std::uint32_t sequence_width = 0;
  std::uint32_t sequence_height = 0;
  std::uint32_t primary_width = 0;   // the primary source's picture
  std::uint32_t primary_height = 0;
  std::uint32_t part_count = 0;      // segments the worker writes
  std::size_t audio_entries = 0;     // clips whose sound the mux mixes in
};

class ExportRouteAdmission {
 public:
  virtual ~ExportRouteAdmission() = default;
  virtual Result<GpuScene> evaluate_scene(const json::Value& document, std::string_view sequence_id) = 0;
  virtual Result<VulkanSource> plan_vulkan_source(const json::Value& document, std::string_view sequence_id) = 0;
  // The worker's video-only render and the timeline's sound into `partial`.
  virtual Status mux_render_audio(BackgroundJob& job, const json::Value& document, std::string_view sequence_id,
                                  const GpuScene& scene, const std::filesystem::path& video_only,
                                  const std::filesystem::path& partial) = 0;
};

// The compositor's answers: its route admission, its Vulkan admission and
// its MP4 finalisation.
class CompositorRouteAdmission final : public ExportRouteAdmission {
 public:
  Result<GpuScene> evaluate_scene(const json::Value& document, std::string_view sequence_id) override;
  Result<VulkanSource> plan_vulkan_source(const json::Value& document, std::string_view sequence_id) override;
  Status mux_render_audio(BackgroundJob& job, const json::Value& document, std::string_view sequence_id,
                          const GpuScene& scene, const std::filesystem::path& video_only,
                          const std::filesystem::path& partial) override;
};

// The export's settings, managed by the program beside its editor state;
// an export without it uses the defaults.
struct ExportEnvironment {
  std::shared_ptr<ExportRouteAdmission> admission = std::make_shared<CompositorRouteAdmission>();
  // The isolated worker's program and the arguments before its switch;
  // empty: this program.
  std::string worker_program;
  std::vector<std::string> worker_leading_arguments;
  std::chrono::seconds worker_inactivity{180};
  ExportRunLimits limits;
  // The folder of the preset background images; none: beside the program.
  std::optional<std::string> backgrounds_dir;
};

ExportEnvironment export_environment(const commands::App& app, ExportStates& export_states);

// |Ws·Ho − Hs·Wo| ≤ Ws + Hs with every side non-zero.
bool gpu_raster_preserves_aspect(const GpuScene& scene, std::uint32_t width, std::uint32_t height);

// "N/M" of unsigned decimals with optional "+"; anything else 30/1.
std::pair<std::uint64_t, std::uint64_t> parse_rate_fraction(std::string_view text);

}  // namespace vexlo::nle::export_run
