/*
 * Chooses a Vulkan adapter by running FFmpeg and reading what it prints, then builds the command
 * lines for an export and for a short encoder trial. The index of the chosen adapter travels in
 * VulkanToolchain to append_vulkan_device_arguments, which both builders use to open the device
 * under the name "vk". Discovery succeeds even when an encoder or filter is absent, and the
 * builders do not look at the has_ flags, so a caller must check them first. The trial gives
 * nothing on success and a message otherwise.
 */
#include "vexlo/nle/export/run/vulkan_route.h"

#include "vexlo/core/decimal_text.h"
#include "vexlo/media/tool_capture.h"
#include "vexlo/nle/export/run/encoder_trial.h"
#include "vexlo/jobs/media_runner.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::sanitize_utf8;

namespace {

// The result is a view into the caller's text, not a copy, and is empty when the text is all white
// space.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}


// Expects the whole label, because the name stored in VulkanAdapter has the bracketed kind cut
// off. A label with none of these words counts as Other.
VulkanAdapterKind kind_of(std::string_view label) {
  if (label.find("(discrete)") != std::string_view::npos) return VulkanAdapterKind::Discrete;
  if (label.find("(integrated)") != std::string_view::npos) return VulkanAdapterKind::Integrated;
  if (label.find("(virtual)") != std::string_view::npos) return VulkanAdapterKind::Virtual;
  if (label.find("(cpu)") != std::string_view::npos) return VulkanAdapterKind::Cpu;
  return VulkanAdapterKind::Other;
}

// Standard output and error of one discovery command, decoded with invalid
// bytes replaced; exit codes do not matter.
Result<std::string> discovery_text(const std::string& ffmpeg, const std::vector<std::string>& args, bool want_stderr,
                                   std::string_view what, std::chrono::milliseconds deadline) {
  auto ran = media::run_tool_capture(ffmpeg, args, -1, deadline);
  if (!ran.ok()) {
    // A timeout gets its own message. The deadline is cut to whole seconds in it, so 1500 ms reads
    // as "1 seconds".
    if (ran.error().code == std::string_view(media::kToolTimedOutCode))
      return make_error("NLE_VULKAN", std::string(what) + " did not finish within " +
                                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()) +
                                          " seconds");
    return make_error("NLE_VULKAN", std::string(what) + " did not start: " + ran.error().message);
  }
  return sanitize_utf8(want_stderr ? ran->err : ran->out);
}

}  // namespace

// A higher rank is preferred. Cpu stands below Other, so an adapter of unknown kind is still taken
// before a software one.
int vulkan_adapter_rank(VulkanAdapterKind kind) {
  switch (kind) {
    case VulkanAdapterKind::Discrete: return 5;
    case VulkanAdapterKind::Integrated: return 4;
    case VulkanAdapterKind::Virtual: return 3;
    case VulkanAdapterKind::Other: return 2;
    case VulkanAdapterKind::Cpu: return 1;
  }
  // Reached only by a value outside the enum, which then ranks below each named kind.
  return 0;
}

// Reads a log line such as "[Vulkan @ 0x55] 1: Card A (discrete) (0x1)". What follows the first
// "]" is split at its first colon into index 1 and a label; the label up to " (" gives the name
// "Card A", and the full label gives the kind Discrete.
std::optional<VulkanAdapter> parse_vulkan_adapter_line(std::string_view line) {
  const auto bracket = line.find(']');
  if (bracket == std::string_view::npos) return std::nullopt;
  const std::string_view rest = trim(line.substr(bracket + 1));
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // This number check is what drops ordinary log lines that happen to have a bracket and a colon.
  auto index = parse_plus_decimal_u32(trim(rest.substr(0, colon)));
  if (!index) return std::nullopt;
  const std::string_view label = trim(rest.substr(colon + 1));
  const auto paren = label.find(" (");
  return VulkanAdapter{std::string(trim(paren == std::string_view::npos ? label : label.substr(0, paren))), *index,
                       kind_of(label)};
}

