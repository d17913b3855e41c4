#include "vexlo/media/light_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "vexlo/core/unique_fd.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/platform/files.h"

namespace vexlo::media {
namespace {

constexpr std::string_view kLightFolderPrefix = "vexlo-scrub-";

// The copy's pictures at most 540 lines. A copy with alpha is of a ProRes
// 4444 file, whose pictures are 4:4:4 YUV: they are made small while still
// YUV and only then turned into the RLE codec's ARGB, a quarter as many
// pixels through the costly conversion: a 3-second 1080p master's copy took
// a third less processor time than resized and converted in one step,
// its pictures 75 dB from those.
std::string_view light_filter(LightPictures pictures) {
  return pictures == LightPictures::WithAlpha ? "scale=-2:min(540\\,ih),format=yuva444p10le,scale,format=argb"
                                              : "scale=-2:min(540\\,ih)";
}

}  // namespace

void remove_orphaned_light_folders(const std::filesystem::path& base) {
  remove_orphaned_process_folders(base, kLightFolderPrefix);
}

Result<std::filesystem::path> make_light_folder() {
  auto made = make_process_folder(kLightFolderPrefix);
  if (!made.ok()) return make_error("LIGHT_COPY_FOLDER", "the light-copy folder was not made: " + made.error().message);
  return made;
}

Result<runtime::MediaChild> start_light_copy(const std::string& input, const std::filesystem::path& output,
                                             std::optional<int> stdin_fd, LightPictures pictures) {
  VX_ASSIGN_OR_RETURN(std::string program, find_media_program("ffmpeg"));
  runtime::MediaCommand command;
  command.program = std::move(program);
  // No reordered pictures (nothing to hold back) and passthrough timing:
  // every picture keeps its time, so a time means the same picture in both.
  command.arguments = {"-nostdin", "-v", "quiet", "-nostats", "-protocol_whitelist", "file", "-i",
                       stdin_fd ? platform::descriptor_reopen_path(0) : input,
                       "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", std::string(light_filter(pictures))};
  const std::vector<std::string> coding =
      pictures == LightPictures::WithAlpha
          ? std::vector<std::string>{"-c:v", "qtrle", "-g", "10", "-pix_fmt", "argb", "-fps_mode", "passthrough",
                                     "-video_track_timescale", "90000", "-threads", "2", "-f", "mov"}
          : std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-bf", "0", "-pix_fmt",
                                     "yuv420p", "-fps_mode", "passthrough", "-video_track_timescale", "90000",
                                     "-threads", "2", "-f", "mp4"};
  command.arguments.insert(command.arguments.end(), coding.begin(), coding.end());
  command.arguments.insert(command.arguments.end(), {"-y", output.string()});
  // The user is scrubbing now: not behind every other program.
  command.below_normal_priority = false;
  if (stdin_fd) return runtime::spawn_media_process(command, *stdin_fd);
  return runtime::spawn_media_process_default(command);
}

LightCopies::~LightCopies() {
  // Each maker ends before its file and the folder go.
  copies_.clear();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

void LightCopies::look_in(Copy& copy) {
  auto status = runtime::poll_media_job(*copy.maker);
  if (status.ok() && !status->exited) return;
  const bool made = status.ok() && status->exit_code == 0;
  copy.maker.reset();
  std::error_code ec;
  copy.whole = made && std::filesystem::is_regular_file(copy.output, ec) && std::filesystem::file_size(copy.output, ec) > 0;
  copy.failed = !copy.whole;
}

std::optional<std::string> LightCopies::copy_of(const std::string& path, LightPictures pictures) {
  // The copy is made of the very file identified here, through its descriptor:
  // a name replaced meanwhile is never copied in its place. Not blocking: a
  // name that turned into a pipe is refused below instead of holding the
  // asker until someone writes to it.
  const fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  return copy_of_file(fd.get(), pictures);
}

std::optional<std::string> LightCopies::copy_of_file(int fd, LightPictures pictures) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const Key key{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec, pictures};
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  for (auto& [file, copy] : copies_)
    if (copy.maker) look_in(copy);
  if (auto found = copies_.find(key); found != copies_.end()) {
    found->second.asked = now;
    if (found->second.whole) return found->second.output.string();
    if (found->second.maker || found->second.failed) return std::nullopt;
  }
  if (!busy_elsewhere(key, now)) start(key, fd);
  return std::nullopt;
}

// Whether another file's copy is under way and still asked for (another
// layer of the same picture); one nobody asked for in two seconds is ended
// and forgotten, to be made again when its file is asked for again.
bool LightCopies::busy_elsewhere(const Key& key, std::chrono::steady_clock::time_point now) {
  bool busy = false;
  for (auto it = copies_.begin(); it != copies_.end();) {
    Copy& other = it->second;
    if (it->first == key || !other.maker || now - other.asked < std::chrono::seconds(2)) {
      busy = busy || (it->first != key && other.maker.has_value());
      ++it;
      continue;
    }
    other.maker.reset();
    std::error_code ec;
    std::filesystem::remove(other.output, ec);
    it = copies_.erase(it);
  }
  return busy;
}

void LightCopies::start(const Key& key, int fd) {
  Copy& copy = copies_[key];
  copy.failed = true;  // until its maker runs
  copy.asked = std::chrono::steady_clock::now();
  if (folder_.empty()) {
    auto folder = make_light_folder();
    if (!folder.ok()) return;
    folder_ = std::move(folder).value();
  }
  copy.output = folder_ / ("light-" + std::to_string(++made_) +
                           (key.pictures == LightPictures::WithAlpha ? ".mov" : ".mp4"));
  auto maker = start_light_copy({}, copy.output, fd, key.pictures);
  if (!maker.ok()) return;
  copy.maker = std::move(maker).value();
  copy.failed = false;
}

}  // namespace vexlo::media
