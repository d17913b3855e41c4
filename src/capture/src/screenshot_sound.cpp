/*
 * Checks a chosen screenshot sound on the calling thread, then hands it to one long-lived player
 * thread, so a capture does not wait for playback. A request passes from play_screenshot_feedback
 * through Player's bounded queue to play_screenshot_sound, which reads the WAV file, scales its
 * samples to the volume in memory and plays the result. Bad names and missing files come back as
 * errors; failures after queuing have no caller left and go to the diagnostics line.
 * end_screenshot_sounds is final: requests made after it are accepted and ignored.
 */
#include "vexlo/capture/screenshot_sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/sound.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::capture {
namespace {

// Sounds waiting for the player beyond this are dropped: a burst of
// captures plays a few confirmations, not a growing backlog of threads.
constexpr std::size_t kMaxQueuedSounds = 4;
// A sound file larger than this is not a short confirmation sound.
constexpr std::uint64_t kMaxSoundBytes = 16u << 20;

Error fail(std::string text) { return make_error(kSoundMessage, std::move(text)); }

// Copied rather than read through a cast pointer, because a chunk can start at an offset not
// aligned for the type. The value has the host's byte order, and the caller must have checked that
// four bytes exist at the offset.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

void report(const std::string& text) {
  runtime::record_native_stderr_line(text);
  runtime::write_stderr_line(text);
}

// Runs on the player thread, so each failure is reported and ends only this sound; the thread goes
// on to the next request.
void play_screenshot_sound(const std::filesystem::path& path, std::uint8_t volume) {
  // Opened as named (a linked sound file is fine), then read within the
  // limit even when the file grows meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    report("Could not read screenshot sound " + path.string() + ": " + std::strerror(errno));
    return;
  }
  Result<std::string> read = fs::read_fd_bounded(fd, kMaxSoundBytes);
  ::close(fd);
  if (!read) {
    report("Could not read screenshot sound " + path.string() + ": " + read.error().message);
    return;
  }
  std::string bytes = std::move(read).value();
  // Scales the copy in memory; the file on disk keeps its samples.
  if (Status s = scale_screenshot_sound(bytes, volume); !s.ok()) {
    report("Could not scale screenshot sound " + path.string() + ": " + s.error().message);
    return;
  }
  if (Status s = platform::play_wav_memory(bytes); !s.ok())
    report("Could not play screenshot sound: " + path.string() + " (" + s.error().message + ")");
}

struct Request {
  std::filesystem::path path;
  std::uint8_t volume;
};

// One player thread, started with the first sound and kept until the
// program ends; it plays queued sounds one after another.
class Player {
 public:
  // Returns success for a sound that is dropped or arrives after end(); only a failure to start
  // the thread is an error.
  Status enqueue(Request request) {
    std::lock_guard lock(mu_);
    if (ended_) return {};
    // Counts waiting sounds only. The one playing has already left the queue, so up to five can be
    // in hand: one playing and four waiting.
    if (queue_.size() >= kMaxQueuedSounds) {
      report("Screenshot sound dropped: " + std::to_string(kMaxQueuedSounds) + " sounds are already waiting");
      return {};
    }
    // Started under the lock, so the new thread cannot look at the queue until this request is in
    // it. The flag is set only on success, so after a failed start the next sound tries again.
    if (!started_) {
      if (Status s = thread_.start([this] { run(); }); !s.ok())
        return fail("Could not start screenshot sound playback: " + s.error().message);
      started_ = true;
    }
    queue_.push_back(std::move(request));
    ++outstanding_;
    cv_.notify_all();
    return {};
  }

  // Returns at once when nothing was ever queued.
  void wait_idle() {
    std::unique_lock lock(mu_);
    idle_cv_.wait(lock, [&] { return outstanding_ == 0; });
  }

