/*
 * Describes media inputs and prepares them for FFmpeg and FFprobe child processes. An input is
 * either a plain path, handed on as text, or a held file, which reaches the child as its standard
 * input, so that the child reads the file already held and not whatever its name leads to by then.
 * For a held file, prepare_held_input_for_child runs the whole sequence: it checks that the source
 * is unchanged, hashes its start, probes its streams and merges the results into one record.
 */
#include "vexlo/media/held_media_child.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/tool_capture.h"
#include "vexlo/platform/files.h"
#include "vexlo/platform/process.h"

namespace vexlo::media {
namespace {

constexpr std::size_t kProbeOutputLimit = 4 * 1024 * 1024;

// The child's own standard input, which reopens the held file.
std::string held_input_path() { return platform::descriptor_reopen_path(0); }

const HeldMediaInput* held_of(const MediaInputRef& input) {
  auto* held = std::get_if<const HeldMediaInput*>(&input);
  return held ? *held : nullptr;
}

// FFprobe writes rates as fractions: 30000/1001 gives about 29.97, and 25 without a slash is
// divided by 1. A zero on either side, as in 0/0, or text that does not parse gives no rate, which
// also rules out dividing by zero.
std::optional<double> rate_of(const json::Value& stream, const char* key) {
  if (!stream.contains(key) || !stream[key].is_string()) return std::nullopt;
  const std::string& text = stream[key].get_ref<const std::string&>();
  const std::string_view whole(text);
  const auto slash = whole.find('/');
  const double num = parse_decimal_text(whole.substr(0, slash)).value_or(0.0);
  const double den = slash == std::string_view::npos ? 1.0 : parse_decimal_text(whole.substr(slash + 1)).value_or(0.0);
  if (den == 0.0 || num == 0.0) return std::nullopt;
  return num / den;
}

// Matches by substring, so that variants share one marker: yuva420p contains yuva, while yuv420p
// contains none of them. pal8 counts because a palette entry can carry alpha.
bool has_alpha(const std::string& pix_fmt) {
  for (const char* marker : {"yuva", "rgba", "argb", "bgra", "abgr", "gbrap", "ya8", "ya16", "pal8"})
    if (pix_fmt.find(marker) != std::string::npos) return true;
  return false;
}

// The stream part of the probe record from FFprobe's JSON.
json::Value stream_part(const json::Value& probe) {
  // The first stream of each type wins. A file with both is reported as video, but its channels
  // and sample rate still come from the audio stream.
  const json::Value* video = nullptr;
  const json::Value* audio = nullptr;
  if (probe.contains("streams") && probe["streams"].is_array())
    for (const json::Value& stream : probe["streams"]) {
      std::string type = stream.value("codec_type", "");
      if (type == "video" && !video) video = &stream;
      if (type == "audio" && !audio) audio = &stream;
    }
  json::Value out = json::Value::object();
  out["kind"] = video ? "video" : audio ? "audio" : "unknown";
  json::Value duration = nullptr;
  if (probe.contains("format") && probe["format"].contains("duration") && probe["format"]["duration"].is_string()) {
    // Seconds become whole microseconds, so 12.5 gives 12500000; a missing, negative or non-finite
    // duration stays null.
    const auto seconds = parse_decimal_text(probe["format"]["duration"].get_ref<const std::string&>());
    if (seconds && *seconds >= 0 && std::isfinite(*seconds))
      duration = static_cast<std::uint64_t>(std::llround(*seconds * 1e6));
  }
  out["durationUs"] = duration;
  out["width"] = video && video->contains("width") ? (*video)["width"] : json::Value(nullptr);
  out["height"] = video && video->contains("height") ? (*video)["height"] : json::Value(nullptr);
  // The average rate is preferred for frameRate and the other one fills in. The rate is called
  // variable only if both are known and differ: 30000/1001 against 60/1 does, 25/1 against 25/1
  // does not.
  auto avg = video ? rate_of(*video, "avg_frame_rate") : std::nullopt;
  auto real = video ? rate_of(*video, "r_frame_rate") : std::nullopt;
  out["frameRate"] = avg ? json::Value(*avg) : real ? json::Value(*real) : json::Value(nullptr);
  const json::Value* main = video ? video : audio;
  out["codec"] = main && main->contains("codec_name") ? (*main)["codec_name"] : json::Value(nullptr);
  out["variableFrameRate"] = avg && real && std::fabs(*avg - *real) > 1e-6;
  out["audioChannels"] = audio && audio->contains("channels") ? (*audio)["channels"] : json::Value(nullptr);
  json::Value rate = nullptr;
  if (audio && audio->contains("sample_rate") && (*audio)["sample_rate"].is_string())
    rate = static_cast<std::uint64_t>(std::atoll((*audio)["sample_rate"].get_ref<const std::string&>().c_str()));
  out["sampleRate"] = rate;
  out["hasAlpha"] = video && video->contains("pix_fmt") && (*video)["pix_fmt"].is_string() &&
                    has_alpha((*video)["pix_fmt"].get_ref<const std::string&>());
  return out;
}

// A probe that hangs (a stalled pipe, a damaged file) must not hold its
// caller for ever: it gets the same deadline as the editor's probes.
constexpr std::chrono::milliseconds kProbeDeadline{30'000};

Result<std::string> run_probe(const std::vector<std::string>& args, int stdin_fd) {
  VX_ASSIGN_OR_RETURN(std::string program, find_media_program("ffprobe"));
  auto ran = run_tool_capture(program, args, stdin_fd, kProbeDeadline);
  if (!ran.ok()) return make_error("MEDIA_PROBE_FAILED", "ffprobe: " + ran.error().message);
  if (ran->out.size() > kProbeOutputLimit) return make_error("MEDIA_PROBE_FAILED", "ffprobe output too large");
  if (ran->exited_by_signal || ran->exit_code != 0)
    return make_error("MEDIA_PROBE_FAILED", "ffprobe exited with status " + std::to_string(ran->exit_code));
  return std::move(ran->out);
}

}  // namespace

// Relative and empty PATH entries are passed over, so the current folder is not searched through
// them: bin::/usr/bin looks in /usr/bin only. An unset or empty PATH falls back to the two system
// folders.
Result<std::string> find_media_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // Advances before the entry is judged, so the continue below cannot loop on the same entry.
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return make_error("MEDIA_PROGRAM_MISSING", std::string(name) + " was not found");
}

// For a held input the caller must give stdin_fd to the child as descriptor 0; for a path it is
// left alone. If reopening fails, args has already grown.
Status append_ffmpeg_input_args(const MediaInputRef& input, std::vector<std::string>& args, fs::UniqueFd& stdin_fd) {
  const HeldMediaInput* held = held_of(input);
  if (!held) {
    args.insert(args.end(), {"-i", std::get<MediaInputPath>(input).path});
    return {};
  }
  // -nostdin stops FFmpeg from reading commands on the descriptor that carries the media. The
  // whitelist limits it to the file protocol, so a playlist in the input cannot make it open
  // network addresses.
  args.insert(args.end(), {"-nostdin", "-protocol_whitelist", "file", "-i", held_input_path()});
  auto reader = reopen_media_input_for_read(*held);
  if (!reader.ok()) return media_error("MEDIA_INPUT_REOPEN");
  stdin_fd = std::move(*reader);
  return {};
}

// A held file is named by the identity of its open handle, a path by its canonical form, so the
// last key tells which kind was described. modifiedNs is a quoted string because present-day
// nanosecond times exceed 2^53, above which a JSON reader using doubles loses digits. Times before
// 1970 give null.
Result<std::string> describe_media_input(const MediaInputRef& input) {
  const HeldMediaInput* held = held_of(input);
  if (held) {
    auto identity = media_file_identity(held->source.handle.get());
    if (!identity.ok()) return media_error("MEDIA_GRANT_SOURCE");
    VX_ASSIGN_OR_RETURN(auto facts, read_file_facts(held->source.handle.get()));
    std::string text = "{\"bytes\":" + std::to_string(facts.size) + ",\"modifiedNs\":" +
                       (facts.before_1970 ? std::string("null") : json::quote(nanos_text(facts.modified))) +
                       ",\"object\":" + json::quote(*identity) + "}";
    return text;
  }
  const std::string& path = std::get<MediaInputPath>(input).path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return io::from_errno(errno);
  VX_ASSIGN_OR_RETURN(std::string canonical, canonical_path(path));
  std::string modified = st.st_mtim.tv_sec < 0
                             ? std::string("null")
                             : json::quote(nanos_text(static_cast<UnixNanos>(st.st_mtim.tv_sec) * 1000000000u +
                                                      static_cast<UnixNanos>(st.st_mtim.tv_nsec)));
  return "{\"bytes\":" + std::to_string(st.st_size) + ",\"modifiedNs\":" + modified +
         ",\"path\":" + json::quote(path_text(canonical)) + "}";
}

// Hashes the start of the file followed by its full length, so files that share a beginning but
// differ in length get different results. A change beyond the prefix that keeps the length does
// not show.
Result<std::string> partial_media_fingerprint(int fd, std::uint64_t length) {
  const std::uint64_t prefix = std::min(length, kPartialFingerprintPrefix);
  std::string bytes(static_cast<std::size_t>(prefix), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io::from_errno(errno);
    // End of file before the prefix is full means that the file is shorter than the length the
    // caller gave.
    if (n == 0) return io::other("failed to fill whole buffer");
    got += static_cast<std::size_t>(n);
  }
  Hasher hasher(DigestKind::Sha256);
  hasher.update(bytes);
  unsigned char le[8];
  // A fixed little-endian order keeps the digest independent of the machine: length 258 gives the
  // bytes 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(length >> (8 * i));
  hasher.update(le, sizeof le);
  return hasher.finish_hex();
}

Result<json::Value> probe_media_streams(const MediaInputRef& input) {
  std::vector<std::string> args = {"-v", "error", "-show_entries",
                                   "stream=codec_type,codec_name,width,height,avg_frame_rate,r_frame_rate,channels,"
                                   "sample_rate,pix_fmt:format=duration",
                                   "-of", "json"};
  // Lives to the end of the function, since the child reads through it while run_probe runs. With
  // a path it stays invalid and -1 is passed instead.
  fs::UniqueFd reader;
  if (const HeldMediaInput* held = held_of(input)) {
    args.insert(args.end(), {"-protocol_whitelist", "file", "-i", held_input_path()});
    auto reopened = reopen_media_input_for_read(*held);
    if (!reopened.ok()) return media_error("MEDIA_INPUT_REOPEN");
    reader = std::move(*reopened);
  } else {
    args.push_back(std::get<MediaInputPath>(input).path);
  }
  VX_ASSIGN_OR_RETURN(std::string text, run_probe(args, reader.valid() ? reader.get() : -1));
  auto probe = json::parse_value(text);
  if (!probe.ok()) return make_error("MEDIA_PROBE_FAILED", "ffprobe output is not JSON");
  return stream_part(*probe);
}

Result<json::Value> prepare_held_input_for_child(const HeldMediaInput& input) {
  VX_TRY(check_media_source_unchanged(input));
  std::string fingerprint;
  {
    // Closed at the end of this block; probe_media_streams reopens the input for itself.
    auto reader = reopen_media_input_for_read(input);
    if (!reader.ok()) return media_error("MEDIA_INPUT_REOPEN");
    VX_ASSIGN_OR_RETURN(fingerprint, partial_media_fingerprint(reader->get(), input.source.size));
  }
  VX_ASSIGN_OR_RETURN(json::Value streams, probe_media_streams(&input));
  // Size and time come from the facts stored in input, not from a new look at the file. The
  // division drops part-milliseconds: 1500999999 ns gives 1500.
  json::Value probe = {{"path", path_text(input.source.path)},
                       {"byteLength", input.source.size},
                       {"modifiedTimeMs", static_cast<std::uint64_t>(input.source.modified / 1000000u)},
                       {"partialSha256", fingerprint},
                       {"offline", false}};
  // The keys of stream_part differ from the five above, so nothing is overwritten; a new key must
  // keep it so.
  for (auto& [key, value] : streams.items()) probe[key] = value;
  return probe;
}

}  // namespace vexlo::media
