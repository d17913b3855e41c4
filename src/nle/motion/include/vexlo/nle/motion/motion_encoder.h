#pragma once
// The encoders of a motion render: one FFmpeg per file reads straight RGBA
// frames on its standard input, the master (ProRes 4444 with 16-bit alpha)
// and the preview (VP9 with alpha), with the settings the render recipe
// names (kMotionEncodeProfile). Each writes a hidden partial file beside its final path; a pair of
// them publishes both files together.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/lottie/motion_frames.h"
#include "vexlo/media/staged_output.h"
#include "vexlo/nle/motion/render_error.h"

namespace vexlo::nle::motion {

enum class MotionEncodeProfile { Master, Preview };

// The encoders' settings as the render hashes name them: a render made with
// other settings is another render, made again rather than taken from the
// cache beside ones of these.
inline constexpr const char* kMotionEncodeProfile =
    "rgba->scale(bt709,tv,accurate_rnd+full_chroma_int);master=prores_ks:4444:yuva444p10le:alpha16;"
    "preview=libvpx-vp9:yuva420p:crf30:good:cpu4:aar0;tags=bt709/tv";

// "prores-4444" or "vp9-alpha": the name of the encoder in its messages.
std::string_view motion_profile_label(MotionEncodeProfile profile);

// ".<name>.<process id>-<sequence>.partial" beside `output`.
std::filesystem::path motion_partial_path(const std::filesystem::path& output, std::uint32_t sequence);

// FFmpeg's arguments (after the program) for one profile writing `partial`.
std::vector<std::string> motion_encoder_arguments(MotionEncodeProfile profile, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t fps_numerator,
                                                  std::uint32_t fps_denominator, const std::filesystem::path& partial);

// One frame, shared by the encoders it is queued in.
using MotionFrame = std::shared_ptr<const std::vector<std::uint8_t>>;
using MotionCancel = std::function<bool()>;

// One FFmpeg with a writer thread fed through a queue of three frames and a
// reader keeping the last 4096 bytes of its standard error. Released before
// it finished, it kills FFmpeg's group and removes the partial file.
class MotionEncoder {
 public:
  // Errors: "spawn <program> (<label>): …", "ffmpeg pipes unavailable".
  static Result<std::unique_ptr<MotionEncoder>> spawn(
      MotionEncodeProfile profile, const std::string& ffmpeg, const std::filesystem::path& output,
      std::uint32_t width, std::uint32_t height, std::uint32_t fps_numerator, std::uint32_t fps_denominator);
  virtual ~MotionEncoder() = default;
  // Queues the frame; while the queue is full it retries every 2 ms and
  // asks `cancel` between tries. Errors: "encoder already closed",
  // "<label> stopped accepting frames: <stderr>", a cancellation.
  virtual Result<void> push(MotionFrame frame, const MotionCancel& cancel) = 0;
  // Ends the input and waits, until `deadline`, for the queued frames to be
  // written and FFmpeg to end; past it FFmpeg's group is killed. The
  // partial path of the whole file, or: "<label> did not finish before the
  // job deadline" (MOTION_TIMEOUT), a cancellation, "<label> input pipe: …;
  // <stderr>", "<label> exited with exit code: <n>: <stderr>", "<label>
  // produced no output", "<label> wait: …".
  virtual Result<std::filesystem::path> finish(std::chrono::steady_clock::time_point deadline,
                                               const MotionCancel& cancel) = 0;
  // The partial file as staged and finished, once `finish` succeeded; the
  // publication takes it (empty before, and after it was taken).
  virtual media::FinishedOutput take_finished() = 0;
  virtual const std::filesystem::path& partial() const = 0;
  virtual int pid() const = 0;
};

struct MotionEncoderPlan {
  std::string ffmpeg;
  std::uint32_t width = 0, height = 0, fps_numerator = 0, fps_denominator = 0;
  std::filesystem::path master, preview;
  // How long both encoders may take, together, to write what is queued and
  // end once the input has ended; then each still running is killed with
  // its group.
  std::chrono::milliseconds finish_limit{600000};
};

// A frame sink over a master and a preview encoder: every frame is copied
// once and queued in both; the finish publishes both files to the plan's
// paths, all or nothing. Errors are Errors whose code is the motion code and
// whose message is the printed motion error (see motion_error_of_sink).
class MotionEncoderPairSink : public lottie::LottieFrameSink {
 public:
  // A frame already in a shared buffer (decoded straight into it) is queued
  // in both encoders as it is, without the copy. The same refusals as a push.
  virtual Status push_shared(MotionFrame frame, const std::function<bool()>& cancelled) = 0;
};
std::unique_ptr<MotionEncoderPairSink> make_motion_encoder_pair(const MotionEncoderPlan& plan);
std::unique_ptr<lottie::LottieFrameSink> make_motion_encoder_sink(const MotionEncoderPlan& plan);

// A sink's error back as the motion error it was made from.
Error motion_error_of_sink(const Error& error);

}  // namespace vexlo::nle::motion