  // The sound playing now is played to its end; those still queued are dropped.
  void end() {
    {
      std::lock_guard lock(mu_);
      ended_ = true;
      // Takes off only the sounds that will not be played. With one playing and three waiting, 4
      // becomes 1, and run() brings it to 0 when that sound ends.
      outstanding_ -= queue_.size();
      queue_.clear();
    }
    cv_.notify_all();
    idle_cv_.notify_all();
    // Called with the lock released, because the player thread needs it to see ended_ and return.
    thread_.close();
  }

 private:
  void run() {
    runtime::begin_diagnosed_thread("vexlo-screenshot-sound");
    for (;;) {
      Request next;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return ended_ || !queue_.empty(); });
        // Tested before the queue is touched: end() has emptied it, so front() would have no
        // element.
        if (ended_) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      // Plays without the lock, so new sounds can be queued meanwhile.
      play_screenshot_sound(next.path, next.volume);
      {
        std::lock_guard lock(mu_);
        --outstanding_;
      }
      idle_cv_.notify_all();
    }
  }

  std::mutex mu_;
  // cv_ wakes the player thread; idle_cv_ wakes callers of wait_idle().
  std::condition_variable cv_, idle_cv_;
  std::deque<Request> queue_;
  // Sounds queued plus the one playing. The queue's size alone would reach zero while the last
  // sound is still being heard.
  std::size_t outstanding_ = 0;
  bool started_ = false;
  bool ended_ = false;
  ThreadGroup thread_{"vexlo-screenshot-sound"};
};

Player& player() {
  // Never destroyed: the process ends with _Exit, after end_screenshot_sounds.
  static Player* instance = new Player();
  return *instance;
}

// A path that cannot be examined counts as not a file; the error code form keeps the check from
// throwing.
bool regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

// The returned view points at static text, so it stays valid after the call.
std::optional<std::string_view> screenshot_sound_file_name(std::string_view value) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"standard-1", "standard-1.wav"}, {"sound-2", "sound-2.wav"},   {"sound-4-mp3", "sound-4-mp3.wav"},
      {"sound-5", "sound-5.wav"},       {"sound-6", "sound-6.wav"},   {"sound-7", "sound-7.wav"},
      {"sound-7-mp3", "sound-7-mp3.wav"}, {"sound-8", "sound-8.wav"}};
  for (const auto& [key, file] : kTable)
    if (key == value) return file;
  return std::nullopt;
}

