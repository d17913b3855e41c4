#pragma once
// FFmpeg's progress keys, as an export run reads them from the child's
// standard error: `out_time_us` against the job's total (capped at 94 %
// while encoding), `fps`, and the time left from a smoothed rate. Output
// time that grows is the run's only sign of life: a child that keeps
// writing lines without advancing is stalled.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/jobs/media_runner.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::LinePolicy;
using vexlo::jobs::BackgroundJob;

// The running estimate of the time left.
struct EtaEstimate {
  double smoothed_rate = 0;  // output microseconds per elapsed millisecond
  std::uint8_t samples = 0;
  double last_output_us = 0;
  double last_elapsed_ms = 0;

  // Takes a sample at output time `v` after `elapsed_ms`; the time left in
  // milliseconds once three samples, one second and 3 % of `total` are in.
  std::optional<std::uint64_t> update(double v, double elapsed_ms, double total);
};

// The `completed` value a progress line of output time `v` gives.
double encoder_completed(double v, double total);

class FfmpegProgressPolicy final : public LinePolicy {
 public:
  FfmpegProgressPolicy(const commands::App& app, BackgroundJob& job, std::chrono::steady_clock::time_point started)
      : app_(app), job_(job), started_(started) {}
  bool handle(std::string_view line) override;
  bool is_activity(std::string_view line) override;
  bool writes_process_records() const override { return true; }
  bool copies_lines_to_event_log() const override { return false; }
  double best_output_us() const { return best_; }
  // When the output time last grew (the start of reading until it does).
  std::chrono::steady_clock::time_point last_advance() const { return last_advance_; }

 private:
  const commands::App& app_;
  BackgroundJob& job_;
  std::chrono::steady_clock::time_point started_;
  EtaEstimate eta_;
  double best_ = 0;
  double best_frames_ = 0;
  std::chrono::steady_clock::time_point last_advance_ = std::chrono::steady_clock::now();
};

// The value of an "out_time_us=" line, when its rest is a number.
std::optional<double> out_time_value(std::string_view line);

}  // namespace vexlo::nle::export_run
