#pragma once
// The encoders of a motion render: FFmpeg reads straight RGBA frames on its
// standard input and writes the master (ProRes 4444 with 16-bit alpha) and
// the preview (VP9 with alpha), the settings the render recipe names.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vexlo/lottie/motion_frames.h"

namespace vexlo::nle::motion {

struct MotionEncoderPlan {
  std::string ffmpeg;
  std::uint32_t width = 0, height = 0, fps_numerator = 0, fps_denominator = 0;
  std::filesystem::path master, preview;
  // How long FFmpeg may take to end once its input has ended; then it is
  // killed with its group ("MOTION_TIMEOUT: ffmpeg did not finish before
  // the job deadline").
  std::chrono::milliseconds finish_limit{600000};
};

// FFmpeg's arguments (after the program) for one run writing both files.
std::vector<std::string> motion_encoder_arguments(const MotionEncoderPlan& plan);

// A frame sink over one FFmpeg run. Errors are "MOTION_ENCODER: …" with the
// end of FFmpeg's standard error (its last 16 KiB are kept). A push into an
// FFmpeg that stopped reading waits only while not cancelled.
std::unique_ptr<lottie::LottieFrameSink> make_motion_encoder_sink(const MotionEncoderPlan& plan);

}  // namespace vexlo::nle::motion
