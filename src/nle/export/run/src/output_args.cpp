/*
 * Builds the FFmpeg argument lists for MP4 and GIF exports and checks GIF requests. Both builders
 * start with the same head of progress options, inputs and filter script, then add their stream
 * mapping and encoding options, with the output path last. The MP4 length is computed in whole
 * frames with integer arithmetic, so it does not depend on floating-point rounding.
 */
#include "vexlo/nle/export/run/output_args.h"

#include <algorithm>
#include <limits>

#include "vexlo/core/decimal_text.h"

namespace vexlo::nle::export_run {
namespace {

using u128 = unsigned __int128;
constexpr u128 kU128Max = ~static_cast<u128>(0);

struct Rate {
  std::uint64_t numerator = 30;
  std::uint64_t denominator = 1;
};

// Text without a slash or with an unreadable part gives 30/1. Zero parts are raised to 1, which
// lets later code divide by either one.
Rate read_rate(std::string_view text) {
  Rate rate;
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    auto n = parse_plus_decimal(text.substr(0, slash));
    auto d = parse_plus_decimal(text.substr(slash + 1));
    if (n && d) rate = Rate{*n, *d};
  }
  rate.numerator = std::max<std::uint64_t>(rate.numerator, 1);
  rate.denominator = std::max<std::uint64_t>(rate.denominator, 1);
  return rate;
}

// Adding the remainder test avoids the overflow that a + b - 1 could cause near the top of the
// range; b must not be zero.
u128 ceil_div(u128 a, u128 b) { return a / b + (a % b != 0 ? 1 : 0); }

// Holds at the largest value instead of wrapping: a duration that large is
// nonsense anyway, and a wrapped one would be short.
u128 saturating_mul(u128 a, u128 b) {
  // Dividing the limit by a detects the overflow before it happens, and the zero test guards that
  // division.
  if (a != 0 && b > kU128Max / a) return kU128Max;
  return a * b;
}

std::string u128_text(u128 value) {
  std::string digits;
  // The loop body runs once even for zero, which gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Copies each item into the command, so callers may pass views of temporary strings that live only
// until the call ends.
void append(runtime::MediaCommand& command, std::initializer_list<std::string_view> items) {
  for (std::string_view item : items) command.arguments.emplace_back(item);
}

void append_head(runtime::MediaCommand& command, const ExportFilterPlan& plan, const std::string& script) {
  // Progress lines go to stderr together with FFmpeg's messages, and -nostats drops the usual
  // status line from that stream.
  append(command, {"-y", "-progress", "pipe:2", "-nostats"});
  command.arguments.insert(command.arguments.end(), plan.inputArgs.begin(), plan.inputArgs.end());
  append(command, {kFilterScriptOption, script});
}

bool has_pair(const std::vector<std::string>& args, std::string_view first, std::string_view second) {
  // Writing the bound as i + 1 keeps an empty list from wrapping around, as size() - 1 would.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == first && args[i + 1] == second) return true;
  return false;
}

}  // namespace

std::string export_duration_text(std::string_view frame_rate, std::uint64_t duration_us) {
  const Rate rate = read_rate(frame_rate);
  const std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t doubled = duration_us > max64 / 2 ? max64 : duration_us * 2;
  // Works in half microseconds and takes one off, so that a frame boundary rounded up to a
  // microsecond does not add a frame. At 30/1, 66,667 us gives 133,333 * 30 / 2,000,000, just
  // under 2, so two frames; without the shift it would be three.
  const u128 l = duration_us == 0 ? 0 : static_cast<u128>(doubled - 1);
  u128 frames = ceil_div(l * rate.numerator, static_cast<u128>(2'000'000) * rate.denominator);
  // A zero duration still yields one frame, which at 30/1 becomes "0.033334".
  frames = std::max<u128>(frames, 1);
  const u128 span = saturating_mul(saturating_mul(frames, rate.denominator), 1'000'000);
  // Rounded up so that the last frame is not cut short: two frames at 30/1 are 66,666.67 us and
  // become 66,667, written as "0.066667".
  const u128 t_us = ceil_div(span, rate.numerator);
  std::string fraction = u128_text(t_us % 1'000'000);
  // The remainder has at most six digits, so the count cannot go below zero. Without the padding,
  // 33,334 us would read as "0.33334".
  fraction.insert(0, 6 - fraction.size(), '0');
  return u128_text(t_us / 1'000'000) + "." + fraction;
}

// Both pairs must be present for yuv444p; either one alone gives yuv420p.
std::string export_pixel_format(const std::vector<std::string>& encoder_args) {
  if (has_pair(encoder_args, "-c:v", "h264_nvenc") && has_pair(encoder_args, "-tune", "lossless")) return "yuv444p";
  return "yuv420p";
}

void build_mp4_export_args(runtime::MediaCommand& command, const ExportFilterPlan& plan,
                           const std::string& filter_script_path, const std::vector<std::string>& encoder_args,
                           const std::string& output_path) {
  append_head(command, plan, filter_script_path);
  append(command, {"-map", "[" + plan.videoLabel + "]"});
  if (plan.audioLabel)
    append(command, {"-map", "[" + *plan.audioLabel + "]", "-c:a", "aac", "-b:a", "192k", "-ar", "48000"});
  else
    append(command, {"-an"});
  // The encoder arguments come before the fixed pixel format and colour options, so where an
  // option is repeated FFmpeg uses the later, fixed value.
  command.arguments.insert(command.arguments.end(), encoder_args.begin(), encoder_args.end());
  append(command, {"-pix_fmt", export_pixel_format(encoder_args), "-color_primaries", "bt709", "-color_trc", "bt709",
                   "-colorspace", "bt709", "-color_range", "tv", "-r", plan.frameRate, "-t",
                   export_duration_text(plan.frameRate, plan.durationUs), "-movflags", "+faststart", output_path});
}

// Maps the fixed GIF label instead of the plan's video label, and -loop 0 makes the GIF repeat
// without end.
void build_gif_export_args(runtime::MediaCommand& command, const ExportFilterPlan& plan,
                           const std::string& filter_script_path, const std::string& output_path) {
  append_head(command, plan, filter_script_path);
  append(command, {"-map", "[" + std::string(kGifOutputLabel) + "]", "-loop", "0", output_path});
}

// Returns the first objection found, or nullopt for an acceptable request. The pipeline is tested
// first, so its message wins when the frame rate or quality is wrong as well.
std::optional<std::string> validate_gif_export_request(std::string_view pipeline, std::uint32_t fps,
                                                       std::string_view quality) {
  if (pipeline != "compatible")
    return "VEXLO_FULL_GPU_UNAVAILABLE: GIF palette quantization and encoding run on the CPU, so GIF is not a "
           "full-GPU Vaderaziz export. Select Compatible; eligible scenes may still use GPU composition before the "
           "GIF palette pass.";
  if (fps != 15 && fps != 24 && fps != 30) return "NLE GIF export supports 15, 24, or 30 FPS";
  // The quality presets the GIF palette pass knows.
  if (quality != "quality" && quality != "balanced" && quality != "fast") return "Unknown NLE export quality";
  return std::nullopt;
}

}  // namespace vexlo::nle::export_run
