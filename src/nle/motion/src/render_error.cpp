/*
 * Carries the kind of a motion failure inside a general Error and turns it back into fixed codes
 * and text. The kind travels as the error's detail, so an error created without one counts as Io.
 * Cancellation is worded apart from the other kinds.
 */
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

Error motion_error(MotionErrorKind kind, std::string message) {
  return make_error(std::string(motion_error_code(kind)), std::move(message), kind);
}

MotionErrorKind motion_error_kind(const Error& error) {
  const MotionErrorKind* kind = detail_of<MotionErrorKind>(error);
  return kind ? *kind : MotionErrorKind::Io;
}

std::string printed_motion_error(const Error& error) {
  const MotionErrorKind kind = motion_error_kind(error);
  const std::string message = kind == MotionErrorKind::Cancelled ? "cancelled" : error.message;
  return std::string(motion_error_code(kind)) + ": " + message;
}

std::string motion_error_job_text(const Error& error) {
  // A cancelled job shows the bare word, without the MOTION_CANCELLED prefix of the printed form.
  if (motion_error_kind(error) == MotionErrorKind::Cancelled) return "cancelled";
  return printed_motion_error(error);
}

Error map_deadline_cancel_to_timeout(bool timed_out, bool cancel_requested, Error error) {
  // A requested cancel wins over a deadline that has passed as well; other kinds, such as
  // Template, are kept even when timed_out is set.
  if (motion_error_kind(error) == MotionErrorKind::Cancelled && timed_out && !cancel_requested)
    return motion_error(MotionErrorKind::Timeout, "motion render exceeded the job timeout");
  return error;
}

}  // namespace vexlo::nle::motion
