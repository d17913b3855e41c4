#pragma once
// Error texts of motion templates: the code, ": " and the message, as the
// pages receive them.

#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::nle::motion {

inline constexpr const char* kMotionTemplate = "MOTION_TEMPLATE";
inline constexpr const char* kMotionInvalidParams = "MOTION_INVALID_PARAMS";
inline constexpr const char* kMotionInvalidRequest = "MOTION_INVALID_REQUEST";

// The error whose message is "{code}: {message}".
Error motion_error(std::string_view code, std::string_view message);
// The template is at fault: "MOTION_TEMPLATE: {message}".
Error motion_template_error(std::string_view message);
// The request is at fault: "MOTION_INVALID_PARAMS: {message}".
Error motion_params_error(std::string_view message);

}  // namespace vexlo::nle::motion
