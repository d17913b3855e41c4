#pragma once
// FFmpeg's Vulkan path for a timeline of one plain video clip: which adapter
// FFmpeg sees and whether its build has the filters and the encoder the
// route needs, a short trial encode on that adapter, and the final command.
//
// Debian's FFmpeg 5.1 has no h264_vulkan encoder, so discovery there finds
// the toolchain incomplete and the route is refused with its reason.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "vexlo/core/result.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;

// Every discovery command is ended after this long: a hung tool must not
// hold the window thread that starts an export.
inline constexpr std::chrono::seconds kVulkanDiscoveryDeadline{10};
inline constexpr std::chrono::seconds kVulkanPreflightDeadline{10};

enum class VulkanAdapterKind { Discrete, Integrated, Virtual, Other, Cpu };
int vulkan_adapter_rank(VulkanAdapterKind kind);

struct VulkanToolchain {
  std::string adapter_name;
  std::uint32_t adapter_index = 0;
  VulkanAdapterKind adapter_kind = VulkanAdapterKind::Other;
  bool has_h264_encoder = false;
  bool has_libplacebo = false;
  bool has_overlay = false;
  bool has_blur = false;
  bool has_blend = false;
  bool complete() const { return has_h264_encoder && has_libplacebo && has_overlay && has_blur && has_blend; }
};

struct VulkanAdapter {
  std::string name;
  std::uint32_t index = 0;
  VulkanAdapterKind kind = VulkanAdapterKind::Other;
};

std::optional<VulkanAdapter> parse_vulkan_adapter_line(std::string_view line);
// True when some line holds `name` as a whole white-space separated token.
bool lists_token(std::string_view text, std::string_view name);

Result<VulkanToolchain> discover_vulkan_toolchain(const std::string& ffmpeg,
                                                  std::chrono::milliseconds deadline = kVulkanDiscoveryDeadline);

// The source a Vulkan export reads: one clip's file and its span.
struct VulkanSource {
  std::string path;
  std::uint64_t source_start_us = 0;
  std::uint64_t duration_us = 0;
};

struct VulkanExportJob {
  std::string ffmpeg;
  VulkanToolchain toolchain;
  VulkanSource source;
  std::string output_path;
  std::string quality;
  std::uint32_t width = 0, height = 0, fps = 0;
};

void append_vulkan_device_arguments(std::vector<std::string>& args, const VulkanToolchain& toolchain);
runtime::MediaCommand build_vulkan_export_command(const VulkanExportJob& job);
runtime::MediaCommand build_vulkan_preflight_command(const std::string& ffmpeg, const VulkanToolchain& toolchain,
                                                     std::uint32_t width, std::uint32_t height, std::uint32_t fps);
// None for a pass; else the reason ("cancelled", "Vulkan preflight ...").
std::optional<std::string> preflight_vulkan_encoder(BackgroundJob& job, const std::string& ffmpeg,
                                                    const VulkanToolchain& toolchain, std::uint32_t width,
                                                    std::uint32_t height, std::uint32_t fps,
                                                    std::chrono::milliseconds deadline = kVulkanPreflightDeadline);

// Microseconds as seconds with exactly six decimals ("12.500000").
std::string six_decimal_seconds(std::uint64_t us);

}  // namespace vexlo::nle::export_run
