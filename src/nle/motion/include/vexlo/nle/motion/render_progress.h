#pragma once
// The progress of a motion render job: its phases with the share done, the
// frame rate reached and the time left, at most one event every 100 ms
// within a phase (a phase change and the last frame always go out).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "vexlo/commands/app.h"
#include "vexlo/jobs/job_record.h"

namespace vexlo::nle::motion {

using vexlo::jobs::BackgroundJob;

enum class MotionPhase { Preparing, Running, Validating };

struct MotionProgressUpdate {
  MotionPhase phase = MotionPhase::Preparing;
  std::optional<std::chrono::nanoseconds> eta;
  double fps = 0;
  std::uint32_t done = 0, frame_count = 0;
};

class MotionProgressReporter {
 public:
  using Clock = std::chrono::steady_clock;
  // `total` is the job's, read once before rendering.
  MotionProgressReporter(const commands::App& app, std::shared_ptr<BackgroundJob> job, Clock::time_point started);
  // Writes the update into the job and publishes it unless throttled;
  // nothing at all while a cancellation is under way.
  void report(const MotionProgressUpdate& update, Clock::time_point now = Clock::now());
  // From the job's start to its first "running" report.
  std::optional<std::chrono::nanoseconds> preparation_time() const { return preparation_time_; }

 private:
  const commands::App& app_;
  std::shared_ptr<BackgroundJob> job_;
  Clock::time_point started_;
  std::optional<std::chrono::nanoseconds> preparation_time_;
  double total_ = 0;
  Clock::time_point last_publication_;
};

}  // namespace vexlo::nle::motion
