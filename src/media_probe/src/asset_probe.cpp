/*
 * Turns a media file on disk into one record: size, time stamp and fingerprint from the file
 * itself, and stream facts from an FFprobe run, written out as JSON. probe_media_asset reads the
 * file facts first and stops with an offline record when that fails; otherwise run_stream_probe
 * starts FFprobe, parses its JSON and hands it to stream_facts_from_probe, which needs no process
 * or file. A failed FFprobe run does not fail the record: probe_media_streams then falls back to
 * the kind guessed from the extension.
 */
#include "vexlo/media_probe/asset_probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media_probe/display_size.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/core/json_members.h"
#include "vexlo/media/tool_capture.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace vexlo::media_probe {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}


std::optional<double> parse_f64(std::string_view s) { return parse_float_text(s); }

using json_members::member;

std::string text_of(const json::Value& v, const char* key) {
  const json::Value* m = member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// The value of a fraction such as "30000/1001" (about 29.97), used for comparing two rates.
// FFprobe writes "0/0" for an unknown rate; asking for both sides above zero turns that into no
// value and keeps the division defined.
std::optional<double> rate_quotient(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto n = parse_f64(std::string_view(text).substr(0, slash));
  auto d = parse_f64(std::string_view(text).substr(slash + 1));
  if (!n || !d || *n <= 0 || *d <= 0) return std::nullopt;
  return *n / *d;
}

// Two signs of transparency are accepted. VP8 and VP9 in WebM carry alpha apart from the main
// picture, so the pixel format can read yuv420p while the alpha_mode tag says 1; otherwise the
// pixel format's name shows it.
bool alpha_of(const json::Value& v) {
  if (const json::Value* tags = member(v, "tags"); tags && tags->is_object())
    for (auto it = tags->begin(); it != tags->end(); ++it)
      if (lower(it.key()) == "alpha_mode" && it.value().is_string()) {
        std::string s = it.value().get<std::string>();
        s.erase(0, s.find_first_not_of(" \t\r\n"));
        s.erase(s.find_last_not_of(" \t\r\n") + 1);
        if (s == "1") return true;
      }
  const std::string pix = lower(text_of(v, "pix_fmt"));
  for (const char* prefix : {"yuva", "gbrap", "ya8", "ya16", "rgba", "bgra", "argb", "abgr"})
    if (pix.rfind(prefix, 0) == 0) return true;
  return false;
}

// The fields read here and in display_size_from_ffprobe_stream. A new fact needs its field added
// to this list, or FFprobe leaves it out and the reader takes it as missing.
const char* kProbeEntries =
    "stream=codec_type,codec_name,pix_fmt,width,height,sample_aspect_ratio,r_frame_rate,avg_frame_rate,channels,"
    "sample_rate:stream_side_data=rotation:stream_tags=rotate,alpha_mode:format=duration";

void optional_u32(json::Writer& w, std::string_view key, const std::optional<std::uint32_t>& v) {
  w.key(key);
  if (v) w.unsigned_integer(*v);
  else w.null();
}

}  // namespace

// What follows the last dot of the last path component decides. "a.b/clip" has no dot in its name
// and ".png" starts with its dot, so both give "video", as does an unknown extension.
std::string extension_kind(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "video";
  const std::string ext = lower(name.substr(dot + 1));
  for (const char* e : {"jpeg", "webp", "png", "jpg", "bmp"})
    if (ext == e) return "image";
  for (const char* e : {"flac", "wav", "mp3", "m4a", "aac", "ogg"})
    if (ext == e) return "audio";
  return "video";
}

