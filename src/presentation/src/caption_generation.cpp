// Caption generation for a presentation recording. The temporary WAV file
// lives in the shared temporary folder under a name others can guess, so it
// is created here first, exclusively and readable by this user only; FFmpeg
// then fills that file (its "-y" overwrites only our own empty file), and
// the file is removed whatever happens next, as long as the name still
// refers to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/io_error.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_types.h"
#include "vexlo/presentation/caption_generation.h"

namespace vexlo::presentation {
namespace {

namespace stdfs = std::filesystem;

// Another run of this process may have taken a name in the same
// nanosecond; a few fresh names settle it.
constexpr int kWavNameAttempts = 8;

bool names_regular_file(const stdfs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_caption_language(const std::string& language) {
  return language == "auto" || language == "ru" || language == "uk" || language == "en";
}

std::string text_of(const stdfs::path& path) { return media::path_text(path.native()); }

long long unix_nanos_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<long long>(ns);
}

// The WAV file, held open from its creation so its name can be checked
// before it is used or removed.
class TemporaryWav {
 public:
  static Result<TemporaryWav> create() {
    std::error_code ec;
    const stdfs::path dir = stdfs::temp_directory_path(ec);
    if (ec) return io::from_errno(ec.value());
    int last = EEXIST;
    for (int attempt = 0; attempt < kWavNameAttempts; ++attempt) {
      stdfs::path path =
          dir / ("vexlo-captions-" + std::to_string(::getpid()) + "-" + std::to_string(unix_nanos_now()) + ".wav");
      fs::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd.valid()) return TemporaryWav(std::move(path), std::move(fd));
      last = errno;
      if (last != EEXIST) break;
    }
    return io::from_errno(last);
  }

  TemporaryWav(TemporaryWav&&) = default;
  TemporaryWav& operator=(TemporaryWav&&) = delete;
  ~TemporaryWav() { remove(); }

  const stdfs::path& path() const { return path_; }

  // True while the name refers to the file created here.
  bool still_ours() const {
    if (!fd_.valid()) return false;
    struct stat named {}, held {};
    return ::lstat(path_.c_str(), &named) == 0 && ::fstat(fd_.get(), &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
  }

  // Failures are ignored: the file is only ever ours to remove.
  void remove() {
    if (still_ours()) (void)::unlink(path_.c_str());
    fd_ = fs::UniqueFd();
  }

 private:
  TemporaryWav(stdfs::path path, fs::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  stdfs::path path_;
  fs::UniqueFd fd_;
};

Error refused(std::string text) { return io::other(std::move(text)); }

}  // namespace

stdfs::path caption_srt_path(const stdfs::path& video) {
  stdfs::path out = video;
  return out.replace_extension("captions.srt");
}

Result<std::string> generate_presentation_captions_blocking_step(const CaptionToolPlaces& places,
                                                                 const std::string& video_path,
                                                                 const std::optional<std::string>& audio_path,
                                                                 const std::string& model_path,
                                                                 const std::string& language) {
  // Absolute paths, so FFmpeg never reads a relative name as a protocol.
  std::error_code ec;
  const stdfs::path video = stdfs::absolute(video_path, ec);
  const stdfs::path source = stdfs::absolute(audio_path.value_or(video_path), ec);
  const stdfs::path model = stdfs::absolute(model_path, ec);
  if (video_path.empty() || model_path.empty() || !names_regular_file(source) || !names_regular_file(video) ||
      !names_regular_file(model))
    return refused(kCaptionInputsMissing);
  if (!is_caption_language(language)) return refused(kCaptionLanguageUnsupported);

  stdfs::path base = video;
  base.replace_extension("captions");
  const stdfs::path srt = caption_srt_path(video);

  auto wav = TemporaryWav::create();
  if (!wav.ok()) return refused(kCaptionAudioPrefix + wav.error().message);
  const std::string wav_text = text_of(wav->path());
  Status extracted = run_local_caption_tool(places, "ffmpeg",
                                            {"-y", "-v", "error", "-i", text_of(source), "-vn", "-ac", "1", "-ar",
                                             "16000", "-c:a", "pcm_s16le", wav_text});
  if (!extracted.ok()) return refused(kCaptionAudioPrefix + extracted.error().message);
  if (!wav->still_ours()) return refused(std::string(kCaptionAudioPrefix) + "the temporary audio file was replaced");

  Status recognised = run_local_caption_tool(
      places, "whisper-cli",
      {"-m", text_of(model), "-f", wav_text, "-osrt", "-of", text_of(base), "-l", language, "-np"});
  wav->remove();
  if (!recognised.ok()) return refused(kCaptionWhisperPrefix + recognised.error().message);
  if (!names_regular_file(srt)) return refused(kCaptionNoSrt);
  return text_of(srt);
}

}  // namespace vexlo::presentation
