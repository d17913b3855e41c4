/*
 * Answers a request for one preview frame of a motion template with a PNG. The request is parsed,
 * its template loaded, its values checked against the manifest and its time turned into a frame
 * index; the template's engine then decides the path. An HTML frame is rendered first and shrunk
 * here, while a Lottie template becomes a plan that goes to the frame worker together with the
 * width limit. Both paths end in the same reply, and the first step that fails ends the request
 * with its error.
 */
#include "vexlo/nle/motion/frame_preview.h"

#include <algorithm>
#include <limits>

#include "html_engine.h"
#include "vexlo/core/base64.h"
#include "vexlo/nle/motion/preview_scale.h"
#include "vexlo/nle/motion/lottie_frames.h"
#include "vexlo/nle/motion/lottie_plan.h"
#include "vexlo/nle/motion/motion_errors.h"

namespace vexlo::nle::motion {

Status read_json(const json::Node& node, NleMotionFps& out) {
  return json::RecordReader("NleMotionFps")
      .required("numerator", out.numerator)
      .required("denominator", out.denominator)
      .read(node);
}

Status read_json(const json::Node& node, NleMotionFrameRequest& out) {
  return json::RecordReader("NleMotionFrameRequest")
      .required("templateId", out.template_id)
      .required("params", out.params)
      .required("width", out.width)
      .required("height", out.height)
      .required("fps", out.fps)
      .required("durationUs", out.duration_us)
      .required("timeUs", out.time_us)
      // May be left off the end of the array form.
      .defaulted("maxWidth", out.max_width, {})
      .read(node);
}

// The frame on screen at `time_us`, rounded down: 1,500,000 µs at 30000/1001 is 44.955 frames, so
// index 44. A zero denominator counts as 1 instead of dividing by zero.
std::uint32_t motion_frame_index(std::uint64_t time_us, std::uint32_t numerator, std::uint32_t denominator,
                                 std::uint32_t frame_count) {
  using u128 = unsigned __int128;
  // Time times numerator can need 96 bits, so the product is formed in 128.
  const u128 q = static_cast<u128>(time_us) * numerator / (static_cast<u128>(std::max<std::uint32_t>(denominator, 1)) * 1000000);
  // Capped before narrowing; a plain cast would wrap a huge time round to an early frame.
  const std::uint32_t capped = q > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                              : static_cast<std::uint32_t>(q);
  // A time at or past the end shows the last frame, and a count of zero gives index 0 rather than
  // wrapping below it.
  return std::min(capped, frame_count == 0 ? 0u : frame_count - 1);
}

// Width and height are those of the PNG in the reply, which may be smaller than the size
// requested.
std::string serialize_motion_frame_reply(const MotionFrameReply& reply) {
  json::Writer w;
  w.begin_object()
      .member("pngBase64", encode_base64(reply.png))
      .member("width", reply.width)
      .member("height", reply.height)
      .member("deterministic", reply.deterministic)
      .end_object();
  return w.take();
}

Result<MotionFrameReply> render_motion_frame(const std::filesystem::path& templates_folder,
                                             const NleMotionFrameRequest& request, const MotionImageCheck& may_read) {
  VX_ASSIGN_OR_RETURN(auto loaded, load_motion_template(templates_folder, request.template_id));
  VX_ASSIGN_OR_RETURN(auto validated,
                      validate_motion_request(loaded.manifest, request.params, request.width, request.height,
                                              request.fps.numerator, request.fps.denominator, request.duration_us,
                                              may_read));
  // Needs the validated frame count for its upper limit, so it comes after validation.
  const std::uint32_t index =
      motion_frame_index(request.time_us, request.fps.numerator, request.fps.denominator, validated.frame_count);
  VX_ASSIGN_OR_RETURN(auto engine, parse_motion_engine(loaded.summary.id, loaded.manifest));
  if (!engine.is_lottie()) {
    VX_ASSIGN_OR_RETURN(auto html, prepare_html_render(templates_folder, loaded.folder, validated));
    VX_ASSIGN_OR_RETURN(auto frame, render_html_frame(html, index));
    VX_ASSIGN_OR_RETURN(auto picture,
                        shrink_motion_preview(std::move(frame.png), html.width, html.height, request.max_width));
    // HTML frames pass on the renderer's own verdict on determinism; the Lottie path below reports
    // true without asking.
    return MotionFrameReply{std::move(picture.png), picture.width, picture.height, frame.deterministic};
  }
  VX_ASSIGN_OR_RETURN(auto plan, build_lottie_render_plan(templates_folder, loaded.folder, loaded.manifest,
                                                          loaded.summary, *engine.lottie, validated));
  // The frame worker keeps its last document and canvas, so the frames the
  // editor asks for while a user scrubs reuse them.
  auto frame =
      request_lottie_motion_frame(std::make_shared<const LottieRenderPlan>(std::move(plan)), index, request.max_width);
  VX_TRY(frame);
  return MotionFrameReply{std::move(frame->png), frame->width, frame->height, true};
}

}  // namespace vexlo::nle::motion
