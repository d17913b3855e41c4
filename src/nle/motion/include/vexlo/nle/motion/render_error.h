#pragma once
// The error record of the motion renderers (the HTML page renderer and the
// Lottie clip worker), and the job error texts made from it.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo::nle::motion {

enum class MotionErrorKind : std::uint8_t {
  InvalidRequest,
  Template,
  Webview2Missing,
  WebviewStartup,
  Webview,
  Capture,
  Encoder,
  Timeout,
  Io,
  Cancelled,
};

struct MotionRenderError {
  MotionErrorKind kind = MotionErrorKind::Io;
  std::string message;  // none for Cancelled
};

// "MOTION_INVALID_REQUEST" ... "MOTION_CANCELLED".
std::string_view motion_error_code(MotionErrorKind kind);
// "{code}: {message}"; a cancellation prints "MOTION_CANCELLED: cancelled".
std::string printed_motion_error(const MotionRenderError& error);
// A job's error text: "cancelled" for a cancellation, else the printed form.
std::string motion_error_job_text(const MotionRenderError& error);
// A cancellation that the job's own deadline caused (not the user) is a
// time-out: "MOTION_TIMEOUT: motion render exceeded the job timeout".
MotionRenderError map_deadline_cancel_to_timeout(bool timed_out, bool cancel_requested, MotionRenderError error);

}  // namespace vexlo::nle::motion
