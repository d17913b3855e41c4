/*
 * Finds recordings left under a .partial.mp4 name and renames a chosen one, with the audio files
 * beside it, to a .recovered.mp4 name. The listing gives each video's path, its size with the
 * audio included and its modification time, which recoverable_sessions_json turns into JSON.
 * recover_video_session takes a path as plain text, so it checks it against the folder and the
 * suffix before anything is renamed. If an audio file cannot be renamed, it tries to undo the
 * renames already made.
 */
#include "vexlo/recording/recovery.h"

#include <sys/stat.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "vexlo/core/file_at.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/core/text.h"

namespace vexlo::recording {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kPartialSuffix = ".partial.mp4";
// The audio files a recording may leave beside its video, by the part that
// replaces "mp4" in the video's name.
constexpr std::string_view kAudioExtensions[] = {"m4a", "system.m4a", "microphone.m4a"};

Error recovery_error(std::string message) { return make_error(kRecoveryError, std::move(message)); }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Only measures: with no destination buffer ICU reports a buffer overflow for well-formed text, so
// that status means valid here, while malformed bytes give another error.
bool is_valid_utf8(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

std::string with_extension(std::string_view video_name, std::string_view extension) {
  return std::string(video_name.substr(0, video_name.size() - 3)) + std::string(extension);
}

}  // namespace

Result<std::vector<RecoverableVideoSession>> list_recoverable_video_sessions(const stdfs::path& directory) {
  std::vector<RecoverableVideoSession> out;
  std::error_code ec;
  // A folder that is missing, or is no folder, gives an empty list and no error.
  if (!stdfs::is_directory(directory, ec)) return out;
  stdfs::directory_iterator it(directory, ec);
  if (ec) return recovery_error(ec.message());
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return recovery_error(ec.message());
    const std::string name = it->path().filename().string();
    if (name.size() <= 11 || !ends_with(name, kPartialSuffix) || !is_valid_utf8(name)) continue;
    struct stat st{};
    // A file that vanished since the folder was read is passed over, as is anything but a regular
    // file.
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    RecoverableVideoSession s;
    s.path = it->path().string();
    s.sizeBytes = static_cast<std::uint64_t>(st.st_size);
    for (auto extension : kAudioExtensions) {
      struct stat audio{};
      if (::stat((directory / with_extension(name, extension)).c_str(), &audio) == 0 && S_ISREG(audio.st_mode)) {
        const auto add = static_cast<std::uint64_t>(audio.st_size);
        s.sizeBytes = s.sizeBytes > UINT64_MAX - add ? UINT64_MAX : s.sizeBytes + add;
      }
    }
    // Whole milliseconds: 12 s and 345,678,901 ns give 12,345. A time before 1970 becomes 0 in the
    // unsigned field.
    const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    s.modifiedUnixMs = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.modifiedUnixMs > b.modifiedUnixMs; });
  return out;
}

std::string recoverable_sessions_json(const std::vector<RecoverableVideoSession>& sessions) {
  json::Writer w;
  w.begin_array();
  for (const auto& s : sessions)
    w.begin_object().member("path", s.path).member("sizeBytes", s.sizeBytes).member("modifiedUnixMs", s.modifiedUnixMs).end_object();
  w.end_array();
  return w.take();
}

Result<std::string> recover_video_session(const stdfs::path& directory, const std::string& path) {
  std::error_code ec;
  const stdfs::path folder = stdfs::canonical(directory, ec);
  if (ec) return recovery_error(ec.message());
  // The folder and the name are asked on the path's link-free form as far
  // as it exists, before whether the file itself does: a path the listing
  // could not have given answers the one refusal, missing or not.
  const stdfs::path named = path.empty() ? stdfs::path() : stdfs::weakly_canonical(path, ec);
  // Compares whole path components, so with the folder /v/rec the path /v/recent/a does not match.
  // The folder's components must all be used up for the path to lie inside it.
  const auto [inside, _] = std::mismatch(folder.begin(), folder.end(), named.begin(), named.end());
  const std::string file = named.filename().string();
  if (ec || !named.is_absolute() || inside != folder.end() || !is_valid_utf8(file) ||
      !ends_with(file, kPartialSuffix))
    return recovery_error("recoverable video is outside the configured video directory");
  const stdfs::path video = stdfs::canonical(named, ec);
  if (ec) return recovery_error(ec.message());
  // The suffix is stripped as often as it repeats: a.partial.mp4.partial.mp4 becomes a, and the
  // target a.recovered.mp4.
  std::string base = file;
  while (ends_with(base, kPartialSuffix)) base.resize(base.size() - kPartialSuffix.size());
  // ".partial.mp4" alone names no recording: its recovered name would be a
  // hidden ".recovered.mp4" that the next one of its kind overwrites.
  if (base.empty()) return recovery_error("recoverable video has no valid file name");
  const std::string target = base + ".recovered.mp4";
  VX_ASSIGN_OR_RETURN(auto dir, fs::open_dir(video.parent_path()));
  // An early answer only; the publish below reports an existing target too, in case one appears in
  // between.
  if (fs::stat_at(dir.get(), target).ok()) return recovery_error("the recovered video already exists");
  if (Status s = fs::publish_no_replace_at(dir.get(), file, dir.get(), target); !s.ok()) {
    if (s.error().code == io::kAlreadyExists) return recovery_error("the recovered video already exists");
    return recovery_error("recover video: " + s.error().message);
  }
  // Kept in the order done, so a failure can walk it backwards and put the video and the earlier
  // audio files back under their old names.
  std::vector<std::pair<std::string, std::string>> renamed{{file, target}};
  for (auto extension : kAudioExtensions) {
    const std::string from = with_extension(file, extension);
    if (!fs::stat_at(dir.get(), from).ok()) continue;
    const std::string to = with_extension(target, extension);
    if (Status s = fs::publish_no_replace_at(dir.get(), from, dir.get(), to); !s.ok()) {
      for (auto it = renamed.rbegin(); it != renamed.rend(); ++it)
        (void)fs::publish_no_replace_at(dir.get(), it->second, dir.get(), it->first);
      return recovery_error("recover separate audio: " + s.error().message);
    }
    renamed.emplace_back(from, to);
  }
  return (video.parent_path() / target).string();
}

}  // namespace vexlo::recording
