/*
 * Turns a quality name into FFmpeg encoder arguments, lists proxy encoders and estimates the disk
 * space an export needs. The candidate list comes from one table, read row by row in order of
 * preference, with one option column for each quality. The estimate does not read that table: it
 * has its own bit rates, so a changed cap there has to be carried over by hand. Its arithmetic is
 * 128-bit and saturates, so huge inputs give a huge estimate and not a small wrapped one.
 */
#include "vexlo/nle/export/plan/encoder_presets.h"

#include <algorithm>
#include <array>
#include <limits>
#include <sstream>

#include "vexlo/nle/export/plan/export_inputs.h"

namespace vexlo::nle::export_plan {
namespace {

using u128 = unsigned __int128;

struct PresetRow {
  const char* id;
  const char* encoder;
  // Split at white space by candidate(), so an option value cannot itself contain a space.
  std::array<const char*, 3> options;  // fast, balanced, quality
};

// Row order is the order of the returned candidates. The id "libx264-software" is also compared as
// text in export_encoder_candidates(); if only one of the two were renamed, an export without
// hardware would get an empty list.
constexpr std::array<PresetRow, 5> kPresets{{
    {"nvidia-nvenc", "h264_nvenc",
     {"-preset p3 -rc vbr -cq 28 -b:v 6M", "-preset p5 -rc vbr -cq 22 -b:v 12M",
      "-preset p7 -tune lossless -rc constqp -qp 0"}},
    {"intel-qsv", "h264_qsv",
     {"-preset fast -global_quality 28", "-preset medium -global_quality 22",
      "-preset veryslow -global_quality 1 -rdo 1"}},
    {"amd-amf", "h264_amf",
     {"-quality speed -rc qvbr -qvbr_quality_level 28 -b:v 6M", "-quality balanced -rc qvbr -qvbr_quality_level 22 -b:v 12M",
      "-usage high_quality -quality high_quality -rc cqp -qp_i 0 -qp_p 0 -qp_b 0"}},
    {"media-foundation", "h264_mf",
     {"-rate_control quality -quality 55 -scenario archive", "-rate_control quality -quality 75 -scenario archive",
      "-rate_control quality -quality 100 -scenario archive"}},
    {"libx264-software", "libx264",
     {"-preset veryfast -crf 23 -maxrate 6M -bufsize 12M", "-preset fast -crf 20 -maxrate 20M -bufsize 40M",
      "-preset slow -crf 14 -maxrate 120M -bufsize 240M"}},
}};

std::optional<std::size_t> quality_column(std::string_view quality) {
  if (quality == "fast") return 0;
  if (quality == "balanced") return 1;
  if (quality == "quality") return 2;
  return std::nullopt;
}

// The "fast" column of the h264_mf row, for example, becomes -c:v h264_mf -rate_control quality
// -quality 55 -scenario archive, each word its own argument.
EncoderCandidate candidate(const PresetRow& row, std::size_t column) {
  EncoderCandidate out{row.id, {"-c:v", row.encoder}};
  std::istringstream words(row.options[column]);
  for (std::string word; words >> word;) out.arguments.push_back(word);
  return out;
}

u128 saturating_mul(u128 a, u128 b) {
  u128 out = 0;
  return __builtin_mul_overflow(a, b, &out) ? ~u128{0} : out;
}

u128 saturating_add(u128 a, u128 b) {
  u128 out = 0;
  return __builtin_add_overflow(a, b, &out) ? ~u128{0} : out;
}

// Rounds up without forming a + b - 1, which would wrap when a is already saturated; b must not be
// zero.
u128 ceil_div(u128 a, u128 b) { return a / b + (a % b != 0 ? 1 : 0); }

// Bits per second each preset may spend, with the audio track's 320 kbit/s;
// none for the Compatible "quality" preset when a hardware candidate may
// run: those are lossless or constant-QP 0, with no cap, and are tried
// before the software one. Only libx264 alone is capped (-maxrate 120M).
std::optional<u128> rate_bits_per_second(std::string_view pipeline, std::string_view quality, bool hardware_allowed) {
  if (quality == "fast") return 24320000;
  if (quality == "quality") {
    if (pipeline == "vaderaziz") return 200320000;
    if (hardware_allowed) return std::nullopt;
    return 120320000;
  }
  // Not only "balanced" ends here: an unknown quality name gets this rate too, since the estimate
  // has no way to report an error.
  return 48320000;
}

}  // namespace

Result<std::vector<EncoderCandidate>> export_encoder_candidates(std::string_view pipeline, std::string_view quality,
                                                                bool hardware_allowed) {
  if (pipeline != "compatible")
    return plan_error("Vaderaziz does not use CPU-compositor encoder candidates; select Compatible for this route");
  const std::optional<std::size_t> column = quality_column(quality);
  if (!column) return plan_error(kUnknownQualityMessage);
  std::vector<EncoderCandidate> out;
  for (const PresetRow& row : kPresets) {
    if (hardware_allowed || std::string_view(row.id) == "libx264-software") out.push_back(candidate(row, *column));
  }
  return out;
}

std::vector<ProxyEncoder> proxy_encoder_candidates(std::optional<std::pair<std::uint32_t, std::uint32_t>> rate) {
  const ProxyEncoder software{"libx264-software", "libx264"};
  if (rate) {
    // A zero denominator counts as 1. Exactly 240 frames per second still offers both encoders;
    // anything above it leaves only the software one.
    const double fps = static_cast<double>(rate->first) / static_cast<double>(std::max<std::uint32_t>(rate->second, 1));
    if (fps > 240.0) return {software};
  }
  return {{"media-foundation", "h264_mf"}, software};
}

bool vaderaziz_output_supported(std::string_view extension, std::string_view pipeline, std::string_view quality,
                                bool hardware_allowed, std::uint32_t width, std::uint32_t height) {
  return extension == "mp4" && pipeline == "vaderaziz" && quality_column(quality).has_value() && hardware_allowed &&
         width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0;
}

std::uint64_t estimate_export_output_bytes(std::uint64_t duration_us, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t fps, std::string_view pipeline, std::string_view quality,
                                           std::string_view extension, bool hardware_allowed) {
  // 1,500,000 us at 30 fps is 45 frames. A zero duration still counts as one frame, and a zero
  // rate as 1 fps.
  const u128 frames = std::max<u128>(1, ceil_div(saturating_mul(duration_us, std::max<std::uint32_t>(fps, 1)), 1000000));
  const u128 pixels = saturating_mul(std::max<std::uint32_t>(width, 2), std::max<std::uint32_t>(height, 2));
  const std::optional<u128> rate = rate_bits_per_second(pipeline, quality, hardware_allowed);
  // GIF is counted at 2 bytes per pixel and frame, an uncapped encoder at 3. Otherwise
  // microseconds times bits per second over 8,000,000 gives bytes: 10 s of "fast" is 30,400,000.
  const u128 raw = extension == "gif" ? saturating_mul(saturating_mul(pixels, frames), 2)
                   : rate             ? ceil_div(saturating_mul(duration_us, *rate), 8000000)
                                      : saturating_mul(saturating_mul(pixels, frames), 3);
  // Adds a tenth, then raises the result to at least 5,000,000 bytes and adds a fixed 256 MiB:
  // 30,400,000 becomes 33,440,000 and then 301,875,456.
  const u128 margin = ceil_div(saturating_mul(raw, 11), 10);
  const u128 total = saturating_add(std::max<u128>(margin, 5000000), 268435456);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return total > kMax ? kMax : static_cast<std::uint64_t>(total);
}

}  // namespace vexlo::nle::export_plan
