#pragma once
// One still frame of a template for the editor's preview: the request as
// the page sends it, the frame it names, and the PNG answer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/motion/parameters.h"

namespace vexlo::nle::motion {

struct NleMotionFps {
  std::uint32_t numerator = 0, denominator = 0;
};

struct NleMotionFrameRequest {
  std::string template_id;
  json::Value params;
  std::uint32_t width = 0, height = 0;
  NleMotionFps fps;
  std::uint64_t duration_us = 0;
  std::uint64_t time_us = 0;
  std::optional<std::uint32_t> max_width;
};

Status read_json(const json::Node& node, NleMotionFps& out);
Status read_json(const json::Node& node, NleMotionFrameRequest& out);

// floor(time × numerator / (max(denominator, 1) × 10^6)), at most the last
// frame: a time at or past the clip's end gives its last frame.
std::uint32_t motion_frame_index(std::uint64_t time_us, std::uint32_t numerator, std::uint32_t denominator,
                                 std::uint32_t frame_count);

struct MotionFrameReply {
  std::string png;
  std::uint32_t width = 0, height = 0;
  bool deterministic = false;
};

// {"pngBase64", "width", "height", "deterministic"}.
std::string serialize_motion_frame_reply(const MotionFrameReply& reply);

// Loads and checks the template and the request, and draws the frame. A
// Lottie frame waits for the Lottie frame worker, an HTML one for the page
// renderer ("MOTION_WEBVIEW: …"), each at most 120 s ("MOTION_TIMEOUT: …").
// `may_read` is asked of each image the request names (parameters.h).
Result<MotionFrameReply> render_motion_frame(const std::filesystem::path& templates_folder,
                                             const NleMotionFrameRequest& request, const MotionImageCheck& may_read = {});

}  // namespace vexlo::nle::motion
