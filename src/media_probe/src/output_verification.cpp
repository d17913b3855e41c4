/*
 * Runs FFprobe over a finished file and compares the packets, dimensions, rates and times it
 * reports with the expected ones. verify_encoded_output starts the tool and passes the parsed JSON
 * to check_encoded_output, which needs no process. Failures leave through invalid, so callers see
 * one error code and tell cases apart by the text. The order of the checks matters: the first
 * mismatch is the one reported, and a later step divides by the duration that the first check has
 * shown to be above zero.
 */
#include "vexlo/media_probe/output_verification.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "vexlo/core/decimal_text.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/core/json_members.h"
#include "vexlo/media/tool_capture.h"

namespace vexlo::media_probe {

using vexlo::jobs::sanitize_utf8;

namespace {

Error invalid(std::string text) { return make_error(kOutputInvalidCode, std::move(text)); }

std::string fixed3(double v) { return fixed_decimal(v, 3); }

using json_members::member;

// The whole text must be a finite number, else the answer is 0. A missing file duration then fails
// the first check, whereas a missing start_time passes as a start at 0.
double float_text(const json::Value* v) {
  if (!v || !v->is_string()) return 0;
  const std::string& s = v->get_ref<const std::string&>();
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return 0;
  return d;
}

std::optional<std::uint64_t> packet_count(const json::Value* v) {
  if (!v || !v->is_string()) return std::nullopt;
  std::string_view s = v->get_ref<const std::string&>();
  // std::from_chars takes no leading plus sign, so one is removed: "+12" gives 12, while "12a" and
  // a number past 64 bits give no count.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::uint64_t dimension(const json::Value& stream, const char* key) {
  const json::Value* m = member(stream, key);
  return m && m->is_number_unsigned() ? m->get<std::uint64_t>() : 0;
}

// -1 stands for no usable rate, and the caller tests for a value below zero. "30000/1001" gives
// about 29.97.
double declared_rate(const json::Value& stream, const char* key) {
  const json::Value* m = member(stream, key);
  if (!m || !m->is_string()) return -1;
  const std::string& s = m->get_ref<const std::string&>();
  const auto slash = s.find('/');
  if (slash == std::string::npos) return -1;
  double a = 0, b = 0;
  auto ra = std::from_chars(s.data(), s.data() + slash, a);
  auto rb = std::from_chars(s.data() + slash + 1, s.data() + s.size(), b);
  // !(b > 0) also turns away a NaN, which from_chars can parse and which b <= 0 would let through;
  // "0/0" ends here.
  if (ra.ec != std::errc() || rb.ec != std::errc() || ra.ptr != s.data() + slash || rb.ptr != s.data() + s.size() ||
      !(b > 0))
    return -1;
  return a / b;
}

}  // namespace

// The size is rounded up to whole GiB: 0 bytes give 30 s, 1 byte gives 45 s and 2.5 GiB give 75 s.
std::chrono::milliseconds packet_count_deadline(std::uint64_t byte_length) {
  const std::uint64_t gib = 1024ull * 1024 * 1024;
  return std::chrono::milliseconds(30'000 + 15'000 * ((byte_length + gib - 1) / gib));
}

Status check_encoded_output(const json::Value& probe, const std::optional<EncodedOutputExpectation>& expect) {
  const json::Value* format = member(probe, "format");
  const double d = format ? float_text(member(*format, "duration")) : 0;
  std::uint64_t p = 0;
  const json::Value* video = nullptr;
  const json::Value* audio = nullptr;
  if (const json::Value* streams = member(probe, "streams"); streams && streams->is_array())
    for (const auto& s : *streams) {
      const json::Value* type = member(s, "codec_type");
      const bool is_video = type && type->is_string() && *type == "video";
      const bool is_audio = type && type->is_string() && *type == "audio";
      if (is_audio && !audio) audio = &s;
      if (!is_video) continue;
      if (!video) video = &s;
      // nb_read_frames is a substitute for when nb_read_packets is not there at all. With several
      // video streams the largest count is kept, while dimensions and rate come from the first
      // stream.
      const json::Value* count = member(s, "nb_read_packets") ? member(s, "nb_read_packets") : member(s, "nb_read_frames");
      if (auto n = packet_count(count)) p = std::max(p, *n);
    }
  if (d <= 0 || p == 0) return invalid("Encoded output has no decodable video frames or duration");
  if (!expect) return {};

  const double e = static_cast<double>(expect->duration_us) / 1e6;
  // Up to 2.5 % may be missing, plus 1 ms for rounding: of 10 s expected, 9.75 s passes and 9.7 s
  // fails. A longer file is not refused here.
  if (e * 0.975 > d + 0.001) return invalid("Encoded output is truncated (" + fixed3(d) + "s of " + fixed3(e) + "s)");
  const std::uint64_t f = expect->frame_count;
  // One frame in a hundred may be missing, rounded in favour of the file: of 250 expected, 247
  // pass and 246 fail.
  const double floor99 = std::floor(0.99 * static_cast<double>(f));
  const std::uint64_t threshold = floor99 >= 1.8446744073709552e19 ? std::numeric_limits<std::uint64_t>::max()
                                                                    : static_cast<std::uint64_t>(floor99);
  if (p < threshold)
    return invalid("Encoded output is missing frames (" + std::to_string(p) + " of " + std::to_string(f) + ")");
  if (!video) return invalid("Encoded output is missing its video stream");
  const std::uint64_t w = dimension(*video, "width"), h = dimension(*video, "height");
  if (w != expect->width || h != expect->height)
    return invalid("Encoded output dimensions are " + std::to_string(w) + "x" + std::to_string(h) + ", expected " +
                   std::to_string(expect->width) + "x" + std::to_string(expect->height));
  const double r = static_cast<double>(expect->rate_numerator) /
                   static_cast<double>(expect->rate_denominator == 0 ? 1 : expect->rate_denominator);
  // A tolerance asks for the exact frame count and a duration near frames / rate: 300 frames at 30
  // FPS span 10 s, and 20,000 us allow 0.021 s either way. This replaces the rate comparison
  // below.
  if (expect->frame_timing_tolerance_us) {
    const double span = static_cast<double>(f) / r;
    if (p != f || std::fabs(d - span) > static_cast<double>(*expect->frame_timing_tolerance_us) / 1e6 + 0.001)
      return invalid("Encoded frame timing is not representable at " + fixed3(r) + " FPS (" + std::to_string(p) +
                     " frames, " + fixed3(d) + "s; expected " + std::to_string(f) + " frames, " + fixed3(span) + "s)");
  } else {
    double m = 0;
    if (expect->declared_rate_check) {
      m = declared_rate(*video, "r_frame_rate");
      if (m < 0) m = declared_rate(*video, "avg_frame_rate");
      if (m < 0) m = 0;
    } else {
      // The measured average: 300 packets in 10.01 s are 29.970 FPS, which fits 30000/1001 but
      // lies 0.03 from 30, over the 0.01 limit.
      m = static_cast<double>(p) / d;
    }
    if (std::fabs(m - r) > 0.01)
      return invalid("Encoded output frame rate is " + fixed3(m) + " FPS, expected " + fixed3(r) + " FPS");
  }
  if (expect->audio_expected) {
    if (!audio) return invalid("Encoded output is missing the expected audio track");
    const double a = float_text(member(*audio, "duration"));
    const double s = float_text(member(*audio, "start_time"));
    // Audio has the same 2.5 % allowance and must start within 50 ms of zero, before or after.
    if (e * 0.975 > a + 0.001 || std::fabs(s) > 0.05)
      return invalid("Encoded audio timing is invalid (start " + fixed3(s) + "s, duration " + fixed3(a) + "s)");
  }
  return {};
}

Status verify_encoded_output(const std::string& path, const std::optional<EncodedOutputExpectation>& expectation,
                             std::optional<std::chrono::milliseconds> deadline) {
  auto program = locate_media_tool(kFfprobe);
  if (!program.ok()) return invalid("FFprobe did not start: " + program.error().message);
  struct stat st {};
  // A failed stat counts as size 0, which gives the shortest default time limit.
  const std::uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  auto ran = media::run_tool_capture(program.value(),
                              {"-v", "error", "-count_packets", "-show_entries",
                               "stream=codec_type,nb_read_packets,width,height,r_frame_rate,avg_frame_rate,start_time,"
                               "duration:format=duration",
                               "-of", "json", path},
                              -1, deadline.value_or(packet_count_deadline(size)));
  if (!ran.ok()) {
    if (ran.error().code == media::kToolStartCode) return invalid("FFprobe did not start: " + ran.error().message);
    return invalid(ran.error().message);
  }
  if (ran.value().exited_by_signal || ran.value().exit_code != 0) {
    // The error text can quote bytes of a file name that are not valid UTF-8, so it is converted
    // before it becomes a message.
    std::string text = sanitize_utf8(ran.value().err);
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return invalid(std::move(text));
  }
  auto parsed = json::parse_value(ran.value().out);
  if (!parsed.ok()) return invalid("Invalid FFprobe response: " + parsed.error().message);
  return check_encoded_output(parsed.value(), expectation);
}

}  // namespace vexlo::media_probe
