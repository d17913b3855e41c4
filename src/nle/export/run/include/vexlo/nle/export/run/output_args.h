#pragma once
// The tail of every FFmpeg export command: inputs, the filter graph read from
// a script file, the output mapping, the encoder and container settings. The
// export is cut to a whole number of frames, so the file lasts exactly as
// many frames as the timeline asks for.
//
// FFmpeg 5.1 reads a graph from a file with -filter_complex_script (the
// "-/filter_complex" form came later).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/runtime/media_process.h"

namespace vexlo::nle::export_run {

// What export planning hands the output builders.
struct ExportFilterPlan {
  std::vector<std::string> inputArgs;
  std::string videoLabel;                 // without brackets
  std::optional<std::string> audioLabel;  // none: the export has no sound
  std::string frameRate;                  // "N/D", passed to -r unchanged
  std::uint64_t durationUs = 0;
};

inline constexpr std::string_view kFilterScriptOption = "-filter_complex_script";
inline constexpr std::string_view kGifOutputLabel = "gifout";

// The duration text after -t: the length of the smallest whole number of
// frames (at least one) that lasts at least durationUs - 0.5 us, with six
// decimals. An unreadable frame rate counts as 30/1.
std::string export_duration_text(std::string_view frame_rate, std::uint64_t duration_us);

// "yuv444p" for lossless NVENC, else "yuv420p".
std::string export_pixel_format(const std::vector<std::string>& encoder_args);

void build_mp4_export_args(runtime::MediaCommand& command, const ExportFilterPlan& plan,
                           const std::string& filter_script_path, const std::vector<std::string>& encoder_args,
                           const std::string& output_path);
// The graph must end in [gifout]; the GIF loops forever.
void build_gif_export_args(runtime::MediaCommand& command, const ExportFilterPlan& plan,
                           const std::string& filter_script_path, const std::string& output_path);

// Nothing when a GIF export may start; else the refusal text.
std::optional<std::string> validate_gif_export_request(std::string_view pipeline, std::uint32_t fps,
                                                       std::string_view quality);

}  // namespace vexlo::nle::export_run
