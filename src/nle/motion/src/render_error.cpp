#include "vexlo/nle/motion/render_error.h"

namespace vexlo::nle::motion {

std::string_view motion_error_code(MotionErrorKind kind) {
  switch (kind) {
    case MotionErrorKind::InvalidRequest: return "MOTION_INVALID_REQUEST";
    case MotionErrorKind::Template: return "MOTION_TEMPLATE";
    case MotionErrorKind::Webview2Missing: return "MOTION_WEBVIEW2_MISSING";
    case MotionErrorKind::WebviewStartup: return "MOTION_WEBVIEW_STARTUP";
    case MotionErrorKind::Webview: return "MOTION_WEBVIEW";
    case MotionErrorKind::Capture: return "MOTION_CAPTURE";
    case MotionErrorKind::Encoder: return "MOTION_ENCODER";
    case MotionErrorKind::Timeout: return "MOTION_TIMEOUT";
    case MotionErrorKind::Io: return "MOTION_IO";
    case MotionErrorKind::Cancelled: return "MOTION_CANCELLED";
  }
  return "MOTION_IO";
}

std::string printed_motion_error(const MotionRenderError& error) {
  const std::string message = error.kind == MotionErrorKind::Cancelled ? "cancelled" : error.message;
  return std::string(motion_error_code(error.kind)) + ": " + message;
}

std::string motion_error_job_text(const MotionRenderError& error) {
  if (error.kind == MotionErrorKind::Cancelled) return "cancelled";
  return printed_motion_error(error);
}

MotionRenderError map_deadline_cancel_to_timeout(bool timed_out, bool cancel_requested, MotionRenderError error) {
  if (error.kind == MotionErrorKind::Cancelled && timed_out && !cancel_requested)
    return {MotionErrorKind::Timeout, "motion render exceeded the job timeout"};
  return error;
}

}  // namespace vexlo::nle::motion
