#include "vexlo/nle/export/run/export_progress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "vexlo/core/decimal_text.h"
#include "vexlo/jobs/job_registry.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::JobProgress;
using vexlo::jobs::publish_nle_job_progress;

namespace {

constexpr std::string_view kOutTime = "out_time_us=";
constexpr std::array<std::string_view, 12> kProgressKeys{"fps",      "frame",       "speed",      "bitrate",
                                                         "out_time", "progress",    "total_size", "dup_frames",
                                                         "out_time_us", "out_time_ms", "drop_frames", "stream_0_0_q"};

}  // namespace

std::optional<double> out_time_value(std::string_view line) {
  if (line.size() < kOutTime.size() || line.substr(0, kOutTime.size()) != kOutTime) return std::nullopt;
  return parse_decimal_text(line.substr(kOutTime.size()));
}

double encoder_completed(double v, double total) {
  return std::min({std::max(total, 1.0), std::max(v, 0.0), 0.94 * total});
}

std::optional<std::uint64_t> EtaEstimate::update(double v, double elapsed_ms, double total) {
  const double dv = v - last_output_us, dt = elapsed_ms - last_elapsed_ms;
  if (dv > 0 && dt > 0) {
    const double r = dv / dt;
    smoothed_rate = samples == 0 ? r : 0.72 * smoothed_rate + 0.28 * r;
    if (samples < 255) ++samples;
    last_output_us = v;
    last_elapsed_ms = elapsed_ms;
  }
  if (v >= total || v < 0.03 * total || elapsed_ms < 1000 || total <= 0 || samples < 3 || smoothed_rate <= 0)
    return std::nullopt;
  const double left = std::max(0.0, (total - v) / smoothed_rate);
  if (!std::isfinite(left) || left >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(left);
}

// The output time stays at zero until the encoder's first packet, and x264
// holds a look-ahead of some forty frames first: on a loaded machine that
// takes longer than the stall limit, and a working export was stopped before
// its first packet. Frames taken in by the encoder count as progress too;
// an FFmpeg whose frame count and output time both stand still is stalled.
bool FfmpegProgressPolicy::is_activity(std::string_view line) {
  if (const auto v = out_time_value(line)) return std::isfinite(*v) && *v > best_;
  constexpr std::string_view kFrame = "frame=";
  if (line.substr(0, kFrame.size()) != kFrame) return false;
  const auto frames = parse_decimal_text(line.substr(kFrame.size()));
  if (!frames || !std::isfinite(*frames) || *frames <= best_frames_) return false;
  best_frames_ = *frames;
  return true;
}

bool FfmpegProgressPolicy::handle(std::string_view line) {
  if (auto v = out_time_value(line)) {
    if (std::isfinite(*v) && *v > best_) {
      best_ = *v;
      last_advance_ = std::chrono::steady_clock::now();
    }
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    job_.with_progress([&](JobProgress& p) {
      p.phase = "running";
      p.completed = encoder_completed(*v, p.total);
      p.eta_ms = eta_.update(*v, elapsed_ms, p.total);
      p.cancellable = true;
    });
    publish_nle_job_progress(app_, job_);
    return false;
  }
  if (line.substr(0, 4) == "fps=") {
    if (auto fps = parse_decimal_text(line.substr(4)); fps && std::isfinite(*fps)) {
      job_.with_progress([&](JobProgress& p) { p.fps = *fps; });
      return false;
    }
  }
  const auto eq = line.find('=');
  if (eq != std::string_view::npos &&
      std::find(kProgressKeys.begin(), kProgressKeys.end(), line.substr(0, eq)) != kProgressKeys.end())
    return false;
  return true;
}

}  // namespace vexlo::nle::export_run
