#pragma once
// Small helpers of the export route: the image behind a presentation
// background, the soft rounded-rectangle mask, the colour normalisation at
// the end of a master-quality MP4 graph, the one-line summary of FFmpeg's
// error output, and the palette pass of a GIF.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::export_plan {

inline constexpr int kPresetBackgroundCount = 35;

// "image-NN.webp" of preset `number` (0-based), or none past the last.
std::optional<std::string> preset_background_file_name(std::uint64_t number);

// None when the sequence's presentation background is not an image; the
// preset's file inside `backgrounds_dir` (the installed folder, nothing
// else: a working folder's files are never picked up), or a custom image
// path. Errors: "Export sequence is invalid", "Image background preset N
// does not exist", "Bundled image background is missing: <file>", "Custom
// image background is offline".
Result<std::optional<std::string>> resolve_presentation_background_image(
    const std::optional<std::filesystem::path>& backgrounds_dir, const json::Value& document,
    std::string_view sequence_id);

// Alpha of a w x h rectangle with corners of `radius` centred in the frame;
// none for a radius of 0 or less.
std::optional<std::string> rounded_rect_mask_expression(double radius, std::string_view width,
                                                        std::string_view height);

struct GraphUnderConstruction {
  std::string graph;
  std::string label;
};
// The graph's RGB canvas converted to the BT.709 YUV the MP4 is tagged
// with: by the quality preset's high-quality scale, kept 4:4:4 for an
// encoder that takes it (four_two_zero false), else 4:2:0 left-sited.
void append_master_color_normalization(GraphUnderConstruction& graph, bool four_two_zero = true);
void append_bt709_conversion(GraphUnderConstruction& graph);

std::string summarize_ffmpeg_stderr(std::string_view stderr_text);
// What went wrong, in one line for the user: FFmpeg's first specific error
// line, else its first generic one ("Conversion failed!"), else its last
// line; trimmed and cut to kFailureReasonLimit bytes on a character edge.
// Empty when FFmpeg printed nothing.
inline constexpr std::size_t kFailureReasonLimit = 240;
std::string ffmpeg_failure_reason(std::string_view stderr_text);

// The palette pass: "-y -progress pipe:2 -nostats -i <input> -filter_complex
// <graph> -map [gifout] -loop 0 <output>".
std::string gif_palette_graph(std::string_view fps, std::string_view quality_stats, std::string_view dither,
                              const std::optional<std::string>& diff_mode, std::uint32_t max_colors);
Status append_gif_palette_args(std::vector<std::string>& args, std::string_view input, std::string_view fps,
                               std::string_view quality, std::string_view output);

}  // namespace vexlo::nle::export_plan
