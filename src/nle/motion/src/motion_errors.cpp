/*
 * Builds errors whose message repeats the code in front, as in "CODE: message", so the code
 * survives where only the text is passed on.
 */
#include "vexlo/nle/motion/motion_errors.h"

namespace vexlo::nle::motion {

Error motion_error(std::string_view code, std::string_view message) {
  std::string text(code);
  text.append(": ").append(message);
  return make_error(std::string(code), std::move(text));
}

Error motion_template_error(std::string_view message) { return motion_error(kMotionTemplate, message); }

Error motion_params_error(std::string_view message) { return motion_error(kMotionInvalidParams, message); }

}  // namespace vexlo::nle::motion
