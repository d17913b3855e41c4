/*
 * Adds a second FFprobe run to the asset probe, over the packets near the promised end.
 * probe_import_asset decides whether the tail is read, check_media_tail runs the tool and
 * judge_media_tail weighs its output. An error from that path strips the stream facts and is not
 * itself passed to the caller.
 */
#include "vexlo/media_probe/import_probe.h"

#include <cstdio>

#include "vexlo/media/tool_capture.h"
#include "vexlo/media_probe/media_tools.h"

namespace vexlo::media_probe {

namespace {

std::string first_line(std::string_view text) {
  const auto end = text.find('\n');
  return std::string(text.substr(0, end));
}

// "12.345" seconds for FFprobe's read interval.
std::string seconds_text(std::uint64_t us) {
  char buf[32];
  // Whole numbers keep the microseconds exact; without the padding 5,000,042 would read as 5.42
  // and not 5.000042.
  std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(us / 1'000'000),
                static_cast<unsigned long long>(us % 1'000'000));
  return buf;
}

}  // namespace

Result<bool> judge_media_tail(std::string_view packets_csv, std::string_view errors) {
  if (errors.find_first_not_of(" \t\r\n") != std::string_view::npos)
    return make_error("MEDIA_TRUNCATED", first_line(errors.substr(errors.find_first_not_of(" \t\r\n"))));
  if (packets_csv.find("packet") == std::string_view::npos)
    return make_error("MEDIA_TRUNCATED", "no packet could be read near the end of the file");
  return true;
}

Result<bool> check_media_tail(const std::string& path, std::uint64_t duration_us) {
  VX_ASSIGN_OR_RETURN(auto program, locate_media_tool(kFfprobe));
  // A 10 s file is read from 7.000000. One of 3 s or less starts at 0, since the unsigned
  // subtraction would wrap. The "%" with nothing after it means up to the end.
  const std::uint64_t from = duration_us > kImportTailUs ? duration_us - kImportTailUs : 0;
  const std::vector<std::string> args = {"-v",         "error", "-read_intervals", seconds_text(from) + "%",
                                         "-show_entries", "packet=pos,size", "-of", "csv", path};
  VX_ASSIGN_OR_RETURN(auto ran, media::run_tool_capture(program, args, -1, kStreamProbeDeadline));
  if (ran.exited_by_signal || ran.exit_code != 0)
    return make_error("MEDIA_TRUNCATED", "ffprobe exited with status " + std::to_string(ran.exit_code));
  return judge_media_tail(ran.out, ran.err);
}

NleAssetProbe probe_import_asset(const std::string& path) {
  NleAssetProbe probe = probe_media_asset(path);
  const StreamFacts& s = probe.streams;
  if (probe.offline || s.kind == "image" || !s.duration_us) return probe;
  if (check_media_tail(path, *s.duration_us).ok()) return probe;
  // `s` refers to probe.streams, so the kind is copied out before the assignment overwrites it.
  // The file facts stay.
  StreamFacts degraded;
  degraded.kind = s.kind;
  probe.streams = degraded;
  return probe;
}

}  // namespace vexlo::media_probe
