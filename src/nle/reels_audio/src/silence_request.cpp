/*
 * Reads and checks a silence request, turns it into FFmpeg arguments and writes the analysis
 * document. The check has to come first, since the arguments and the sums in the document rely on
 * its ranges. FFmpeg works in times relative to the range, and the serializer moves them back to
 * source time.
 */
#include <cmath>

#include "vexlo/core/decimal_text.h"
#include "vexlo/nle/audio/extract_args.h"
#include "vexlo/nle/reels_audio/reels_audio_errors.h"
#include "vexlo/nle/reels_audio/silence.h"

namespace vexlo::nle::reels_audio {

namespace {
// Whole numbers up to 2^53 are exact in a double, so times below it survive JSON readers that
// store numbers that way.
constexpr std::uint64_t kSafeClockUs = std::uint64_t{1} << 53;
}

Status read_json(const json::Node& node, ReelsSilenceRequest& out) {
  return json::RecordReader("ReelsSilenceRequest")
      .required("projectPath", out.projectPath)
      .required("assetPath", out.assetPath)
      .required("assetId", out.assetId)
      .required("sourceStartUs", out.sourceStartUs)
      .required("sourceDurationUs", out.sourceDurationUs)
      .required("thresholdDb", out.thresholdDb)
      .required("minimumPauseUs", out.minimumPauseUs)
      .read(node);
}

Status check_silence_request(const ReelsSilenceRequest& r) {
  // The start is tested first, so the subtraction cannot wrap, and comparing with the remainder
  // avoids adding two large values. From start 0 the longest accepted duration is 2^53 - 1.
  if (r.sourceDurationUs == 0 || r.sourceStartUs >= kSafeClockUs || r.sourceDurationUs >= kSafeClockUs - r.sourceStartUs)
    return silence_error("Invalid transcription source range");
  // NaN fails every comparison and would slip past both limits, so the finite test is needed. A
  // pause must last from 0.1 to 30 seconds.
  if (!std::isfinite(r.thresholdDb) || r.thresholdDb < -80 || r.thresholdDb > -10 || r.minimumPauseUs < 100'000 ||
      r.minimumPauseUs > 30'000'000 || r.assetId.empty())
    return silence_error("Invalid silence detection settings");
  return {};
}

std::vector<std::string> build_silence_args(const ReelsSilenceRequest& r, const std::vector<std::string>& input_args) {
  const std::string threshold = fixed_decimal(r.thresholdDb, 2);
  const std::string length = audio::ffmpeg_seconds(r.sourceDurationUs);
  // Placed before the input arguments, -ss seeks in the input. The filter then cuts to the length
  // and restarts timestamps at zero. Progress goes to standard error, where silencedetect also
  // logs.
  std::vector<std::string> args{"-hide_banner", "-nostats", "-progress", "pipe:2", "-ss",
                                audio::ffmpeg_seconds(r.sourceStartUs)};
  args.insert(args.end(), input_args.begin(), input_args.end());
  for (std::string a : {std::string("-map"), std::string("0:a:0"), std::string("-vn"), std::string("-af"),
                        "atrim=duration=" + length + ",asetpts=PTS-STARTPTS,silencedetect=noise=" + threshold +
                            "dB:d=" + audio::ffmpeg_seconds(r.minimumPauseUs),
                        std::string("-t"), length, std::string("-f"), std::string("null"), std::string("-")})
    args.push_back(std::move(a));
  return args;
}

std::string serialize_silence_analysis(const ReelsSilenceRequest& r, const std::string& fingerprint,
                                       const std::vector<std::pair<std::uint64_t, std::uint64_t>>& silences) {
  // Stays an empty array when no silence was found. With a source start of 4000000, a silence from
  // 500000 to 1200000 is stored as 4500000 to 5200000.
  json::Value intervals = json::Value::array();
  for (const auto& [start, end] : silences)
    intervals.push_back({{"startUs", r.sourceStartUs + start}, {"endUs", r.sourceStartUs + end}, {"kind", "acoustic-silence"}});
  const json::Value doc{{"assetId", r.assetId},
                        {"fingerprint", fingerprint},
                        {"intervals", std::move(intervals)},
                        {"minimumPauseUs", r.minimumPauseUs},
                        {"sourceDurationUs", r.sourceDurationUs},
                        {"sourceStartUs", r.sourceStartUs},
                        {"thresholdDb", r.thresholdDb},
                        {"version", 1}};
  return json::to_compact(doc);
}

}  // namespace vexlo::nle::reels_audio
