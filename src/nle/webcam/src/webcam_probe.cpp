/*
 * Checks that a recorded camera file is playable and works out its frame rate by dividing the
 * counted video packets by the duration. One function runs FFprobe and parses its JSON, and a
 * separate one, which needs no file or process, judges the parsed values. The duration lookup at
 * the end goes through the general asset probe instead.
 */
#include "vexlo/nle/webcam/webcam_probe.h"

#include <cmath>
#include <numeric>

#include "vexlo/core/decimal_text.h"
#include "vexlo/media/media_types.h"
#include "vexlo/media/tool_capture.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/media_probe/media_tools.h"

namespace vexlo::nle::webcam {

using vexlo::media_probe::kFfprobe;
using vexlo::media_probe::kStreamProbeDeadline;
using vexlo::media_probe::locate_media_tool;
using vexlo::media_probe::probe_media_asset;

namespace {

Error probe_error(std::string text) { return make_error("NLE_WEBCAM_PROBE", std::move(text)); }

std::string trimmed(std::string s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && space(s[start])) ++start;
  return s.substr(start);
}

}  // namespace

Result<FrameRate> recorded_webcam_rate(const json::Value& probe) {
  std::optional<double> duration;
  if (probe.is_object() && probe.contains("format") && probe["format"].is_object() &&
      probe["format"].contains("duration") && probe["format"]["duration"].is_string())
    duration = parse_decimal_text(probe["format"]["duration"].get<std::string>());
  // The duration is the divisor below, so missing, unparsable, infinite, zero and negative values
  // all end here.
  if (!duration || !std::isfinite(*duration) || *duration <= 0)
    return probe_error("Recorded webcam has no valid duration");

  std::uint64_t packets = 0;
  if (probe.is_object() && probe.contains("streams") && probe["streams"].is_array()) {
    for (const json::Value& stream : probe["streams"]) {
      if (!stream.is_object() || !stream.contains("codec_type") || stream["codec_type"] != "video") continue;
      if (!stream.contains("nb_read_packets") || !stream["nb_read_packets"].is_string()) continue;
      // FFprobe writes the count as text. With several video streams the largest count is used,
      // not the sum, so a second stream cannot inflate the rate.
      if (auto n = parse_plus_decimal(stream["nb_read_packets"].get<std::string>())) packets = std::max(packets, *n);
    }
  }
  if (packets == 0) return probe_error("Recorded webcam has no video packets");

  const double rate = static_cast<double>(packets) / *duration;
  if (!std::isfinite(rate) || rate < 1 || rate > 240) {
    return probe_error("Recorded webcam frame rate is invalid (" + fixed_decimal(rate, 3) + " FPS)");
  }
  // Finds the nearest standard rate and takes it if it is at most 1 away: 296 packets in 10
  // seconds give 29.6 and so 30/1. On a tie the lower rate stays, so 49 becomes 48.
  double choice = 24;
  for (double standard : {25.0, 30.0, 48.0, 50.0, 60.0, 90.0, 120.0})
    if (std::fabs(rate - standard) < std::fabs(rate - choice)) choice = standard;
  if (std::fabs(rate - choice) <= 1) return FrameRate{static_cast<std::uint32_t>(choice), 1};
  // Other rates keep three decimals as a reduced fraction: 12.5 becomes 12500/1000, and dividing
  // both by 500 gives 25/2.
  const double scaled = std::clamp(std::round(rate * 1000), 0.0, 4294967295.0);
  const auto n = static_cast<std::uint32_t>(scaled);
  const std::uint32_t g = std::gcd(n, 1000u);
  return FrameRate{n / g, 1000 / g};
}

Result<FrameRate> probe_recorded_webcam(const std::string& path) {
  auto program = locate_media_tool(kFfprobe);
  if (!program.ok()) return probe_error("FFprobe did not start: " + program.error().message);
  // Counting packets reads the whole file but decodes no frames, so the result does not rest on a
  // rate or frame count claimed in the header.
  auto ran = media::run_tool_capture(
      *program,
      {"-v", "error", "-count_packets", "-show_entries", "stream=codec_type,nb_read_packets:format=duration", "-of",
       "json", path},
      -1, kStreamProbeDeadline);
  if (!ran.ok()) {
    // A tool that could not start gets its own message; other run errors are passed on with their
    // original code.
    if (ran.error().code == media::kToolStartCode) return probe_error("FFprobe did not start: " + ran.error().message);
    return ran.error();
  }
  if (ran->exited_by_signal || ran->exit_code != 0) return probe_error(trimmed(media::path_text(ran->err)));
  auto parsed = json::parse_value(ran->out);
  if (!parsed.ok()) return probe_error("Invalid FFprobe response: " + parsed.error().message);
  return recorded_webcam_rate(*parsed);
}

std::optional<std::uint64_t> probed_media_duration_us(const std::string& path) {
  return probe_media_asset(media::path_text(path)).streams.duration_us;
}

}  // namespace vexlo::nle::webcam