Result<MediaFileFacts> inspect_media_source_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return make_error("MEDIA_ASSET_OFFLINE", std::string(kAssetOfflineText));
  MediaFileFacts facts;
  facts.byte_length = static_cast<std::uint64_t>(st.st_size);
  // A time before 1970 would wrap in the unsigned field, so it is left at its default. 5 s and
  // 250,000,000 ns give 5250 ms.
  if (st.st_mtim.tv_sec >= 0)
    facts.modified_time_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                             static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return make_error("MEDIA_ASSET_READ", std::strerror(errno));
  VX_ASSIGN_OR_RETURN(auto digest, media::partial_media_fingerprint(fd.get(), facts.byte_length));
  facts.partial_sha256 = std::move(digest);
  return facts;
}

StreamFacts stream_facts_from_probe(std::string_view path, const json::Value& probe) {
  StreamFacts facts;
  const std::string ext_kind = extension_kind(path);
  const json::Value* video = nullptr;
  const json::Value* audio = nullptr;
  if (const json::Value* streams = member(probe, "streams"); streams && streams->is_array())
    for (const auto& s : *streams) {
      const std::string type = text_of(s, "codec_type");
      if (type == "video" && !video) video = &s;
      if (type == "audio" && !audio) audio = &s;
    }
  // An image extension outranks the streams, because FFprobe reports a still picture as a video
  // stream. Otherwise the streams outrank the extension: an .mp4 that holds sound alone becomes
  // "audio".
  facts.kind = ext_kind == "image" ? "image" : video ? "video" : audio ? "audio" : ext_kind;
  if (const json::Value* format = member(probe, "format")) {
    if (auto d = parse_f64(text_of(*format, "duration")); d && std::isfinite(*d) && *d > 0) {
      // "12.5" becomes 12,500,000. The bound is 2^64, the first double too large for the field;
      // converting it would be undefined, so the value saturates.
      const double us = std::round(*d * 1e6);
      facts.duration_us = us >= 1.8446744073709552e19 ? std::numeric_limits<std::uint64_t>::max()
                                                      : static_cast<std::uint64_t>(us);
    }
  }
  if (video) {
    const std::string r = text_of(*video, "r_frame_rate");
    if (const auto slash = r.find('/'); slash != std::string::npos) {
      auto n = parse_plus_decimal_u32(std::string_view(r).substr(0, slash));
      auto d = parse_plus_decimal_u32(std::string_view(r).substr(slash + 1));
      if (n && d && *n > 0 && *d > 0) facts.frame_rate = FrameRate{*n, *d};
    }
    auto real = rate_quotient(r);
    auto avg = rate_quotient(text_of(*video, "avg_frame_rate"));
    // A gap above 0.1 % of the larger rate counts as variable: 30 against 29.98 differs by 0.02,
    // under the limit of 0.03, while 30 against 25 is over it. With either rate unknown the flag
    // keeps its default.
    if (real && avg) facts.variable_frame_rate = std::fabs(*real - *avg) > std::max(*real, *avg) * 0.001;
    const DisplaySize shown = display_size_from_ffprobe_stream(*video);
    facts.width = shown.width;
    facts.height = shown.height;
    if (const json::Value* c = member(*video, "codec_name"); c && c->is_string()) facts.codec = c->get<std::string>();
    facts.has_alpha = alpha_of(*video);
  }
  if (audio) {
    // FFprobe writes channels as a JSON number but sample_rate as a string, hence the two ways of
    // reading.
    if (const json::Value* ch = member(*audio, "channels"); ch && ch->is_number_unsigned() &&
                                                           ch->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
      facts.audio_channels = static_cast<std::uint32_t>(ch->get<std::uint64_t>());
    facts.sample_rate = parse_plus_decimal_u32(text_of(*audio, "sample_rate"));
  }
  return facts;
}

// `path` supplies just the extension for the kind; what FFprobe reads comes from `source`, which
// may be an input that is already open.
Result<StreamFacts> run_stream_probe(const std::string& path, const media::MediaInputRef& source) {
  VX_ASSIGN_OR_RETURN(auto program, locate_media_tool(kFfprobe));
  std::vector<std::string> args = {"-v", "error", "-show_entries", kProbeEntries, "-of", "json"};
  fs::UniqueFd stdin_fd;
  if (const auto* plain = std::get_if<media::MediaInputPath>(&source)) {
    args.push_back(plain->path);
  } else {
    // A held input is read through the child's standard input, never by name.
    VX_TRY(media::append_ffmpeg_input_args(source, args, stdin_fd));
    // -nostdin is an option of ffmpeg that ffprobe does not have, so it is taken out of the shared
    // arguments.
    args.erase(std::remove(args.begin(), args.end(), std::string("-nostdin")), args.end());
  }
  VX_ASSIGN_OR_RETURN(
      auto ran, media::run_tool_capture(program, args, stdin_fd.valid() ? stdin_fd.get() : -1, kStreamProbeDeadline));
  if (ran.exited_by_signal || ran.exit_code != 0)
    return make_error("MEDIA_PROBE_FAILED", "ffprobe exited with status " + std::to_string(ran.exit_code));
  VX_ASSIGN_OR_RETURN(auto parsed, json::parse_value(ran.out));
  return stream_facts_from_probe(path, parsed);
}

StreamFacts probe_media_streams(const std::string& path, const media::MediaInputRef& source) {
  auto facts = run_stream_probe(path, source);
  if (facts.ok()) return std::move(facts).value();
  StreamFacts degraded;
  degraded.kind = extension_kind(path);
  return degraded;
}

// Gives 1, 0 or, when the probe failed, kAlphaUnknown, so that a failure is not mistaken for an
// opaque picture.
std::uint8_t probe_alpha(const std::string& path) {
  auto facts = run_stream_probe(path, media::MediaInputPath{path});
  if (!facts.ok()) return kAlphaUnknown;
  return facts.value().has_alpha ? 1 : 0;
}

NleAssetProbe offline_asset_probe(const std::string& path) {
  NleAssetProbe probe;
  probe.path = path;
  probe.file.partial_sha256 = std::string(64, '0');
  probe.offline = true;
  return probe;
}

// A failed open or fingerprint gives the offline record just as a missing file does, and FFprobe
// is then not started.
NleAssetProbe probe_media_asset(const std::string& path) {
  auto facts = inspect_media_source_file(path);
  if (!facts.ok()) return offline_asset_probe(path);
  NleAssetProbe probe;
  probe.path = path;
  probe.file = std::move(facts).value();
  probe.streams = probe_media_streams(path, media::MediaInputPath{path});
  return probe;
}

// Each key is written whatever was found, with null for an absent optional, so a reader can tell
// unknown from zero.
void write_asset_probe(json::Writer& w, const NleAssetProbe& p) {
  const StreamFacts& s = p.streams;
  w.begin_object();
  w.member("path", p.path);
  w.key("byteLength").unsigned_integer(p.file.byte_length);
  w.key("modifiedTimeMs").unsigned_integer(p.file.modified_time_ms);
  w.member("partialSha256", p.file.partial_sha256);
  w.member("offline", p.offline);
  w.member("kind", s.kind);
  w.key("durationUs");
  if (s.duration_us) w.unsigned_integer(*s.duration_us);
  else w.null();
  optional_u32(w, "width", s.width);
  optional_u32(w, "height", s.height);
  w.key("frameRate");
  if (s.frame_rate) {
    w.begin_object();
    w.key("numerator").unsigned_integer(s.frame_rate->numerator);
    w.key("denominator").unsigned_integer(s.frame_rate->denominator);
    w.end_object();
  } else {
    w.null();
  }
  w.key("codec");
  if (s.codec) w.string(*s.codec);
  else w.null();
  w.member("variableFrameRate", s.variable_frame_rate);
  optional_u32(w, "audioChannels", s.audio_channels);
  optional_u32(w, "sampleRate", s.sample_rate);
  w.member("hasAlpha", s.has_alpha);
  w.end_object();
}

std::string serialize_asset_probe(const NleAssetProbe& probe) {
  json::Writer w;
  write_asset_probe(w, probe);
  return w.take();
}

}  // namespace vexlo::media_probe