// Compares whole words, so "gblur_vulkan" is not found inside "gblur_vulkan2" as a plain substring
// search would. A word in a description column counts like one in the name column.
bool lists_token(std::string_view text, std::string_view name) {
  constexpr std::string_view kSpace = " \t\n\f\r";
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(kSpace, at);
    if (start == std::string_view::npos) break;
    const auto end = text.find_first_of(kSpace, start);
    if (text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == name) return true;
    if (end == std::string_view::npos) break;
    at = end;
  }
  return false;
}

Result<VulkanToolchain> discover_vulkan_toolchain(const std::string& ffmpeg, std::chrono::milliseconds deadline) {
  // FFmpeg logs the adapter list, hence the verbose level and the reading of standard error; the
  // filter and encoder lists go to standard output.
  VX_ASSIGN_OR_RETURN(std::string adapters,
                      discovery_text(ffmpeg,
                                     {"-hide_banner", "-loglevel", "verbose", "-init_hw_device", "vulkan=list", "-f",
                                      "lavfi", "-i", "color=s=2x2:d=0.04", "-frames:v", "1", "-f", "null", "-"},
                                     true, "Vulkan adapter discovery", deadline));
  std::optional<VulkanAdapter> best;
  std::size_t at = 0;
  // `<=` lets a text that ends in a newline give one last empty line, which parses to nothing and
  // leaves the loop.
  while (at <= adapters.size()) {
    const auto end = adapters.find('\n', at);
    const std::string_view line = std::string_view(adapters).substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Only a strictly higher rank replaces the choice, so of two discrete adapters the one listed
    // first wins.
    if (auto adapter = parse_vulkan_adapter_line(line))
      if (!best || vulkan_adapter_rank(adapter->kind) > vulkan_adapter_rank(best->kind)) best = std::move(adapter);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (!best) return make_error("NLE_VULKAN", "FFmpeg did not report a usable Vulkan adapter");
  VX_ASSIGN_OR_RETURN(std::string filters,
                      discovery_text(ffmpeg, {"-hide_banner", "-filters"}, false, "Vulkan filter discovery", deadline));
  VX_ASSIGN_OR_RETURN(std::string encoders,
                      discovery_text(ffmpeg, {"-hide_banner", "-encoders"}, false, "Vulkan encoder discovery", deadline));
  VulkanToolchain t;
  t.adapter_name = best->name;
  t.adapter_index = best->index;
  t.adapter_kind = best->kind;
  t.has_h264_encoder = lists_token(encoders, "h264_vulkan");
  t.has_libplacebo = lists_token(filters, "libplacebo");
  t.has_overlay = lists_token(filters, "overlay_vulkan");
  t.has_blur = lists_token(filters, "gblur_vulkan");
  t.has_blend = lists_token(filters, "blend_vulkan");
  return t;
}

// Has to come before the arguments that use "vk". Index 1 gives "vulkan=vk:1", and the filters are
// then bound to the same device.
void append_vulkan_device_arguments(std::vector<std::string>& args, const VulkanToolchain& toolchain) {
  args.insert(args.end(),
              {"-init_hw_device", "vulkan=vk:" + std::to_string(toolchain.adapter_index), "-filter_hw_device", "vk"});
}

// The fraction is padded to six digits: 1500000 gives "1.500000" and 42 gives "0.000042", where
// unpadded text would read as 0.42 seconds.
std::string six_decimal_seconds(std::uint64_t us) {
  std::string fraction = std::to_string(us % 1'000'000);
  fraction.insert(0, 6 - fraction.size(), '0');
  return std::to_string(us / 1'000'000) + "." + fraction;
}

runtime::MediaCommand build_vulkan_export_command(const VulkanExportJob& job) {
  // Zero or tiny values are raised to 2 by 2 pixels and 1 frame a second, so no zero gets into the
  // filter text.
  const std::string w = std::to_string(std::max<std::uint32_t>(job.width, 2));
  const std::string h = std::to_string(std::max<std::uint32_t>(job.height, 2));
  const std::string f = std::to_string(std::max<std::uint32_t>(job.fps, 1));
  runtime::MediaCommand command;
  command.program = job.ffmpeg;
  auto& a = command.arguments;
  // Progress goes to standard error as key=value lines, and -nostats keeps the usual status line
  // from mixing with them.
  a = {"-y", "-progress", "pipe:2", "-nostats"};
  append_vulkan_device_arguments(a, job.toolchain);
  // -ss and -t stand before -i and so limit the input: the source is read from its start offset
  // for the given duration. Decoded frames stay in Vulkan memory, where libplacebo and the encoder
  // use them without a copy through system memory.
  a.insert(a.end(), {"-hwaccel", "vulkan", "-hwaccel_device", "vk", "-hwaccel_output_format", "vulkan", "-ss",
                     six_decimal_seconds(job.source.source_start_us), "-t", six_decimal_seconds(job.source.duration_us),
                     "-i", job.source.path, "-filter_complex",
                     "[0:v]libplacebo=w=" + w + ":h=" + h + ":fps=" + f +
                         "/1:fit_mode=contain:fillcolor=black:format=nv12:colorspace=bt709:range=limited[vout]",
                     "-map", "[vout]", "-c:v", "h264_vulkan", "-usage", "transcode", "-content", "desktop",
                     "-profile:v", "high"});
  // A lower qp keeps more detail and makes larger files. "quality" gets 0 with lossless tuning,
  // "fast" gets 24, and each other value, unknown ones too, gets 18.
  if (job.quality == "quality")
    a.insert(a.end(), {"-tune", "lossless", "-rc_mode", "cqp", "-qp", "0"});
  else
    a.insert(a.end(), {"-tune", "hq", "-rc_mode", "cqp", "-qp", job.quality == "fast" ? "24" : "18"});
  // The output has no sound, and +faststart puts the index at the front of the file.
  a.insert(a.end(), {"-an", "-movflags", "+faststart", job.output_path});
  return command;
}

// Encodes 16 black frames at the size and rate of the export and throws the result away. The
// frames are made in system memory, so hwupload must come before libplacebo.
runtime::MediaCommand build_vulkan_preflight_command(const std::string& ffmpeg, const VulkanToolchain& toolchain,
                                                     std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  runtime::MediaCommand command;
  command.program = ffmpeg;
  auto& a = command.arguments;
  a = {"-hide_banner", "-loglevel", "error"};
  append_vulkan_device_arguments(a, toolchain);
  a.insert(a.end(), {"-f", "lavfi", "-i",
                     "color=c=black:s=" + std::to_string(std::max<std::uint32_t>(width, 2)) + "x" +
                         std::to_string(std::max<std::uint32_t>(height, 2)) +
                         ":r=" + std::to_string(std::max<std::uint32_t>(fps, 1)),
                     "-vf", "format=nv12,hwupload,libplacebo=w=iw:h=ih:format=nv12", "-frames:v", "16", "-c:v",
                     "h264_vulkan", "-tune", "hq", "-usage", "transcode", "-content", "desktop", "-f", "null", "-"});
  return command;
}

// An empty result means the encoder works. Cancelling gives the bare word "cancelled", so it can
// be told from the failure sentences.
std::optional<std::string> preflight_vulkan_encoder(BackgroundJob& job, const std::string& ffmpeg,
                                                    const VulkanToolchain& toolchain, std::uint32_t width,
                                                    std::uint32_t height, std::uint32_t fps,
                                                    std::chrono::milliseconds deadline) {
  const TrialEnd end =
      run_trial_process(job, build_vulkan_preflight_command(ffmpeg, toolchain, width, height, fps), deadline);
  switch (end.kind) {
    case TrialEnd::Kind::Passed: return std::nullopt;
    case TrialEnd::Kind::Cancelled: return std::string("cancelled");
    case TrialEnd::Kind::StartFailed: return "Vulkan preflight did not start: " + end.detail;
    case TrialEnd::Kind::PollFailed: return "Vulkan preflight failed: " + end.detail;
    case TrialEnd::Kind::TimedOut: return "Vulkan preflight timed out on " + toolchain.adapter_name;
    // Leaves the switch for the message below, which holds at most 800 characters of the detail.
    case TrialEnd::Kind::Failed: break;
  }
  return "Vulkan preflight failed on " + toolchain.adapter_name + ": " + first_characters(end.detail, 800);
}

}  // namespace vexlo::nle::export_run