// Walks the RIFF chunks to find the sample depth and the audio bytes, then scales in place. Every
// failure returns before the first sample is changed, so on error the bytes are as they were.
Status scale_screenshot_sound(std::string& bytes, std::uint8_t volume) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return fail("Screenshot sound is not a RIFF/WAVE file");
  if (bytes.size() < 20) return fail("Screenshot sound has no PCM format");
  bool pcm_seen = false;
  std::uint16_t bits = 0;
  std::optional<std::pair<std::size_t, std::size_t>> data;
  std::size_t at = 12;
  // The position stays below the file size, so this unsigned subtraction cannot wrap. Fewer than 8
  // bytes left cannot hold a chunk header and end the walk.
  while (bytes.size() - at >= 8) {
    const std::size_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    // Compared with the bytes that remain rather than by adding to the position, so everything
    // found later lies inside the buffer.
    if (size > bytes.size() - body) return fail("Screenshot sound chunk exceeds the WAV file");
    const std::string_view id(bytes.data() + at, 4);
    if (id == "fmt " && size >= 16) {
      const std::uint16_t tag = le16(bytes, body);
      if (tag != 1) return fail("Unsupported screenshot sound WAV format: " + std::to_string(tag));
      bits = le16(bytes, body + 14);
      pcm_seen = true;
    } else if (id == "data") {
      data = std::make_pair(body, size);
    }
    // RIFF chunks are padded to an even length: a 5-byte chunk is followed by one pad byte, so the
    // next header is 6 bytes on.
    const std::size_t next = body + size + (size & 1);
    if (next >= bytes.size()) break;
    at = next;
  }
  if (!pcm_seen) return fail("Screenshot sound has no PCM format");
  if (!data) return fail("Screenshot sound has no audio payload");
  // Volumes above 100 count as 100, so scaling never makes a sample larger and the results fit
  // their original width.
  const std::int64_t v = std::min<std::uint8_t>(volume, 100);
  auto* p = reinterpret_cast<unsigned char*>(bytes.data()) + data->first;
  const std::size_t n = data->second;
  switch (bits) {
    case 8:
      // 8-bit WAV samples are unsigned with silence at 128, so the distance from 128 is scaled. At
      // volume 50 a sample of 28 becomes -100 * 50 / 100 + 128 = 78.
      for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(((std::int64_t{p[i]} - 128) * v) / 100 + 128);
      break;
    case 16:
      if (n % 2) return fail("Screenshot sound has a truncated 16-bit PCM sample");
      for (std::size_t i = 0; i < n; i += 2) {
        std::int16_t s;
        std::memcpy(&s, p + i, 2);
        s = static_cast<std::int16_t>((std::int64_t{s} * v) / 100);
        std::memcpy(p + i, &s, 2);
      }
      break;
    case 24:
      if (n % 3) return fail("Screenshot sound has a truncated 24-bit PCM sample");
      for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t raw = std::uint32_t{p[i]} | (std::uint32_t{p[i + 1]} << 8) | (std::uint32_t{p[i + 2]} << 16);
        // Shifted to the top and back, so the sign bit of the 24 spreads.
        std::int32_t s = static_cast<std::int32_t>(raw << 8) >> 8;
        // At volume 50 the bytes 00 00 80 are read as -8388608, become -4194304 and are written
        // back as 00 00 C0.
        s = static_cast<std::int32_t>((std::int64_t{s} * v) / 100);
        p[i] = static_cast<unsigned char>(s & 0xFF);
        p[i + 1] = static_cast<unsigned char>((s >> 8) & 0xFF);
        p[i + 2] = static_cast<unsigned char>((s >> 16) & 0xFF);
      }
      break;
    case 32:
      if (n % 4) return fail("Screenshot sound has a truncated 32-bit PCM sample");
      for (std::size_t i = 0; i < n; i += 4) {
        std::int32_t s;
        std::memcpy(&s, p + i, 4);
        // The product needs 64 bits: a full-scale 32-bit sample times 100 does not fit in 32.
        s = static_cast<std::int32_t>((std::int64_t{s} * v) / 100);
        std::memcpy(p + i, &s, 4);
      }
      break;
    default:
      return fail("Unsupported screenshot sound PCM depth: " + std::to_string(bits));
  }
  return {};
}

Status play_screenshot_feedback(std::string_view sound, std::uint8_t volume, const SoundFolders& folders) {
  if (sound == "none") return {};
  // The path is built from the table's file name, so the caller's text never becomes part of it.
  const auto file = screenshot_sound_file_name(sound);
  if (!file) return fail("Unknown screenshot sound");
  std::filesystem::path path = folders.resource_dir / kSoundFolder / *file;
  // The resource folder wins; the source folder is a fallback and holds the files directly,
  // without the sound subfolder.
  if (!regular_file(path)) {
    path = folders.source_dir.empty() ? std::filesystem::path() : folders.source_dir / *file;
    if (path.empty() || !regular_file(path)) return fail("Screenshot sound is missing: " + std::string(*file));
  }
  return player().enqueue(Request{std::move(path), volume});
}

Result<std::filesystem::path> resource_dir() {
  const auto exe = platform::executable_path();
  if (!exe) return make_error(kSoundMessage, "the program's folder cannot be determined");
  return std::filesystem::path(*exe).parent_path();
}

void wait_for_screenshot_sounds() { player().wait_idle(); }
void end_screenshot_sounds() { player().end(); }

}  // namespace vexlo::capture
