#pragma once
// The errors of the motion renderers (the HTML page renderer and the Lottie
// clip worker), and the job error texts made from them.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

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

// A renderer's refusal: the kind's code ("MOTION_IO"), its message (none for
// Cancelled) and the kind itself as the detail, for the callers that decide
// on it.
Error motion_error(MotionErrorKind kind, std::string message);
// The kind of a renderer's refusal; Io for another error.
MotionErrorKind motion_error_kind(const Error& error);

// "MOTION_INVALID_REQUEST" ... "MOTION_CANCELLED".
std::string_view motion_error_code(MotionErrorKind kind);
// "{code}: {message}"; a cancellation prints "MOTION_CANCELLED: cancelled".
std::string printed_motion_error(const Error& error);
// A job's error text: "cancelled" for a cancellation, else the printed form.
std::string motion_error_job_text(const Error& error);
// A cancellation that the job's own deadline caused (not the user) is a
// time-out: "MOTION_TIMEOUT: motion render exceeded the job timeout".
Error map_deadline_cancel_to_timeout(bool timed_out, bool cancel_requested, Error error);

}  // namespace vexlo::nle::motion
