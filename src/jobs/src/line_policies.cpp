/*
 * Interprets the lines that media tools print, turning encoder times, percentages and silence
 * marks into progress and ranges, and repairs text that is not valid UTF-8. A handler returns
 * false when it has used up the line; on true, the media runner adds the line to the error text it
 * keeps. SilencePolicy hands lines without silence marks on to its progress policy.
 */
#include <charconv>
#include <cmath>

#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/media_runner.h"

namespace vexlo::jobs {

namespace {

constexpr std::string_view kOutTime = "out_time_us=";
constexpr std::string_view kWorkerStage = "worker_stage=";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<double> read_decimal(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be the number: "12.5" is read, while "12.5x", "+3" and an empty text are
  // refused. "inf" and "nan" do parse, which is why seconds_after tests for a finite value.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The first word after the marker, as seconds, in microseconds.
std::optional<std::uint64_t> seconds_after(std::string_view line, std::string_view marker) {
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim(line.substr(at + marker.size()));
  rest = rest.substr(0, rest.find_first_of(" \t"));
  auto v = read_decimal(rest);
  // The upper bound keeps the product below within the range llround can return; 1.5 seconds
  // becomes 1500000.
  if (!v || !std::isfinite(*v) || *v < 0 || *v > 9007199254.0) return std::nullopt;
  return static_cast<std::uint64_t>(std::llround(*v * 1e6));
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

bool EncoderProgressPolicy::handle(std::string_view line) {
  if (starts_with(line, kWorkerStage)) return false;
  if (line.size() >= kOutTime.size() && starts_with(line, kOutTime)) {
    if (auto x = read_decimal(line.substr(kOutTime.size()))) {
      // With a duration of 2000000, a time of 2500000 is reported as 2000000 and a negative one as
      // 0.
      const double completed = std::min(static_cast<double>(duration_us_), std::max(0.0, *x));
      update_nle_job_progress(app_, job_, kPhaseRunning, completed, std::nullopt);
      return false;
    }
  }
  return true;
}

bool PercentProgressPolicy::handle(std::string_view line) {
  if (starts_with(line, kWorkerStage)) return false;
  const auto at = line.find("progress =");
  if (at != std::string_view::npos) {
    // Skips the 10 characters of the marker, so "progress = 42.5 %" yields 42.5.
    std::string_view rest = trim(line.substr(at + 10));
    if (!rest.empty() && rest.back() == '%') {
      auto v = read_decimal(trim(rest.substr(0, rest.size() - 1)));
      if (v && *v >= 0 && *v <= 100) {
        on_percent_(*v);
        return false;
      }
    }
  }
  return true;
}

bool SilencePolicy::handle(std::string_view line) {
  // The start waits here for its end, which may come many lines later; a second start replaces the
  // first.
  if (auto start = seconds_after(line, "silence_start:")) scan_.pending_start_us = std::min(*start, duration_us_);
  if (line.find("silence_end:") != std::string_view::npos) {
    if (auto end = seconds_after(line, "silence_end:")) {
      if (auto start = std::exchange(scan_.pending_start_us, std::nullopt)) {
        // In a file of 8 seconds, a silence from 1.5 to 9 is stored as 1500000 to 8000000. One
        // that starts at the very end would be empty and is dropped.
        const std::uint64_t clamped = std::min(*end, duration_us_);
        if (*start < clamped) scan_.ranges.emplace_back(*start, clamped);
      }
    }
  }
  // Silence lines are used up even when their number could not be read.
  if (line.find("silence_") != std::string_view::npos) return false;
  return progress_.handle(line);
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000;
    bool ok = len != 0 && i + len <= s.size();
    std::uint32_t cp = len == 1 ? c : (len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07);
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and
    // values past the Unicode range are refused too.
    if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a good character after a broken one survives: C3 41 becomes
      // the replacement character and "A".
      ++i;
    }
  }
  return out;
}

}  // namespace vexlo::jobs
