#pragma once
// Encoding a recording into an MP4 (or an audio-only M4A) file: H.264,
// HEVC or AV1 video from NV12 frames, AAC audio from interleaved float.
//
// Files are written fragmented (a fragment per key frame, one key frame a
// second), so a file whose writer was killed still plays up to its last
// fragment. The writer writes through a descriptor the caller opened, so the
// caller knows which file it is.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::platform {

inline constexpr const char* kMediaWriterError = "MEDIA_WRITER";
// A write that failed for want of space: the file then ends on its last
// whole fragment.
inline constexpr const char* kMediaWriterDiskFull = "MEDIA_WRITER_DISK_FULL";

struct VideoEncodeConfig {
  std::optional<std::uint32_t> quality;          // present: constant quality instead of a bitrate
  std::optional<std::uint32_t> qualityVsSpeed;   // with `quality` only
  std::string codec;                             // "av1", "hevc", anything else H.264
  std::uint32_t width = 0, height = 0;
  std::uint32_t fps = 0;                         // at least 1
  std::uint32_t bitrate = 0;                     // bits per second
  bool lowLatency = false;
};

struct AudioEncodeConfig {
  std::uint32_t sampleRate = 0;
  std::uint32_t bitrate = 0;
  std::uint16_t channels = 0;
};

// One picture in NV12: the luma plane, then the interleaved chroma plane,
// both `width` bytes per row.
struct Nv12Frame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> data;
  std::uint8_t* y() { return data.data(); }
  std::uint8_t* uv() { return data.data() + std::size_t{width} * height; }
  const std::uint8_t* y() const { return data.data(); }
  const std::uint8_t* uv() const { return data.data() + std::size_t{width} * height; }
};

class MediaFileWriter {
 public:
  virtual ~MediaFileWriter() = default;
  // `time` and `duration` in 100 ns units; frames come in presentation order.
  // The encoder may hold a share of the picture after the call returns.
  virtual Status write_video(std::shared_ptr<const Nv12Frame> frame, std::int64_t time, std::int64_t duration) = 0;
  // `frame_position`: audio frames already written to the track.
  virtual Status write_audio(std::span<const float> interleaved, std::uint64_t frame_position) = 0;
  // Flushes the encoders and ends the file; the descriptor stays open.
  virtual Status finalize() = 0;
};

// `log_line` receives the lines the encoders' fallbacks write (one line, no
// break). The descriptor must stay open for the writer's life.
Result<std::unique_ptr<MediaFileWriter>> create_media_file_writer(int fd, const std::optional<VideoEncodeConfig>& video,
                                                                  const std::optional<AudioEncodeConfig>& audio,
                                                                  std::function<void(const std::string&)> log_line);

}  // namespace vexlo::platform
